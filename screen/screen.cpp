/*
 * Keeps a text grid of cells with a cursor, over an optional pixel plane, and makes repeated
 * copies of it cheap. Stored rows form a ring: top_ is the stored row shown as grid row 1, so a
 * scroll blanks one row and moves top_ instead of moving text. Codes enter through put and putRun,
 * which clear the pixels under what they write and mark non-blank cells as printed. Changes to the
 * cells raise version_ and stamp the stored rows they touch; assignment compares those stamps to
 * copy just the rows that differ.
 */
#include "screen/screen.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace blv {

std::uint8_t textAttribute(int foreground, int background) {
  // Background numbers are cut to 0..7, and 16 in the foreground becomes the top bit: foreground
  // 20 on background 1 gives 4 | 0x10 | 0x80 = 0x94.
  int attribute = (foreground & 15) | ((background & 7) << 4);
  if (foreground & 16) attribute |= 0x80;
  return static_cast<std::uint8_t>(attribute);
}

namespace {

std::uint64_t newLineage() {
  // Relaxed order is enough, since the numbers need only be distinct, also between threads.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

Screen::Screen(int rows, int columns) : lineage_(newLineage()) {
  reset(rows, columns);
}

Screen::Screen(const Screen& other) : rows_(0), columns_(0) {
  *this = other;
}

Screen& Screen::operator=(const Screen& other) {
  if (this == &other) return *this;
  // Equal stamps mean equal rows only when the last copy came from this same lineage and version_
  // has not moved here since. With equal row and cell counts the widths agree too, so rows can be
  // copied in place; otherwise everything is copied.
  const bool sameRows = copiedFrom_ == other.lineage_ && version_ == versionAtCopy_ &&
                        cells_.size() == other.cells_.size() &&
                        rowStamps_.size() == other.rowStamps_.size();
  if (sameRows) {
    const auto width = static_cast<std::size_t>(other.columns_);
    for (std::size_t r = 0; r < rowStamps_.size(); ++r) {
      // Stamps belong to stored rows, not grid rows, so a scrolled source differs in its blanked
      // row alone; top_, copied below, puts the rows in order.
      if (rowStamps_[r] == other.rowStamps_[r]) continue;
      rowStamps_[r] = other.rowStamps_[r];
      if (cells_.empty()) continue;
      std::memcpy(&cells_[r * width], &other.cells_[r * width], width * sizeof(Cell));
      std::memcpy(&printed_[r * width], &other.printed_[r * width], width);
    }
  } else {
    cells_ = other.cells_;
    printed_ = other.printed_;
    rowStamps_ = other.rowStamps_;
  }
  // Row stamps do not cover pixels, so the plane is copied whole on both paths.
  plane_ = other.plane_;
  rows_ = other.rows_;
  columns_ = other.columns_;
  top_ = other.top_;
  cursorRow_ = other.cursorRow_;
  cursorColumn_ = other.cursorColumn_;
  pending_ = other.pending_;
  attribute_ = other.attribute_;
  scrolls_ = other.scrolls_;
  version_ = other.version_;
  cellsKept_ = other.cellsKept_;
  // The contents now follow another Screen's stamps, so a copy taken from this one earlier must
  // not trust its stamps; a new lineage makes its next assignment a full copy.
  lineage_ = newLineage();
  copiedFrom_ = other.lineage_;
  versionAtCopy_ = version_;
  return *this;
}

void Screen::reset(int rows, int columns) {
  if (rows < 1 || columns < 1) throw std::invalid_argument("screen size");
  rows_ = rows;
  columns_ = columns;
  // The current attribute survives a reset and colours the blanks. Without kept cells the grid
  // stays empty, though rows_ and columns_ still bound the cursor.
  cells_.assign(cellsKept_ ? static_cast<std::size_t>(rows * columns) : 0, Cell{' ', attribute_});
  printed_.assign(cells_.size(), 0);
  top_ = 0;
  plane_.remove();
  cursorRow_ = 1;
  cursorColumn_ = 1;
  pending_ = false;
  ++version_;
  stampAllRows();
}

std::size_t Screen::index(int row, int column) const {
  return static_cast<std::size_t>(storedRow(row) * columns_ + (column - 1));
}

const Cell& Screen::cell(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_)
    throw std::out_of_range("screen cell");
  // A static cell, so that the returned reference stays valid when there is no grid to point into.
  static const Cell BLANK{};
  if (!cellsKept_) return BLANK;
  return cells_[index(row, column)];
}

void Screen::setCursor(int row, int column) {
  cursorRow_ = std::clamp(row, 1, rows_);
  cursorColumn_ = std::clamp(column, 1, columns_);
  // Placing the cursor drops a line break still waiting from the last column.
  pending_ = false;
}

void Screen::keepCells(bool keep) {
  cellsKept_ = keep;
  // The grid starts blank even if cells were already kept; the cursor stays where it is.
  cells_.assign(keep ? static_cast<std::size_t>(rows_ * columns_) : 0, Cell{' ', attribute_});
  printed_.assign(cells_.size(), 0);
  // A Screen that keeps only the cursor gives its grid's memory back.
  if (!keep) {
    cells_.shrink_to_fit();
    printed_.shrink_to_fit();
  }
  top_ = 0;
  ++version_;
  stampAllRows();
}

namespace {

// A blank (space, 0 or 255) leaves no printed mark, so pixels drawn later show.
std::uint8_t printedMark(std::uint8_t code) {
  return code == ' ' || code == 0 || code == 255 ? 0 : 1;
}

}  // namespace

void Screen::put(std::uint8_t code) {
  // A code in the last column leaves the cursor there with pending_ set, and the break comes only
  // with the next code. A full bottom line therefore does not scroll by itself.
  if (pending_) newLine();
  if (cellsKept_) {
    const std::size_t i = index(cursorRow_, cursorColumn_);
    cells_[i] = Cell{code, attribute_};
    printed_[i] = printedMark(code);
    plane_.clearCell(cursorRow_, cursorColumn_);
  }
  ++version_;
  stampRow(storedRow(cursorRow_));
  if (cursorColumn_ == columns_) {
    pending_ = true;
  } else {
    ++cursorColumn_;
  }
}

// Writes at most to the end of the current row and returns how many codes it took; the caller
// passes the rest again. At column 75 of 80, ten codes give n = 6. An empty run returns before a
// waiting line break is carried out.
std::size_t Screen::putRun(std::string_view codes) {
  if (codes.empty()) return 0;
  if (pending_) newLine();
  const std::size_t n =
      std::min(codes.size(), static_cast<std::size_t>(columns_ - cursorColumn_ + 1));
  if (cellsKept_) {
    // The run lies on one stored row, in column order.
    const std::size_t first = index(cursorRow_, cursorColumn_);
    Cell* cells = &cells_[first];
    std::uint8_t* marks = &printed_[first];
    const std::uint8_t attribute = attribute_;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight codes at a time: interleaved with the attribute they make eight
    // cells, compared with the three blanks eight marks; a last part of
    // fewer than eight is written again with the chunk that ends the run.
    if (n >= 8) {
      const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
      const __m128i space = _mm_set1_epi8(' ');
      const __m128i zero = _mm_setzero_si128();
      const __m128i all = _mm_set1_epi8(-1);
      const __m128i one = _mm_set1_epi8(1);
      auto chunk = [&](std::size_t at) {
        const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes.data() + at));
        // Relies on Cell being two bytes, the code first and then the attribute.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + at), _mm_unpacklo_epi8(c, attributes));
        const __m128i blank =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(c, space), _mm_cmpeq_epi8(c, zero)),
                         _mm_cmpeq_epi8(c, all));
        // Gives 0 for blanks and 1 for the rest, the same marks as printedMark.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(marks + at), _mm_andnot_si128(blank, one));
      };
      for (; i + 8 <= n; i += 8) chunk(i);
      // With n = 13, chunk(0) is followed by chunk(5), which rewrites cells 5 to 7 with the same
      // values and stays inside the run.
      if (i < n) chunk(n - 8);
      i = n;
    }
#endif
    for (; i < n; ++i) {
      const auto code = static_cast<std::uint8_t>(codes[i]);
      cells[i] = Cell{code, attribute};
      marks[i] = printedMark(code);
    }
    if (plane_.anyLit())
      for (int c = 0; c < static_cast<int>(n); ++c) plane_.clearCell(cursorRow_, cursorColumn_ + c);
  }
  passColumns(static_cast<int>(n));
  stampRow(storedRow(cursorRow_));
  return n;
}

void Screen::scrollUp() {
  // Grid row 1's stored row becomes the blank bottom row.
  const auto first = static_cast<std::size_t>(top_) * static_cast<std::size_t>(columns_);
  // Eight blank cells at a time from one pattern, the rest one by one.
  std::uint8_t pattern[8 * sizeof(Cell)];
  for (std::size_t b = 0; b < sizeof pattern; b += 2) {
    pattern[b] = ' ';
    pattern[b + 1] = attribute_;
  }
  Cell* cells = &cells_[first];
  const auto width = static_cast<std::size_t>(columns_);
  std::size_t c = 0;
  for (; c + 8 <= width; c += 8) std::memcpy(cells + c, pattern, sizeof pattern);
  for (; c < width; ++c) cells[c] = Cell{' ', attribute_};
  std::memset(&printed_[first], 0, width);
  // Kept because top_ moves on before the row is stamped.
  const int blanked = top_;
  // With 25 rows, top_ 24 wraps to 0. The other rows keep their stored places and need no stamp.
  top_ = top_ + 1 == rows_ ? 0 : top_ + 1;
  plane_.scrollUp();
  ++scrolls_;
  ++version_;
  stampRow(blanked);
}

void Screen::clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attribute_});
  std::fill(printed_.begin(), printed_.end(), std::uint8_t{0});
  // The plane keeps its size and colours here, whereas reset removes it; top_ may stay, as all
  // rows are blank alike.
  plane_.clear();
  cursorRow_ = 1;
  cursorColumn_ = 1;
  pending_ = false;
  ++version_;
  stampAllRows();
}

void Screen::setGraphics(int width, int height, int colours) {
  // The plane is laid over the current grid, and reset removes it, so the size must be set first.
  plane_.setUp(width, height, colours, rows_, columns_);
  ++version_;
}

bool Screen::textPrinted(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_)
    throw std::out_of_range("screen cell");
  return cellsKept_ && printed_[index(row, column)] != 0;
}

bool Screen::cellLit(int row, int column) const {
  if (row < 1 || row > rows_ || column < 1 || column > columns_)
    throw std::out_of_range("screen cell");
  // The plane does not check the cell itself, hence the range test above.
  return plane_.cellLit(row, column);
}

}  // namespace blv
