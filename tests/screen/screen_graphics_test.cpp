#include <gtest/gtest.h>

#include <string>

#include "screen/braille.h"
#include "screen/screen.h"

namespace blv {
namespace {

struct Grid {
  int rows;
  int columns;
  int width;
  int height;
};

// The text grids of the display modes over their pixel planes.
const Grid GRIDS[] = {{30, 80, 640, 480}, {25, 80, 640, 350}, {25, 80, 640, 400},
                      {25, 80, 640, 200}, {25, 80, 720, 348}, {25, 40, 320, 200}};

TEST(ScreenGraphics, EveryPixelLiesInTheBlockOfTheCellItMapsTo) {
  for (const Grid& g : GRIDS) {
    SCOPED_TRACE(std::to_string(g.width) + "x" + std::to_string(g.height));
    Screen screen(g.rows, g.columns);
    screen.setGraphics(g.width, g.height, 2);
    for (int y = 0; y < g.height; ++y) {
      const PixelBlock block = screen.cellPixels(y * g.rows / g.height + 1, 1);
      ASSERT_LE(block.top, y);
      ASSERT_GE(block.bottom, y);
    }
    for (int x = 0; x < g.width; ++x) {
      const PixelBlock block = screen.cellPixels(1, x * g.columns / g.width + 1);
      ASSERT_LE(block.left, x);
      ASSERT_GE(block.right, x);
    }
  }
}

TEST(ScreenGraphics, CellBlocksOfUnevenCells) {
  Screen screen(25, 80);
  screen.setGraphics(720, 348, 2);
  // 9 x 13.92 pixels per cell: rows of 14 and of 13 pixels.
  EXPECT_EQ(screen.cellPixels(1, 1), (PixelBlock{0, 0, 8, 13}));
  EXPECT_EQ(screen.cellPixels(12, 2), (PixelBlock{9, 154, 17, 167}));
  EXPECT_EQ(screen.cellPixels(13, 2), (PixelBlock{9, 168, 17, 180}));
  EXPECT_EQ(screen.cellPixels(25, 80), (PixelBlock{711, 335, 719, 347}));
}

TEST(ScreenGraphics, PrintingClearsOnlyTheCellsPixelsAndMarksIt) {
  Screen screen(25, 80);
  screen.setGraphics(640, 200, 2);
  for (int x = 0; x < 24; ++x) screen.setPixel(x, 8, 1);  // row 2, columns 1 to 3
  screen.setCursor(2, 2);
  screen.put('A');
  for (int x = 0; x < 24; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(screen.pixel(x, 8), (x >= 8 && x < 16) ? 0 : 1);
  }
  EXPECT_TRUE(screen.textPrinted(2, 2));
  EXPECT_FALSE(screen.textPrinted(2, 1));
  EXPECT_FALSE(screen.textPrinted(2, 3));

  screen.clear();
  EXPECT_FALSE(screen.textPrinted(2, 2));
  EXPECT_EQ(screen.pixel(0, 8), 0);
}

TEST(ScreenGraphics, ScrollingMovesPixelsAndMarksWithTheirRows) {
  Screen screen(25, 80);
  screen.setGraphics(720, 348, 2);
  screen.setPixel(3, 5, 1);      // row 1: scrolled away
  screen.setPixel(5, 168, 1);    // first line of row 13
  screen.setPixel(5, 180, 1);    // last line of row 13 (13 pixels high)
  screen.setPixel(5, 167, 1);    // last line of row 12 (14 pixels high)
  screen.setPixel(700, 347, 1);  // bottom row
  screen.setCursor(13, 4);
  screen.put('x');
  screen.setCursor(25, 1);
  screen.newLine();

  EXPECT_EQ(screen.pixel(3, 5), 0);
  EXPECT_EQ(screen.pixel(5, 154), 1);  // row 13 is now row 12
  EXPECT_EQ(screen.pixel(5, 166), 1);
  EXPECT_EQ(screen.pixel(5, 167), 0);    // the taller row has background below
  EXPECT_EQ(screen.pixel(5, 153), 1);    // row 12 moved to row 11, also 14 high
  EXPECT_EQ(screen.pixel(700, 347), 0);  // the new bottom row is empty
  EXPECT_EQ(screen.pixel(700, 333), 1);  // row 25 (13 high) is now row 24 (14 high)
  EXPECT_EQ(screen.pixel(700, 334), 0);
  EXPECT_TRUE(screen.textPrinted(12, 4));
  EXPECT_FALSE(screen.textPrinted(13, 4));
}

TEST(ScreenGraphics, VersionFollowsPixelChangesOnly) {
  Screen screen(25, 80);
  screen.setGraphics(640, 200, 2);
  const auto before = screen.version();
  screen.setPixel(10, 10, 0);
  EXPECT_EQ(screen.version(), before);
  screen.setPixel(10, 10, 1);
  EXPECT_GT(screen.version(), before);
  const auto drawn = screen.version();
  screen.setPixel(-1, 10, 1);
  screen.setPixel(640, 10, 1);
  EXPECT_EQ(screen.version(), drawn);
}

TEST(ScreenGraphics, ResetLeavesTheTextScreen) {
  Screen screen(25, 80);
  screen.setGraphics(640, 200, 2);
  ASSERT_TRUE(screen.hasGraphics());
  screen.reset(30, 80);
  EXPECT_FALSE(screen.hasGraphics());
  EXPECT_EQ(screen.pixelWidth(), 0);
  EXPECT_FALSE(cellShowsPixels(screen, 1, 1));
}

TEST(Braille, EachDotStandsForItsPartOfTheCell) {
  struct Case {
    int width, height;  // pixel plane over 25 x 80 cells
    int row, column;
    int x, y;  // the one pixel set
    char32_t expected;
  };
  const Case cases[] = {
      {640, 200, 1, 1, 0, 0, 0x2801},    // 8 x 8 cells: dot 1, top left
      {640, 200, 1, 1, 7, 7, 0x2880},    // dot 8, bottom right
      {640, 200, 1, 1, 4, 2, 0x2810},    // right half, second quarter: dot 5
      {640, 200, 1, 1, 3, 6, 0x2840},    // left half, last quarter: dot 7
      {640, 200, 3, 5, 37, 21, 0x2820},  // cell (3, 5) starts at (32, 16): dot 6
      {720, 348, 1, 1, 4, 3, 0x2801},    // 9 x 14 cells: 5 + 4 columns, 4-3-4-3 rows
      {720, 348, 1, 1, 5, 4, 0x2810},   {720, 348, 1, 1, 8, 13, 0x2880},
      {640, 200, 1, 2, 0, 0, 0x2800},  // a pixel of another cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " (" + std::to_string(c.x) + "," + std::to_string(c.y) +
                 ")");
    Screen screen(25, 80);
    screen.setGraphics(c.width, c.height, 2);
    screen.setPixel(c.x, c.y, 1);
    EXPECT_EQ(brailleForCell(screen, c.row, c.column), c.expected);
  }
}

TEST(Braille, AFullCellLightsAllDots) {
  Screen screen(25, 80);
  screen.setGraphics(720, 348, 2);
  const PixelBlock block = screen.cellPixels(13, 7);
  for (int y = block.top; y <= block.bottom; ++y)
    for (int x = block.left; x <= block.right; ++x) screen.setPixel(x, y, 1);
  EXPECT_EQ(brailleForCell(screen, 13, 7), U'\u28FF');
  EXPECT_EQ(brailleForCell(screen, 13, 8), U'\u2800');
  EXPECT_EQ(brailleForCell(screen, 14, 7), U'\u2800');
}

TEST(Braille, ColourOfTheCellsPixels) {
  Screen screen(25, 80);
  screen.setGraphics(640, 200, 2);
  EXPECT_EQ(brailleColour(screen, 1, 1), 0);
  screen.setPixel(0, 0, 1);
  EXPECT_EQ(brailleColour(screen, 1, 1), 15);  // the one colour of a two-colour mode

  screen.setGraphics(640, 480, 16);
  screen.setPixel(0, 0, 1);
  screen.setPixel(1, 0, 15);
  screen.setPixel(2, 0, 15);
  EXPECT_EQ(brailleColour(screen, 1, 1), 15);  // most pixels
  screen.setPixel(3, 0, 1);
  screen.setPixel(4, 0, 12);
  screen.setPixel(5, 0, 12);
  EXPECT_EQ(brailleColour(screen, 1, 1), 15);  // a tie goes to the higher number
  screen.setPixel(6, 0, 12);
  EXPECT_EQ(brailleColour(screen, 1, 1), 12);
}

// What a cell shows: "pixels" when it shows its pixels, else its character.
std::string shows(const Screen& screen, int row, int column) {
  if (cellShowsPixels(screen, row, column) && screen.cellLit(row, column)) return "pixels";
  return std::string(1, static_cast<char>(screen.cell(row, column).code));
}

TEST(ChartCells, BlanksNeverHideLaterPixelsAndVisibleTextStays) {
  Screen screen(25, 80);
  screen.setGraphics(640, 200, 2);
  // Row 1: pixels then a visible character (the character clears them);
  // row 2: a visible character then pixels (the character stays); row 3: a
  // blank then pixels (the pixels show).
  screen.setPixel(0, 0, 1);
  screen.setCursor(1, 1);
  screen.put('A');
  screen.setCursor(2, 1);
  screen.put('B');
  screen.setPixel(0, 8, 1);
  screen.setCursor(3, 1);
  screen.put(' ');
  screen.setPixel(0, 16, 1);
  // Row 4: pixels, then a blank over them (cleared), then pixels again.
  screen.setPixel(0, 24, 1);
  screen.setCursor(4, 1);
  screen.put(' ');
  const bool clearedByBlank = !screen.cellLit(4, 1);
  screen.setPixel(1, 25, 1);

  EXPECT_EQ(shows(screen, 1, 1), "A");
  EXPECT_EQ(screen.pixel(0, 0), 0);
  EXPECT_EQ(shows(screen, 2, 1), "B");
  EXPECT_EQ(shows(screen, 3, 1), "pixels");
  EXPECT_TRUE(clearedByBlank);
  EXPECT_EQ(shows(screen, 4, 1), "pixels");
  EXPECT_EQ(brailleForCell(screen, 4, 1), U'\u2801');
  screen.setCursor(2, 1);
  screen.put(' ');  // a blank over a character: the cell shows pixels again
  screen.setPixel(0, 8, 1);
  EXPECT_EQ(shows(screen, 2, 1), "pixels");
}

TEST(ChartCells, APlaneWithNothingLitHoldsNoPixels) {
  Screen screen(25, 80);
  screen.setGraphics(640, 350, 16);
  EXPECT_EQ(screen.pixel(639, 349), 0);
  screen.setPixel(5, 5, 0);  // background stays background: nothing is lit
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_FALSE(screen.cellLit(r, c));
  screen.setPixel(639, 349, 3);
  EXPECT_TRUE(screen.cellLit(25, 80));
  EXPECT_FALSE(screen.cellLit(25, 79));
  screen.setPixel(639, 349, 0);
  EXPECT_FALSE(screen.cellLit(25, 80));
  screen.setPixel(0, 0, 1);
  screen.clear();
  EXPECT_FALSE(screen.cellLit(1, 1));
  EXPECT_EQ(screen.pixel(0, 0), 0);
}

}  // namespace
}  // namespace blv
