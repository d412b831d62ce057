// PixelPlane: the pixels of a graphics display mode, behind a text grid of
// rows x columns cells.
//
// width() x height() colour numbers (0 the background), x to the right and y
// downwards from (0, 0) at the top left. Each cell (row, column) of the grid
// covers the block of pixels whose x * columns / width and y * rows / height,
// cut down, are its column and row less one; when the pixels per cell are
// not whole (720 x 348 in 25 rows) the blocks differ in size by one pixel.
//
// The pixels are held only once one is lit: until then the plane has a size
// but no storage, and every pixel reads as background. Beside them each cell
// keeps the number of lit pixels in its block (lit_, row by row of the
// grid), so a cell with none costs nothing to show or to clear. A plane of
// width 0 is no plane at all (the text screen).
#pragma once

#include <cstdint>
#include <vector>

namespace blv {

// The pixels of one character cell, edges included.
struct PixelBlock {
  int left;
  int top;
  int right;
  int bottom;
  bool operator==(const PixelBlock&) const = default;
};

class PixelPlane {
 public:
  // No plane.
  PixelPlane() = default;

  // Becomes a plane of width x height pixels and colours colours over a grid
  // of rows x columns cells, all pixels background; raises invalid_argument
  // for fewer pixels than cells or fewer than two colours.
  void setUp(int width, int height, int colours, int rows, int columns);
  // Becomes no plane.
  void remove();
  bool present() const { return width_ > 0; }
  // 0 without a plane.
  int width() const { return width_; }
  int height() const { return height_; }
  int colours() const { return colours_; }

  // The colour number of pixel (x, y); raises out_of_range outside the plane.
  std::uint8_t pixel(int x, int y) const;
  // Sets pixel (x, y); a pixel outside the plane is dropped. True when the
  // pixel changed.
  bool set(int x, int y, std::uint8_t colour);
  // The pixel block that the cell (row, column) covers; raises logic_error
  // without a plane and out_of_range outside the grid.
  PixelBlock cellBlock(int row, int column) const;
  // True when any pixel is lit.
  bool anyLit() const { return !lit_.empty(); }
  // True when at least one pixel of the cell's block is lit (the cell is in
  // the grid).
  bool cellLit(int row, int column) const {
    return !lit_.empty() && lit_[cellIndex(row, column)] != 0;
  }
  // Every pixel of the cell's block background (the cell is in the grid).
  void clearCell(int row, int column) {
    if (cellLit(row, column)) clearBlock(row, column);
  }
  // Moves each row of cells' pixels up to the row above, the first row's
  // going; the last row's block becomes background.
  void scrollUp();
  // Every pixel background; the storage is given up until a pixel is lit.
  void clear();

 private:
  std::size_t cellIndex(int row, int column) const {
    return static_cast<std::size_t>((row - 1) * columns_ + (column - 1));
  }
  void clearBlock(int row, int column);
  void countLitPixels();

  int rows_ = 0;
  int columns_ = 0;
  int width_ = 0;
  int height_ = 0;
  int colours_ = 0;
  // Row by row, width_ x height_ colour numbers; empty while no pixel is lit.
  std::vector<std::uint8_t> pixels_;
  // Per cell, the lit pixels of its block; empty with pixels_.
  std::vector<std::uint16_t> lit_;
};

}  // namespace blv
