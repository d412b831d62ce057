/*
 * Checks which enlarge notice is chosen for a window's width, and which windows count as holding a
 * 25 by 80 grid.
 */
#include "term/terminal_mode.h"

#include <gtest/gtest.h>

namespace blv {
namespace {

TEST(TerminalMode, TheNoticeFitsAnyWidthAndKeepsTheSize) {
  struct Case {
    int windowColumns;
    const char* notice;
  };
  // Width 0 gets the longest notice, which has 36 characters: it fits at 36 and gives way at 35.
  // At 3 even the shortest is too wide, yet it is returned.
  const Case cases[] = {
      {0, "Please enlarge the window to 80 x 25"},
      {79, "Please enlarge the window to 80 x 25"},
      {36, "Please enlarge the window to 80 x 25"},
      {35, "Enlarge the window to 80 x 25"},
      {20, "Enlarge to 80 x 25"},
      {12, "Need 80 x 25"},
      {7, "80 x 25"},
      {3, "80x25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowColumns);
    EXPECT_EQ(enlargeNotice(25, 80, c.windowColumns), c.notice);
  }
}

TEST(TerminalMode, AWindowOfUnknownSizeHoldsAnyGrid) {
  EXPECT_TRUE(windowHolds({0, 0}, 25, 80));
  EXPECT_TRUE(windowHolds({25, 80}, 25, 80));
  EXPECT_FALSE(windowHolds({24, 80}, 25, 80));
  EXPECT_FALSE(windowHolds({25, 79}, 25, 80));
}

}  // namespace
}  // namespace blv
