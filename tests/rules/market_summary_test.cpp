/*
 * Checks the two halves of the weekly market summary: the advance-decline line, which yields a new
 * value, two 15-week averages and a trend word, and the verdict, which turns six averages, a trend
 * word and the current condition into rules, text lines and a new condition. The halves are tested
 * separately, so the verdict rows supply their own trend word. Expected results are compared
 * whole, which makes the order of rules and lines part of the check.
 */
#include "rules/market_summary.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/runtime_error.h"
#include "tests/support/errors.h"

namespace blv {
namespace {

// Slot 16 is set apart because it lies just outside the 15-week window: a value there must not
// change an average, yet the roll overwrites it.
PriceSlots line(float first15, float slot16 = 0) {
  PriceSlots slots;
  for (int slot = 1; slot <= 15; ++slot) slots[slot] = first15;
  slots[16] = slot16;
  return slots;
}

TEST(AdvanceDecline, AveragesAndBroadTrend) {
  struct Case {
    const char* what;
    PriceSlots before;
    std::int16_t advancing, declining;
    AdvanceDecline expected;
  };
  // In the rising line the new value is 100 + (500 - 200) = 400. The previous average is 1500 / 15
  // = 100, and the current one replaces one old week: (1400 + 400) / 15 = 120. With -10
  // throughout, the sum -151 / 15 is about -10.07 and becomes -11, below the previous -10, hence
  // DOWN.
  const Case cases[] = {
      {"a rising line", line(100, 55), 500, 200, {400, 100, 120, "UP"}},
      {"a negative quotient goes to the next lower whole number",
       line(-10),
       0,
       1,
       {-11, -10, -11, "DOWN"}},
      {"equal averages give UP", line(30), 250, 250, {30, 30, 30, "UP"}},
      {"a fresh line of zeros starts at the week's difference",
       line(0),
       300,
       0,
       {300, 0, 20, "UP"}},
      {"a difference beyond 16 bits does not overflow",
       line(0),
       32767,
       -32768,
       {65535, 0, 4369, "UP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(advanceDecline(c.before, c.advancing, c.declining), c.expected);
  }
}

TEST(AdvanceDecline, RollMovesSixteenSlotsAndLeavesTheRest) {
  PriceSlots slots = line(100, 55);
  slots[17] = 7;
  slots[41] = 9;
  // The old slot 1 moves to slot 2 and so on up to slot 16, so the 55 that stood there is dropped.
  // Slots 17 and 41 hold markers to show that the move stops in time.
  rollAdvanceDecline(slots, 400);
  EXPECT_EQ(slots[1], 400);
  for (int slot = 2; slot <= 16; ++slot) EXPECT_EQ(slots[slot], 100) << slot;
  EXPECT_EQ(slots[17], 7);
  EXPECT_EQ(slots[41], 9);
}

TEST(AdvanceDecline, DamagedLine) {
  // A sum beyond the range of a single is an overflow.
  PriceSlots huge = line(FLT_MAX);
  EXPECT_EQ(errorNumberOf([&] { advanceDecline(huge, 1, 0); }), ErrorNumber::OVERFLOW);
  // A NaN read from the file is carried, not an overflow.
  PriceSlots nan = line(1);
  nan[3] = std::nanf("");
  AdvanceDecline result = advanceDecline(nan, 1, 0);
  // The new value is built from slot 1 and the week's difference, 1 + 1, so the NaN in slot 3 does
  // not reach it.
  EXPECT_EQ(result.newValue, 2);
  EXPECT_TRUE(std::isnan(result.prevAverage));
  // UP needs a current average at or above the previous one. A comparison with NaN is false, so
  // the result falls to DOWN.
  EXPECT_EQ(result.broadTrend, "DOWN");
}

// All six arguments are floats, so the compiler cannot catch a swapped pair. The order is the
// three previous averages, then the three current ones, shortest window first.
MovingAverages averages(float prev5, float prev15, float prev40, float curr5, float curr15,
                        float curr40) {
  return {prev5, prev15, prev40, curr5, curr15, curr40};
}

TEST(MarketVerdict, RulesInOrder) {
  using R = MarketRule;
  const char* const R1 = "BULL Market---Stay invested";
  const char* const R2 = "Consider Buying--Early BULL or BEAR Rally";
  const char* const R3 = "Consider Buying Strongest Stocks--5 Week Market Upturn";
  // R4 and R5 share this line, so the text alone cannot tell them apart; the rows therefore check
  // the rule list as well.
  const char* const UNCERTAIN = "UNCERTAIN Market----Avoid New Purchases";
  const char* const R6 = "BEAR Market----Avoid New Purchases";
  const char* const NONE1 = "None of the Market Summary Criteria Met";
  const char* const NONE2 = "Market Apparently Uncertain";
  struct Case {
    const char* what;
    MovingAverages a;  // prev5, prev15, prev40, curr5, curr15, curr40
    const char* trend;
    MarketCondition condition;
    std::vector<R> rules;
    std::vector<std::string_view> lines;
    MarketCondition after;
  };
  // The condition passed in matters as much as the averages: six tens with UP give R1 under BULL
  // but R2 and R3 under BEAR. The condition passed in is not simply kept either, as the BEAR row
  // that meets no rule ends in UNCERTAIN.
  const Case cases[] = {
      {"R1: equal averages count as at or above",
       averages(10, 10, 10, 10, 10, 10),
       "UP",
       MarketCondition::BULL,
       {R::R1},
       {R1},
       MarketCondition::BULL},
      {"R1 needs Bull: Uncertain with curr5 up gets R2 and R3",
       averages(9, 10, 10, 11, 11, 10),
       "UP",
       MarketCondition::UNCERTAIN,
       {R::R2, R::R3},
       {R2, R3},
       MarketCondition::UNCERTAIN},
      {"R2 goes on to R3; R4 is never reached",
       averages(9, 10, 10, 11, 9, 10),
       "UP",
       MarketCondition::BULL,
       {R::R2, R::R3},
       {R2, R3},
       MarketCondition::UNCERTAIN},
      {"R3 alone: curr5 equal to prev5, below curr40",
       averages(9, 10, 10, 9, 11, 10),
       "UP",
       MarketCondition::BULL,
       {R::R3},
       {R3},
       MarketCondition::UNCERTAIN},
      {"R4: curr5 falling, curr15 below curr40",
       averages(9, 10, 10, 8.99f, 9.99f, 10),
       "UP",
       MarketCondition::BULL,
       {R::R4},
       {UNCERTAIN},
       MarketCondition::UNCERTAIN},
      {"UP with no rule met: the pair",
       averages(12, 10, 10, 11, 11, 10),
       "UP",
       MarketCondition::UNCERTAIN,
       {R::NONE},
       {NONE1, NONE2},
       MarketCondition::UNCERTAIN},
      {"R5: DOWN with curr15 equal to curr40",
       averages(9, 10, 10, 12, 10, 10),
       "DOWN",
       MarketCondition::BULL,
       {R::R5},
       {UNCERTAIN},
       MarketCondition::UNCERTAIN},
      {"R6: DOWN, both below curr40",
       averages(9, 10, 10, 9.99f, 9.99f, 10),
       "DOWN",
       MarketCondition::UNCERTAIN,
       {R::R6},
       {R6},
       MarketCondition::BEAR},
      {"DOWN with curr5 at curr40 and curr15 below: the pair",
       averages(9, 10, 10, 10, 9.99f, 10),
       "DOWN",
       MarketCondition::BEAR,
       {R::NONE},
       {NONE1, NONE2},
       MarketCondition::UNCERTAIN},
      {"Bear does not get R1",
       averages(10, 10, 10, 10, 10, 10),
       "UP",
       MarketCondition::BEAR,
       {R::R2, R::R3},
       {R2, R3},
       MarketCondition::UNCERTAIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MarketVerdict verdict = marketVerdict(c.a, c.trend, c.condition);
    EXPECT_EQ(verdict.rules, c.rules);
    EXPECT_EQ(verdict.lines, c.lines);
    EXPECT_EQ(verdict.marketCondition, c.after);
  }
}

}  // namespace
}  // namespace blv
