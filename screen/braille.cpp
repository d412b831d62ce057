#include "screen/braille.h"

#include <array>

namespace blv {

namespace {

// Dot bits of a braille pattern by dot row (0 to 3) and dot column (0, 1).
constexpr std::uint8_t DOT_BITS[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// The PC text colour of a pixel colour number in a mode with this many colours.
std::uint8_t shownColour(std::uint8_t colour, int colours) {
  if (colour == 0) return 0;
  switch (colours) {
    case 2:
      return 15;
    case 4: {
      // The default four-colour palette: cyan, magenta, white.
      constexpr std::uint8_t PALETTE[4] = {0, 11, 13, 15};
      return PALETTE[colour & 3];
    }
    default:
      return colour < 16 ? colour : 15;
  }
}

}  // namespace

bool cellShowsPixels(const Screen& screen, int row, int column) {
  return screen.hasGraphics() && !screen.textPrinted(row, column);
}

char32_t brailleForCell(const Screen& screen, int row, int column) {
  const PixelBlock block = screen.cellPixels(row, column);
  const int width = block.right - block.left + 1;
  const int height = block.bottom - block.top + 1;
  unsigned dots = 0;
  for (int dy = 0; dy < height; ++dy) {
    for (int dx = 0; dx < width; ++dx) {
      if (screen.pixel(block.left + dx, block.top + dy) != 0)
        dots |= DOT_BITS[dy * 4 / height][dx * 2 / width];
    }
  }
  return static_cast<char32_t>(0x2800 + dots);
}

std::uint8_t brailleColour(const Screen& screen, int row, int column) {
  const PixelBlock block = screen.cellPixels(row, column);
  std::array<int, 256> counts{};
  for (int y = block.top; y <= block.bottom; ++y)
    for (int x = block.left; x <= block.right; ++x) ++counts[screen.pixel(x, y)];
  int best = 0;
  for (int colour = 1; colour < 256; ++colour) {
    const int count = counts[static_cast<std::size_t>(colour)];
    if (count > 0 && (best == 0 || count >= counts[static_cast<std::size_t>(best)])) best = colour;
  }
  return shownColour(static_cast<std::uint8_t>(best), screen.graphicsColours());
}

}  // namespace blv
