/*
 * Checks the 40-week range, price/earnings figures and split adjustment on histories already
 * rolled, with this week's price in slot 1. The figures are taken by two routes, as whole texts
 * and as optional numbers cut in a caller's buffer, and both must print the same three characters.
 * Finite values that overflow must raise an error, while NaN or infinity already in the history
 * comes out as text.
 */
#include "rules/stock_summary.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "core/number_text.h"
#include "core/runtime_error.h"
#include "tests/support/errors.h"

namespace blv {
namespace {

// A rolled history: slot 1 this week's value, slots 2..41 `rest`, with the
// given values from slot 2 on.
PriceSlots rolled(float thisWeek, float rest, std::initializer_list<float> from2 = {}) {
  PriceSlots slots;
  slots.fill(rest);
  slots[1] = thisWeek;
  int slot = 2;
  for (float value : from2) slots[slot++] = value;
  return slots;
}

// Takes the history by value, so it can alter a temporary and hand it back within a table row.
PriceSlots withSlot41(PriceSlots slots, float value) {
  slots[41] = value;
  return slots;
}

TEST(RangeAndEarnings, TextsAndTheirThreeCharacterCuts) {
  struct Case {
    const char* what;
    PriceSlots slots;
    float earnings;
    float high40, low40;
    const char *lowText, *highText, *peText;  // as printed: the first three characters
  };
  // In the worked example 23.5 is 17.5 percent above the low of 20 and 21.67 percent below the
  // high of 30. The leading blank of a positive number uses one of the three characters, so 125.6
  // prints as " 12". A P/E of 15 / -2 = -7.5 goes down to -8, and earnings of 0 leave the P/E
  // empty.
  const Case cases[] = {
      {"worked example", rolled(23.5f, 25, {20, 30, 21.25f}), 1.75f, 30, 20, " 17", "-21", " 13"},
      {"a low percentage of 125.6", rolled(22.56f, 15, {10}), 0, 22.56f, 10, " 12", " 0", ""},
      {"a P/E of 150", rolled(150, 150), 1, 150, 150, " 0", " 0", " 15"},
      {"a low percentage of 5.5 keeps its point", rolled(21.1f, 21, {20}), 0, 21.1f, 20, " 5.",
       " 0", ""},
      {"this week the lowest: low percentage zero", rolled(20, 30, {25}), 0, 30, 20, " 0", "-33",
       ""},
      {"a negative P/E is cut down", rolled(15, 15), -2, 15, 15, " 0", " 0", "-8"},
      {"a 40-week low of 0: the marker", rolled(12, 12, {0}), 0, 12, 0, " --", " 0", ""},
      {"a 40-week high of 0: the marker", rolled(0, -3), 0, 0, -3, " 10", " --", ""},
      {"slot 41 is not in the range", withSlot41(rolled(10, 10), 99), 0, 10, 10, " 0", " 0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RangeAndEarnings r = rangeAndEarnings(c.slots, c.slots[1], c.earnings);
    EXPECT_EQ(r.high40, c.high40);
    EXPECT_EQ(r.low40, c.low40);
    EXPECT_EQ(firstThree(r.lowText), c.lowText);
    EXPECT_EQ(firstThree(r.highText), c.highText);
    EXPECT_EQ(firstThree(r.peText), c.peText);
    // The same cuts made on the stack, as the weekly run prints them.
    RangeFigures f = rangeFigures(c.slots, c.slots[1], c.earnings);
    char text[LONGEST_NUMBER_TEXT];
    auto cut = [&](const std::optional<float>& figure) {
      // The three figures share one buffer, so each cut is copied into a string before the next
      // call reuses it.
      return figure ? std::string(firstThreeOfNumber(*figure, text)) : std::string();
    };
    // A range figure can be absent where the text route prints the " --" marker, so the expected
    // text applies just when there is a number. An absent P/E is empty on both routes and needs no
    // such choice.
    EXPECT_EQ(cut(f.lowPercent), f.lowPercent ? c.lowText : "");
    EXPECT_EQ(cut(f.highPercent), f.highPercent ? c.highText : "");
    EXPECT_EQ(cut(f.ratio), c.peText);
  }
}

TEST(RangeAndEarnings, WholeTextsOfTheWorkedExample) {
  RangeAndEarnings r = rangeAndEarnings(rolled(23.5f, 25, {20, 30}), 23.5f, 1.75f);
  EXPECT_EQ(r.lowText, " 17.5");
  EXPECT_EQ(r.highText, "-21.66667");
  EXPECT_EQ(r.peText, " 13");
}

TEST(RangeAndEarnings, DamagedValuesAreReadableAndOverflowIsError6) {
  RangeAndEarnings nan = rangeAndEarnings(rolled(std::nanf(""), 10), std::nanf(""), 2);
  EXPECT_EQ(nan.lowText, " NaN");
  EXPECT_EQ(nan.peText, " NaN");
  RangeAndEarnings inf = rangeAndEarnings(rolled(10, 10, {INFINITY}), 10, 2);
  EXPECT_EQ(inf.highText, " NaN");  // (inf - 10) * -100 / inf
  EXPECT_EQ(inf.lowText, " 0");
  EXPECT_EQ(errorNumberOf([] { rangeAndEarnings(rolled(1e30f, 1e30f, {1e-30f}), 1e30f, 0); }),
            ErrorNumber::OVERFLOW);
  // All prices are equal here, so the range percentages are 0 and the overflow comes from the P/E,
  // 1e30 / 1e-30.
  EXPECT_EQ(errorNumberOf([] { rangeAndEarnings(rolled(1e30f, 1e30f), 1e30f, 1e-30f); }),
            ErrorNumber::OVERFLOW);
}

TEST(AdjustHistoryForSplit, DividesAllSlotsAndEarningsToCents) {
  PriceSlots slots = rolled(45.25f, 40, {1.01f});
  slots[41] = 45.25f;
  float earnings = 3.15f;
  adjustHistoryForSplit(slots, earnings, 2);
  EXPECT_EQ(slots[1], 22.63f);  // the half cent of 22.625 rounds up
  EXPECT_EQ(slots[2], 0.5f);    // 1.01 / 2 is held as 0.50499999...
  EXPECT_EQ(slots[3], 20);
  EXPECT_EQ(slots[41], 22.63f);
  EXPECT_EQ(earnings, 1.58f);
}

TEST(AdjustHistoryForSplit, OverflowIsError6) {
  // Just slot 1 overflows, at 1e40; the other slots become 1e30, which a float can hold.
  PriceSlots slots = rolled(1e10f, 1);
  float earnings = 0;
  EXPECT_EQ(errorNumberOf([&] { adjustHistoryForSplit(slots, earnings, 1e-30f); }),
            ErrorNumber::OVERFLOW);
}

}  // namespace
}  // namespace blv
