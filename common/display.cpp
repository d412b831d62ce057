/*
 * Keeps a fixed table of display modes and sets the console's text grid to the rows and columns of
 * the one chosen.
 */
#include "common/display.h"

#include "common/console.h"
#include "common/error_trap.h"

namespace blv {

namespace {

constexpr DisplayMode MODES[] = {
    {12, 640, 480, 16, 30, 80}, {11, 640, 480, 2, 30, 80},  {10, 640, 350, 2, 25, 80},
    {4, 640, 400, 2, 25, 80},   {8, 640, 200, 16, 25, 80},  {2, 640, 200, 2, 25, 80},
    {9, 640, 350, 16, 25, 80},  {3, 720, 348, 2, 25, 80},   {13, 320, 200, 256, 25, 40},
    {7, 320, 200, 16, 25, 40},  {1, 320, 200, 4, 25, 40},
};

}  // namespace

// The result points into the constant table, so it stays valid and is not to be freed; an unknown
// number gives null.
const DisplayMode* findDisplayMode(std::int16_t number) {
  for (const auto& m : MODES)
    if (m.number == number) return &m;
  return nullptr;
}

Display::Display(Console& console) : console_(console) {}

void Display::switchMode(std::int16_t mode) {
  const DisplayMode* m = findDisplayMode(mode);
  // The null test must come first because the second reads the entry. Raising error 5 throws, so a
  // refused mode leaves both the grid and mode_ as they were.
  if (m == nullptr || !console_.device().canShowGrid(m->textRows, m->textColumns))
    raiseRuntimeError(5);
  console_.resizeGrid(m->textRows, m->textColumns);
  mode_ = mode;
}

// Drawing operations: being written.
void Display::setViewport(int, int, int, int, int) {}
void Display::resetViewport() {}
void Display::line(int, int, int, int, std::uint16_t) {}
void Display::filledBox(int, int, int, int) {}
void Display::point(int, int) {}
void Display::lineTo(int, int, std::uint16_t) {}

}  // namespace blv
