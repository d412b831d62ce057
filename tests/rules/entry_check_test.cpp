/*
 * Feeds uniform price histories to the entry, split and averaging checks and compares each answer
 * with a table. The central rule is that a new value is refused when it causes the overflow
 * itself, not when the stored record could not be analysed anyway. Both sides of that rule use
 * finite floats, so the overflow arises in the arithmetic.
 */
#include "rules/entry_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace blv {
namespace {

PriceSlots filled(float value) {
  PriceSlots prices;
  prices.fill(value);
  return prices;
}

constexpr float LARGEST = std::numeric_limits<float>::max();

TEST(EntryCheck, AnEntryIsRefusedOnlyWhenItIsToBlame) {
  struct Case {
    const char* what;
    PriceSlots prices;
    float earnings;
    double value;
    bool refused;
  };
  // The value 3e38 fits a float, but its rise over a low of 10 is about 3e39 percent, which does
  // not. It is refused against tens and accepted against LARGEST, where the history is already at
  // fault.
  const Case cases[] = {
      {"an ordinary price", filled(10), 1.5f, 12.5, false},
      {"0", filled(10), 1.5f, 0, false},
      {"a price beyond a single", filled(10), 1.5f, 1e39, true},
      {"a price whose range percentage overflows", filled(10), 1.5f, 3e38, true},
      {"a price whose P/E overflows", filled(10), 1e-30f, 1e10, true},
      {"a history of tiny prices and a large one", filled(1e-30f), 0, 1e10, true},
      {"a damaged record: every price taken", filled(LARGEST), 1.5f, 3e38, false},
      {"a damaged record, an ordinary price", filled(LARGEST), 1.5f, 12.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(entryOverflows(c.prices, c.earnings, c.value, false), c.refused);
  }
  EXPECT_TRUE(recordAnalysable(filled(10), 1.5f, false));
  EXPECT_FALSE(recordAnalysable(filled(LARGEST), 1.5f, false));
}

TEST(EntryCheck, SplitDivisors) {
  struct Case {
    const char* what;
    PriceSlots prices;
    float divisor;
    SplitCheck check;
  };
  // For the history made damaged, 1e36 / 0.01 is 1e38, which still fits, but five such weeks sum
  // to 5e38, which does not.
  const Case cases[] = {
      {"2", filled(10), 2, SplitCheck::TAKEN},
      {"0", filled(10), 0, SplitCheck::NOT_ABOVE_ZERO},
      {"below 0", filled(10), -1, SplitCheck::NOT_ABOVE_ZERO},
      {"not a number", filled(10), std::nanf(""), SplitCheck::NOT_ABOVE_ZERO},
      {"quotients beyond a single", filled(10), 1e-38f, SplitCheck::OVERFLOWS},
      {"a history made damaged", filled(1e36f), 0.01f, SplitCheck::OVERFLOWS},
      {"a damaged history divided", filled(LARGEST), 2, SplitCheck::TAKEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(checkSplit(c.prices, 1.5f, c.divisor, false), c.check);
  }
}

TEST(EntryCheck, AveragesThatOverflowFromFiniteValuesRaise) {
  PriceSlots ordinary = filled(10);
  // The new week replaces one of five tens: (50 - 10 + 20) / 5 = 12.
  EXPECT_FLOAT_EQ(checkedAveragesAndRoll(ordinary, 20).curr5, 12);
  PriceSlots large = filled(LARGEST);
  EXPECT_THROW(checkedAveragesAndRoll(large, 1), RuntimeError);
  PriceSlots infinite = filled(std::numeric_limits<float>::infinity());
  EXPECT_NO_THROW(checkedAveragesAndRoll(infinite, 1));
}

}  // namespace
}  // namespace blv
