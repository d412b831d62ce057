// Screen: the model of the PC text screen that every program prints into.
//
// A grid of rows x columns character cells, each holding a code of the PC
// character set (code page 437) and a PC text attribute byte (bits 0-3 the
// foreground, bits 4-6 the background, bit 7 blink). Rows and columns count
// from 1. The cursor is a row and column inside the grid, or "pending": after
// a character lands in the last column the cursor stays beyond the end of that
// row, and the next character first moves it to column 1 of the next row.
// Moving to the next row from the last row scrolls the grid up one row; the
// new bottom row is blank in the current attribute. The Screen does no I/O.
//
// In a graphics display mode the Screen also holds a pixel plane
// (pixel_plane.h: the pixels, the block each cell covers, the lit pixels of
// each block); the Screen keeps the two in step. Writing a character into a
// cell clears its pixel block, as the graphics adapter paints the whole
// character cell. A visible character also marks the cell as holding
// printed text, which it then shows even when pixels are drawn over it later
// (a text cell cannot show both); a blank leaves no mark, so pixels drawn
// after it show. Clearing or resetting the screen removes all marks.
// Scrolling moves each row's pixel block up with its cells. Without a pixel
// plane (the text screen) none of this applies and no cell shows pixels.
//
// The rows are held through a ring: grid row 1 is stored at row `top_` of
// the cells (and of the printed marks), the rows below it after it, wrapping
// round; a scroll blanks the stored row of grid row 1 and moves `top_` on
// one, so no cell moves. Each stored row is whole and in column order.
//
// A copy moves only the stored rows that differ from what it holds: each
// stored row carries the version at its last change (`rowStamps_`); every
// state of a Screen has a lineage number of its own (a fresh one for each
// copy made into it), and a copy remembers the lineage it came from and its
// version then. Copying the same source again into a copy not changed since
// moves only the rows whose stamps differ (a device keeps such a copy of the
// frame it shows).
//
// A Screen that nobody shows (a transcript written instead) may drop its
// cells: it then keeps only the cursor, the attribute and the scroll count,
// and printing or scrolling costs no work per cell.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/pixel_plane.h"

namespace blv {

struct Cell {
  std::uint8_t code = ' ';
  std::uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};
// Cells are written as bytes in blocks: the code, then the attribute.
static_assert(sizeof(Cell) == 2 && offsetof(Cell, attribute) == 1);

// The PC attribute byte for a foreground (0-31, 16 and up blinking) and a
// background (0-7) colour number.
std::uint8_t textAttribute(int foreground, int background);

class Screen {
 public:
  explicit Screen(int rows = 25, int columns = 80);
  Screen(const Screen& other);
  Screen& operator=(const Screen& other);

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  // Replaces the grid by a cleared one of the given size (a change of mode);
  // the pixel plane goes with the old mode.
  void reset(int rows, int columns);

  // Adds a pixel plane of the given size and number of colours, all pixels
  // background (a graphics display mode over the current text grid).
  void setGraphics(int width, int height, int colours);
  bool hasGraphics() const { return plane_.present(); }
  // 0 without a pixel plane.
  int pixelWidth() const { return plane_.width(); }
  int pixelHeight() const { return plane_.height(); }
  // Number of colours of the graphics mode (2, 4, 16 or 256); 0 without one.
  int graphicsColours() const { return plane_.colours(); }
  // The colour number of pixel (x, y), 0 the background.
  std::uint8_t pixel(int x, int y) const { return plane_.pixel(x, y); }
  // Sets pixel (x, y); a pixel outside the plane is dropped.
  void setPixel(int x, int y, std::uint8_t colour) {
    if (plane_.set(x, y, colour)) ++version_;
  }
  // The pixel block that the cell (row, column) covers.
  PixelBlock cellPixels(int row, int column) const { return plane_.cellBlock(row, column); }
  // True when a visible character (not a blank) has been written into the
  // cell since the screen was last cleared or reset and no blank after it
  // (the cell then shows that character, not pixels).
  bool textPrinted(int row, int column) const;
  // True when at least one pixel of the cell's block is lit.
  bool cellLit(int row, int column) const;

  const Cell& cell(int row, int column) const;

  int cursorRow() const { return cursorRow_; }
  // The cursor column; when pending this is the last column.
  int cursorColumn() const { return cursorColumn_; }
  bool cursorPending() const { return pending_; }
  // Columns left on the current row from the cursor to the last column
  // inclusive; 0 when the cursor is pending.
  int columnsLeft() const { return pending_ ? 0 : columns_ - cursorColumn_ + 1; }
  // Places the cursor; values are clamped to the grid. Clears pending.
  void setCursor(int row, int column);

  std::uint8_t attribute() const { return attribute_; }
  void setAttribute(std::uint8_t attribute) { attribute_ = attribute; }

  // Keeps the cells (the default) or only the cursor; dropping them clears
  // the grid, and cell() then sees blanks.
  void keepCells(bool keep);
  bool cellsKept() const { return cellsKept_; }

  // Writes one character at the cursor in the current attribute and moves on.
  void put(std::uint8_t code);
  // Writes as many of the codes as fit on the cursor's row (after the move
  // to the next row that a pending cursor makes first); returns how many.
  std::size_t putRun(std::string_view codes);
  // For a Screen without cells: moves the cursor over count columns of its
  // row (1 to columnsLeft()), as putRun of that many codes does.
  void passColumns(int count) {
    cursorColumn_ += count;
    if (cursorColumn_ > columns_) {
      cursorColumn_ = columns_;
      pending_ = true;
    }
    ++version_;
  }
  // Column 1 of the next row, scrolling at the bottom.
  void newLine() {
    pending_ = false;
    cursorColumn_ = 1;
    if (cursorRow_ != rows_) {
      ++cursorRow_;
    } else if (!cellsKept_) {
      // Only the count of scrolls to keep: every line of a transcript.
      ++scrolls_;
      ++version_;
    } else {
      scrollUp();
    }
  }
  // For a Screen without cells: count newLine() calls at once.
  void newLines(std::int64_t count) {
    if (count <= 0) return;
    pending_ = false;
    cursorColumn_ = 1;
    const std::int64_t down = std::min<std::int64_t>(count, rows_ - cursorRow_);
    cursorRow_ += static_cast<int>(down);
    scrolls_ += static_cast<std::uint64_t>(count - down);
    version_ += static_cast<std::uint64_t>(count - down);
  }
  // Every cell blank in the current attribute; cursor at row 1, column 1.
  void clear();

  // Counts the scrolls so far, so that remembered positions can follow them.
  std::uint64_t scrollCount() const { return scrolls_; }

  // Raised whenever a cell is written or the grid changes; a device compares
  // it with the value it last drew to skip work when nothing changed.
  std::uint64_t version() const { return version_; }

 private:
  // Scrolls the cells of a Screen that keeps them (newLine counts the
  // scrolls of one that does not).
  void scrollUp();
  std::size_t index(int row, int column) const;
  int storedRow(int row) const {
    const int stored = top_ + row - 1;
    return stored >= rows_ ? stored - rows_ : stored;
  }
  void stampRow(int stored) { rowStamps_[static_cast<std::size_t>(stored)] = version_; }
  void stampAllRows() { rowStamps_.assign(static_cast<std::size_t>(rows_), version_); }

  int rows_;
  int columns_;
  int top_ = 0;  // the stored row (from 0) that holds grid row 1
  std::vector<Cell> cells_;
  // One mark per cell, 1 when a character was written there.
  std::vector<std::uint8_t> printed_;
  PixelPlane plane_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool pending_ = false;
  std::uint8_t attribute_ = 7;
  std::uint64_t scrolls_ = 0;
  std::uint64_t version_ = 0;
  bool cellsKept_ = true;
  std::vector<std::uint64_t> rowStamps_;  // per stored row
  std::uint64_t lineage_ = 0;
  std::uint64_t copiedFrom_ = 0;     // the lineage this state was copied from
  std::uint64_t versionAtCopy_ = 0;  // version_ right after that copy
};

}  // namespace blv
