/*
 * Checks graphics modes, viewports and drawing by reading single pixels back from the Screen that
 * a Display shares with its Console. A test switches to a mode first, since drawing without one
 * raises an error, then draws and compares strips of pixels written as strings. Pixel coordinates
 * count from 0 and text rows and columns from 1. Switching modes also wipes the picture, which
 * several tests use to start afresh. The Display keeps a viewport and a last point between calls,
 * so the order of the drawing calls matters.
 */
#include "program/display.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/runtime_error.h"
#include "program/console.h"
#include "tests/support/errors.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_device.h"

namespace blv {
namespace {

// The grids are given as rows and columns, and together they cover the modes tested here. The
// members are built in the order they are declared, device, console, display, because each is
// constructed from the one before it.
class DisplayTest : public ::testing::Test {
 protected:
  DisplayTest() { device.acceptGrids({{25, 80}, {30, 80}, {25, 40}}); }

  // The set pixels of row y from x1 to x2 as '#' and '.'.
  std::string pixelRow(int y, int x1, int x2) const {
    // Both ends are included, so a strip from 98 to 452 has 355 characters. Any colour other than
    // 0 counts as set.
    std::string text;
    for (int x = x1; x <= x2; ++x) text.push_back(console.screen().pixel(x, y) ? '#' : '.');
    return text;
  }
  std::string pixelColumn(int x, int y1, int y2) const {
    std::string text;
    for (int y = y1; y <= y2; ++y) text.push_back(console.screen().pixel(x, y) ? '#' : '.');
    return text;
  }
  // Counting the whole screen catches stray pixels outside the strips a test looks at.
  int setPixels() const {
    int count = 0;
    for (int y = 0; y < console.screen().pixelHeight(); ++y)
      for (int x = 0; x < console.screen().pixelWidth(); ++x)
        count += console.screen().pixel(x, y) != 0;
    return count;
  }

  ScriptedDevice device;
  Console console{device};
  Display display{console};
};

// One display goes through the modes in turn, so each switch starts from the state the previous
// one left. The text printed before it must be gone afterwards, and a point drawn without a colour
// must take the foreground of the new mode.
TEST_F(DisplayTest, EachModeHasItsPixelsTextGridAndForeground) {
  struct Case {
    std::int16_t mode;
    int width, height, rows, columns;
    std::uint8_t foreground;
  };
  const Case cases[] = {
      {12, 640, 480, 30, 80, 15}, {11, 640, 480, 30, 80, 1}, {10, 640, 350, 25, 80, 1},
      {4, 640, 400, 25, 80, 1},   {8, 640, 200, 25, 80, 15}, {2, 640, 200, 25, 80, 1},
      {9, 640, 350, 25, 80, 15},  {3, 720, 348, 25, 80, 1},  {13, 320, 200, 25, 40, 15},
      {7, 320, 200, 25, 40, 15},  {1, 320, 200, 25, 40, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    console.printText("old text");
    display.switchMode(c.mode);
    const Screen& screen = console.screen();
    EXPECT_EQ(display.mode(), c.mode);
    EXPECT_EQ(screen.pixelWidth(), c.width);
    EXPECT_EQ(screen.pixelHeight(), c.height);
    EXPECT_EQ(screen.rows(), c.rows);
    EXPECT_EQ(screen.columns(), c.columns);
    EXPECT_EQ(display.foregroundColour(), c.foreground);
    EXPECT_EQ(rowText(screen, 1), std::string(static_cast<std::size_t>(c.columns), ' '));
    display.point(0, 0);
    EXPECT_EQ(screen.pixel(0, 0), c.foreground);
  }
}

// Switching to the mode already in force clears the pixels as well. A switch that fails must leave
// things as they were, here mode 0 without graphics, and a mode that fits the device must still
// work after it.
TEST_F(DisplayTest, SwitchClearsPixelsAndAModeTheDeviceCannotShowFails) {
  display.switchMode(12);
  display.point(5, 5);
  display.switchMode(12);
  EXPECT_EQ(console.screen().pixel(5, 5), 0);

  ScriptedDevice narrow;
  narrow.acceptGrids({{25, 40}});
  Console other(narrow);
  Display otherDisplay(other);
  EXPECT_EQ(errorNumberOf([&] { otherDisplay.switchMode(12); }),
            ErrorNumber::ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(otherDisplay.mode(), 0);
  EXPECT_FALSE(other.screen().hasGraphics());
  EXPECT_EQ(errorNumberOf([&] { otherDisplay.switchMode(5); }),
            ErrorNumber::ILLEGAL_FUNCTION_CALL);  // no such mode
  otherDisplay.switchMode(1);
  EXPECT_EQ(other.screen().columns(), 40);
}

TEST_F(DisplayTest, DrawingWithoutAGraphicsModeFails) {
  EXPECT_EQ(errorNumberOf([&] { display.point(0, 0); }), ErrorNumber::ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(errorNumberOf([&] { display.line(0, 0, 5, 5); }), ErrorNumber::ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(errorNumberOf([&] { display.setViewport(0, 0, 5, 5, 1); }),
            ErrorNumber::ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(errorNumberOf([&] { display.resetViewport(); }), ErrorNumber::ILLEGAL_FUNCTION_CALL);
}

// The corners belong to the viewport, which makes it 351 by 97 pixels. The border lies one pixel
// further out, from 99 to 451 and from 67 to 165, so it is 353 wide and 99 high. The total counts
// the corners with the horizontal sides and leaves 97 for each vertical one.
TEST_F(DisplayTest, ViewportBorderLiesAroundItAndItsInsideStaysEmpty) {
  display.switchMode(2);
  display.setViewport(100, 68, 450, 164, 1);
  EXPECT_EQ(pixelRow(67, 98, 452), "." + std::string(353, '#') + ".");
  EXPECT_EQ(pixelRow(165, 98, 452), "." + std::string(353, '#') + ".");
  EXPECT_EQ(pixelColumn(99, 66, 166), "." + std::string(99, '#') + ".");
  EXPECT_EQ(pixelColumn(451, 66, 166), "." + std::string(99, '#') + ".");
  EXPECT_EQ(setPixels(), 2 * 353 + 2 * 97);

  // Coordinates are relative to the top-left corner; drawing is clipped.
  display.point(0, 0);
  EXPECT_EQ(console.screen().pixel(100, 68), 1);
  display.line(-20, 10, 400, 10);
  EXPECT_EQ(pixelRow(78, 98, 452),
            "." + std::string(353, '#') + ".");  // border, 351 inside, border
  // The box would reach from (440, 158) to (460, 188) on the screen and is cut at the viewport's
  // last pixel, (450, 164). Without the cut it would paint over the border and reach column 452.
  display.filledBox(340, 90, 360, 120);
  // Rows 158 to 164 inside, then the border.
  EXPECT_EQ(pixelColumn(445, 157, 166), "." + std::string(7, '#') + "#.");
  EXPECT_EQ(console.screen().pixel(452, 160), 0);
}

// Around a viewport that fills the 640 by 200 screen, all four border lines fall outside and
// nothing is drawn. The viewport itself gets no such leniency: a right edge of 640 is one past the
// last pixel, 639, and raises an error.
TEST_F(DisplayTest, BorderBeyondTheScreenIsCutOffAndAViewportOffTheScreenFails) {
  display.switchMode(2);
  display.setViewport(0, 0, 639, 199, 1);
  EXPECT_EQ(setPixels(), 0);
  EXPECT_EQ(errorNumberOf([&] { display.setViewport(0, 0, 640, 100, 1); }),
            ErrorNumber::ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(errorNumberOf([&] { display.setViewport(-1, 0, 10, 10, 1); }),
            ErrorNumber::ILLEGAL_FUNCTION_CALL);
}

// With the viewport still in force the line would begin at column 700, beyond the screen.
TEST_F(DisplayTest, ResetViewportMakesCoordinatesAbsolute) {
  display.switchMode(10);
  display.setViewport(100, 120, 450, 288, 1);
  display.resetViewport();
  display.point(3, 4);
  display.line(600, 300, 639, 300);
  EXPECT_EQ(console.screen().pixel(3, 4), 1);
  EXPECT_EQ(pixelRow(300, 599, 639), "." + std::string(40, '#'));
}

// The 16 bits of the mask are used from the highest down, one per pixel, and then start over.
// 0x8001 therefore sets pixels 0 and 15, then 16 and 31, then 32. Drawing from the other end gives
// the mirrored pattern.
TEST_F(DisplayTest, LineStyleMaskRepeatsAlongTheLine) {
  struct Case {
    std::uint16_t style;
    std::string pixels;  // x from 10 to 45 on row 50
  };
  const Case cases[] = {
      {0xFFFF, std::string(36, '#')},
      {0xF0F0, "####....####....####....####....####"},
      {0xCCCC, "##..##..##..##..##..##..##..##..##.."},
      {0x8001, "#..............##..............##..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    display.switchMode(10);
    display.line(10, 50, 45, 50, c.style);
    EXPECT_EQ(pixelRow(50, 10, 45), c.pixels);
    // Drawn from its first point: the mask starts at (x1, y1).
    display.switchMode(10);
    display.line(45, 50, 10, 50, c.style);
    EXPECT_EQ(pixelRow(50, 10, 45), std::string(c.pixels.rbegin(), c.pixels.rend()));
  }
}

// The longer of the two distances sets the number of pixels. The line from (100, 100) to (106,
// 102) has seven, one per column, shared out over three rows as 2, 3 and 2. The total adds four
// lit pixels of the masked line and six of the diagonal.
TEST_F(DisplayTest, SteepAndSlantedLinesSetOnePixelPerStep) {
  display.switchMode(10);
  display.line(20, 10, 20, 17, 0xCCCC);
  EXPECT_EQ(pixelColumn(20, 9, 18), ".##..##...");
  display.line(0, 0, 5, 5);
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(console.screen().pixel(i, i), 1);
  display.line(100, 100, 106, 102);  // one row down every three columns
  EXPECT_EQ(pixelRow(100, 100, 106), "##.....");
  EXPECT_EQ(pixelRow(101, 100, 106), "..###..");
  EXPECT_EQ(pixelRow(102, 100, 106), ".....##");
  EXPECT_EQ(setPixels(), 4 + 6 + 7);
}

// The starting pixel is drawn again by lineTo and uses up the first bit of the mask. The end
// becomes the new last point even where the mask leaves it dark, so the final line still starts at
// (14, 12), which is (114, 112) on the screen.
TEST_F(DisplayTest, PointAndLineToChainFromTheLastPoint) {
  display.switchMode(10);
  display.setViewport(100, 100, 300, 200, 1);
  display.point(10, 10);
  display.lineTo(14, 10);
  display.lineTo(14, 12, 0xCCCC);
  EXPECT_EQ(pixelRow(110, 109, 115), ".#####.");
  EXPECT_EQ(pixelColumn(114, 110, 113), "##..");  // (14, 12) is the third pixel: off
  display.lineTo(16, 12);
  EXPECT_EQ(pixelRow(112, 113, 117), ".###.");
}

// The corners come in reverse order here, and both belong to the box: 3 by 3 pixels.
TEST_F(DisplayTest, FilledBoxSetsEveryPixelWhicheverCornersAreGiven) {
  display.switchMode(10);
  display.filledBox(12, 22, 10, 20);
  EXPECT_EQ(pixelRow(19, 9, 13), ".....");
  for (int y = 20; y <= 22; ++y) EXPECT_EQ(pixelRow(y, 9, 13), ".###.");
  EXPECT_EQ(pixelRow(23, 9, 13), ".....");
}

// Text rows are 16 pixels high in this mode and columns 8 wide. Three characters from column 12
// cover pixels 88 to 111 of row 22, blanking the line behind them, while the line one pixel higher
// belongs to text row 21 and stays whole.
TEST_F(DisplayTest, TextPrintedOverADrawingPaintsItsCells) {
  display.switchMode(12);
  display.line(0, 335, 639, 335);  // last pixel row of text row 21
  display.line(0, 336, 639, 336);  // first pixel row of text row 22
  console.moveCursor(22, 12);
  console.printText("-40");
  EXPECT_EQ(pixelRow(336, 87, 112), "#" + std::string(24, '.') + "#");
  EXPECT_EQ(pixelRow(335, 87, 112), std::string(26, '#'));
  EXPECT_EQ(rowText(console.screen(), 22).substr(11, 3), "-40");
}

}  // namespace
}  // namespace blv
