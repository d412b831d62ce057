/*
 * Puts the Console's Screen into a graphics mode and draws lines, boxes and points on its pixel
 * plane. A successful switchMode has to come first, since the public drawing calls start with
 * requireGraphics. Lines, boxes and points reach the Screen through plot, which turns viewport
 * coordinates into absolute ones and clips them; only the border of setViewport bypasses it,
 * because it lies outside the area. line, lineTo and point leave a last point behind, from which
 * the next lineTo starts.
 */
#include "program/display.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/runtime_error.h"
#include "program/console.h"

namespace blv {

// clang-format off
const DisplayMode DISPLAY_MODES[11] = {
    // mode  pixels     colours  text grid  x scale  y scale     charts
    {12,     640, 480,  16,      30, 80,    1.0f,    1.271428f,  true},
    {11,     640, 480,  2,       30, 80,    1.0f,    1.371428f,  true},
    {10,     640, 350,  2,       25, 80,    1.0f,    1.0f,       true},
    {4,      640, 400,  2,       25, 80,    1.0f,    1.142857f,  true},
    {8,      640, 200,  16,      25, 80,    1.0f,    0.5714285f, true},
    {2,      640, 200,  2,       25, 80,    1.0f,    0.5714285f, true},
    {9,      640, 350,  16,      25, 80,    1.0f,    1.0f,       true},
    {3,      720, 348,  2,       25, 80,    1.125f,  0.9942857f, true},
    {13,     320, 200,  256,     25, 40,    0.0f,    0.0f,       false},
    {7,      320, 200,  16,      25, 40,    0.0f,    0.0f,       false},
    {1,      320, 200,  4,       25, 40,    0.0f,    0.0f,       false},
};
// clang-format on

namespace {

std::uint8_t foregroundFor(int colours) {
  switch (colours) {
    case 2:
      return 1;
    case 4:
      return 3;
    default:
      return 15;
  }
}

}  // namespace

const DisplayMode* findDisplayMode(std::int16_t number) {
  for (const auto& m : DISPLAY_MODES)
    if (m.number == number) return &m;
  return nullptr;
}

Display::Display(Console& console) : console_(console) {}

void Display::switchMode(std::int16_t mode) {
  const DisplayMode* m = findDisplayMode(mode);
  // Both tests come before any change, so a refused mode leaves the grid, the viewport and mode_
  // as they were. Mode 0 is not in the table and is refused too.
  if (m == nullptr || !console_.device().canShowMode(m->number, m->textRows, m->textColumns))
    raiseRuntimeError(ErrorNumber::ILLEGAL_FUNCTION_CALL);
  console_.resizeGrid(m->textRows, m->textColumns);
  console_.screen().setGraphics(m->width, m->height, m->colours);
  mode_ = mode;
  foreground_ = foregroundFor(m->colours);
  viewport_ = Area{0, 0, m->width - 1, m->height - 1};
  lastX_ = 0;
  lastY_ = 0;
}

void Display::requireGraphics() const {
  // mode_ is written only by switchMode, so the Screen itself is also asked whether it has a pixel
  // plane.
  if (mode_ == 0 || !console_.screen().hasGraphics())
    raiseRuntimeError(ErrorNumber::ILLEGAL_FUNCTION_CALL);
}

void Display::plot(int x, int y) {
  const int ax = viewport_.left + x;
  const int ay = viewport_.top + y;
  if (ax < viewport_.left || ax > viewport_.right || ay < viewport_.top || ay > viewport_.bottom)
    return;
  console_.screen().setPixel(ax, ay, foreground_);
}

void Display::setViewport(int x1, int y1, int x2, int y2, int borderColour) {
  requireGraphics();
  Screen& screen = console_.screen();
  // With the corners in order, testing the smaller against 0 and the larger against the screen
  // size is enough.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 < 0 || y1 < 0 || x2 >= screen.pixelWidth() || y2 >= screen.pixelHeight())
    raiseRuntimeError(ErrorNumber::ILLEGAL_FUNCTION_CALL);
  viewport_ = Area{x1, y1, x2, y2};
  const auto colour = static_cast<std::uint8_t>(borderColour);
  // These rows run one pixel past each side and so include the four corners; the columns below
  // need only y1 to y2.
  for (int x = x1 - 1; x <= x2 + 1; ++x) {
    screen.setPixel(x, y1 - 1, colour);
    screen.setPixel(x, y2 + 1, colour);
  }
  for (int y = y1; y <= y2; ++y) {
    screen.setPixel(x1 - 1, y, colour);
    screen.setPixel(x2 + 1, y, colour);
  }
}

void Display::resetViewport() {
  requireGraphics();
  const Screen& screen = console_.screen();
  viewport_ = Area{0, 0, screen.pixelWidth() - 1, screen.pixelHeight() - 1};
}

// For (0, 0) to (4, 2), dx is 4, dy is -2 and error starts at 2; the walk visits (0, 0), (1, 1),
// (2, 1), (3, 2) and (4, 2). Equal end points give a single step.
void Display::stroke(int x1, int y1, int x2, int y2, std::uint16_t style) {
  // Bresenham's walk from (x1, y1); the style bit of the n-th pixel along
  // the line decides whether it is set, also where clipping drops it.
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int stepX = x1 < x2 ? 1 : -1;
  const int stepY = y1 < y2 ? 1 : -1;
  int error = dx + dy;
  int x = x1;
  int y = y1;
  for (unsigned n = 0;; ++n) {
    if (style & (0x8000u >> (n % 16))) plot(x, y);
    if (x == x2 && y == y2) break;
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += stepX;
    }
    if (twice <= dx) {
      error += dx;
      y += stepY;
    }
  }
  lastX_ = x2;
  lastY_ = y2;
}

void Display::line(int x1, int y1, int x2, int y2, std::uint16_t style) {
  requireGraphics();
  stroke(x1, y1, x2, y2, style);
}

void Display::filledBox(int x1, int y1, int x2, int y2) {
  requireGraphics();
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Only the part inside the viewport can show.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, viewport_.right - viewport_.left);
  y2 = std::min(y2, viewport_.bottom - viewport_.top);
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) plot(x, y);
}

void Display::point(int x, int y) {
  requireGraphics();
  plot(x, y);
  lastX_ = x;
  lastY_ = y;
}

// The style starts again at its highest bit for each segment, and the joining pixel is visited by
// both.
void Display::lineTo(int x, int y, std::uint16_t style) {
  requireGraphics();
  stroke(lastX_, lastY_, x, y, style);
}

}  // namespace blv
