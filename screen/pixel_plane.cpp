// The lit counts follow every change of a pixel, so that they always equal
// the lit pixels of each block; a scroll, which moves blocks of unequal
// height, counts them anew.
#include "screen/pixel_plane.h"

#include <algorithm>
#include <stdexcept>

namespace blv {

void PixelPlane::setUp(int width, int height, int colours, int rows, int columns) {
  if (width < columns || height < rows || colours < 2 || rows < 1 || columns < 1)
    throw std::invalid_argument("pixel plane");
  rows_ = rows;
  columns_ = columns;
  width_ = width;
  height_ = height;
  colours_ = colours;
  pixels_.clear();
  lit_.clear();
}

void PixelPlane::remove() {
  *this = PixelPlane();
}

std::uint8_t PixelPlane::pixel(int x, int y) const {
  if (x < 0 || x >= width_ || y < 0 || y >= height_) throw std::out_of_range("pixel");
  if (pixels_.empty()) return 0;
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                 static_cast<std::size_t>(x)];
}

bool PixelPlane::set(int x, int y, std::uint8_t colour) {
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return false;
  if (pixels_.empty()) {
    if (colour == 0) return false;
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    lit_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_), 0);
  }
  std::uint8_t& p = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                            static_cast<std::size_t>(x)];
  if (p == colour) return false;
  const std::size_t cell = cellIndex(y * rows_ / height_ + 1, x * columns_ / width_ + 1);
  if (p == 0) ++lit_[cell];
  if (colour == 0) --lit_[cell];
  p = colour;
  return true;
}

PixelBlock PixelPlane::cellBlock(int row, int column) const {
  if (!present()) throw std::logic_error("no pixel plane");
  if (row < 1 || row > rows_ || column < 1 || column > columns_)
    throw std::out_of_range("screen cell");
  // The first pixel p of cell n (from 0) is the least with p * cells / size
  // at least n, so that the blocks are exactly the cut-down mapping.
  auto first = [](int n, int cells, int size) { return (n * size + cells - 1) / cells; };
  return PixelBlock{first(column - 1, columns_, width_), first(row - 1, rows_, height_),
                    first(column, columns_, width_) - 1, first(row, rows_, height_) - 1};
}

void PixelPlane::clearBlock(int row, int column) {
  const PixelBlock block = cellBlock(row, column);
  for (int y = block.top; y <= block.bottom; ++y)
    for (int x = block.left; x <= block.right; ++x) set(x, y, 0);
}

void PixelPlane::countLitPixels() {
  std::fill(lit_.begin(), lit_.end(), std::uint16_t{0});
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* line = pixels_.data() + static_cast<std::size_t>(y) * width_;
    const int row = y * rows_ / height_ + 1;
    for (int x = 0; x < width_; ++x)
      if (line[x] != 0) ++lit_[cellIndex(row, x * columns_ / width_ + 1)];
  }
}

void PixelPlane::scrollUp() {
  if (pixels_.empty()) return;
  // Row by row so that each cell keeps its own block even where the blocks
  // differ in height; a taller target row gets background below the copy.
  const auto width = static_cast<std::ptrdiff_t>(width_);
  auto line = [&](int y) { return pixels_.begin() + static_cast<std::ptrdiff_t>(y) * width; };
  for (int row = 1; row < rows_; ++row) {
    const PixelBlock to = cellBlock(row, 1);
    const PixelBlock from = cellBlock(row + 1, 1);
    for (int dy = 0; dy <= to.bottom - to.top; ++dy) {
      if (from.top + dy <= from.bottom) {
        std::copy(line(from.top + dy), line(from.top + dy) + width, line(to.top + dy));
      } else {
        std::fill(line(to.top + dy), line(to.top + dy) + width, std::uint8_t{0});
      }
    }
  }
  std::fill(line(cellBlock(rows_, 1).top), pixels_.end(), std::uint8_t{0});
  // Blocks of unequal height lose or gain lines as they move: count anew.
  countLitPixels();
}

void PixelPlane::clear() {
  pixels_.clear();
  lit_.clear();
}

}  // namespace blv
