// The graphics display: numbered display modes, each with a pixel size, a
// number of colours and a text grid, and the drawing operations on the pixel
// plane of the Console's Screen.
//
// Switching to a mode clears the screen and changes the Console's text grid to
// the mode's, with the mode's pixel plane behind it (see screen.h); a mode the
// device cannot show raises run-time error 5. Drawing coordinates are pixels,
// x to the right and y downwards from (0, 0) at the top left; inside a
// viewport they are relative to its top-left corner and drawing is clipped to
// it. The viewport's edges belong to it; its border lies one pixel outside
// them, and is cut off where that falls beyond the screen. All drawing is in
// the mode's foreground colour: 15 with 16 or 256 colours, 3 with 4 and 1 with
// 2. Drawing while no graphics mode is in force raises run-time error 5, as
// does a viewport not wholly on the screen.
#pragma once

#include <cstdint>

namespace blv {

class Console;

// A display mode: its pixel plane and text grid, and for the charts the
// scale factors from the 640 x 350 design grid and whether charts can be
// drawn in it at all.
struct DisplayMode {
  std::int16_t number;
  int width;
  int height;
  int colours;
  int textRows;
  int textColumns;
  float xScale;
  float yScale;
  bool charts;
};

// The eleven modes, in the order the weekly run tries them for its charts.
extern const DisplayMode DISPLAY_MODES[11];

// The mode with this number, or nullptr when there is none.
const DisplayMode* findDisplayMode(std::int16_t number);

class Display {
 public:
  explicit Display(Console& console);

  // Switches to display mode `mode` (see the top of this file).
  void switchMode(std::int16_t mode);
  // The current mode number; 0 while in the text screen.
  std::int16_t mode() const { return mode_; }
  // The colour number that drawing uses in the current mode.
  std::uint8_t foregroundColour() const { return foreground_; }

  // Frames the rectangle (x1, y1)-(x2, y2) with a border in `borderColour`
  // (the inside is not filled) and makes it the drawing area.
  void setViewport(int x1, int y1, int x2, int y2, int borderColour);
  // The whole screen is the drawing area again, coordinates absolute.
  void resetViewport();
  // A straight line; `style` is a 16-bit mask repeated along the line, a set
  // bit drawing a pixel (0xFFFF solid, 0xF0F0 dashed, 0xCCCC dotted); the
  // highest bit stands for the first pixel, at (x1, y1). (x2, y2) becomes
  // the last point.
  void line(int x1, int y1, int x2, int y2, std::uint16_t style = 0xFFFF);
  // Every pixel of the rectangle set.
  void filledBox(int x1, int y1, int x2, int y2);
  // One pixel set; it becomes the last point.
  void point(int x, int y);
  // A line from the last point to (x, y), which becomes the last point.
  void lineTo(int x, int y, std::uint16_t style = 0xFFFF);

 private:
  Console& console_;
  std::int16_t mode_ = 0;
  struct Area {
    int left;
    int top;
    int right;
    int bottom;
  };

  void requireGraphics() const;
  // Sets the pixel at viewport position (x, y) when it lies inside the
  // viewport.
  void plot(int x, int y);
  void stroke(int x1, int y1, int x2, int y2, std::uint16_t style);

  std::uint8_t foreground_ = 0;
  // The drawing area in absolute pixels, edges included.
  Area viewport_{0, 0, 0, 0};
  // The last point, relative to the viewport.
  int lastX_ = 0;
  int lastY_ = 0;
};

}  // namespace blv
