#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "screen/screen.h"
#include "tests/support/screen_text.h"

namespace blv {
namespace {

void expectSameScreen(const Screen& copy, const Screen& source) {
  ASSERT_EQ(copy.rows(), source.rows());
  ASSERT_EQ(copy.columns(), source.columns());
  for (int row = 1; row <= source.rows(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(rowText(copy, row), rowText(source, row));
    for (int column = 1; column <= source.columns(); ++column) {
      EXPECT_EQ(copy.cell(row, column), source.cell(row, column));
      EXPECT_EQ(copy.textPrinted(row, column), source.textPrinted(row, column));
    }
  }
  EXPECT_EQ(copy.cursorRow(), source.cursorRow());
  EXPECT_EQ(copy.cursorColumn(), source.cursorColumn());
  EXPECT_EQ(copy.cursorPending(), source.cursorPending());
  EXPECT_EQ(copy.scrollCount(), source.scrollCount());
  EXPECT_EQ(copy.version(), source.version());
}

// A device keeps one copy and copies the Screen into it again and again; a
// copy made from that copy, and a copy changed on its own, must still end
// up equal to what they were copied from.
TEST(ScreenCopy, EveryCopyHoldsTheScreenAsItWas) {
  struct Step {
    const char* what;
    std::function<void(Screen&)> change;
  };
  const Step steps[] = {
      {"text", [](Screen& s) { s.putRun("Enter this weeks closing price"); }},
      {"a character", [](Screen& s) { s.put('7'); }},
      {"an attribute",
       [](Screen& s) {
         s.setAttribute(0x1E);
         s.putRun(" highlighted");
       }},
      {"scrolls",
       [](Screen& s) {
         s.setCursor(25, 1);
         for (int i = 0; i < 30; ++i) {
           s.putRun("line " + std::to_string(i));
           s.newLine();
         }
       }},
      {"a full row", [](Screen& s) { s.putRun(std::string(85, '#')); }},
      {"a blank over text",
       [](Screen& s) {
         s.setCursor(24, 1);
         s.putRun("  ");
       }},
      {"clear",
       [](Screen& s) {
         s.clear();
         s.putRun("after clear");
       }},
      {"reset",
       [](Screen& s) {
         s.reset(43, 80);
         s.setCursor(43, 1);
         s.putRun("row 43");
       }},
      {"a pixel plane",
       [](Screen& s) {
         s.setGraphics(640, 350, 16);
         s.setPixel(3, 3, 2);
       }},
  };
  Screen source;
  Screen kept;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(source);
    kept = source;
    expectSameScreen(kept, source);
    const Screen fresh(kept);
    expectSameScreen(fresh, source);
    // A copy changed on its own takes the whole Screen at the next copy,
    // also when the source changed the same row as often.
    Screen changed = source;
    changed.setCursor(1, 1);
    changed.putRun("changed on its own");
    source.setCursor(1, 1);
    source.putRun("the source's change");
    changed = source;
    expectSameScreen(changed, source);
    // So does the kept copy after the source was replaced by another Screen.
    Screen other(source.rows(), source.columns());
    other.putRun("another screen");
    source = other;
    kept = source;
    expectSameScreen(kept, source);
  }
}

}  // namespace
}  // namespace blv
