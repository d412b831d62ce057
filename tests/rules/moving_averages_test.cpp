#include "rules/moving_averages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

namespace blv {
namespace {

// Slots 1, 2, ... from the list; the rest filled with `rest`.
PriceSlots history(std::initializer_list<float> recentFirst, float rest = 0) {
  PriceSlots slots;
  slots.fill(rest);
  int slot = 1;
  for (float value : recentFirst) slots[slot++] = value;
  return slots;
}

std::vector<float> slotValues(const PriceSlots& slots) {
  std::vector<float> values;
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot) values.push_back(slots[slot]);
  return values;
}

TEST(ComputeAveragesAndRoll, WorkedExamples) {
  struct Case {
    const char* what;
    PriceSlots before;
    float newWeeklyValue;
    MovingAverages expected;  // prev5, prev15, prev40, curr5, curr15, curr40
    PriceSlots after;
  };
  const Case cases[] = {
      {"five weeks of history, the rest empty",
       history({10, 11, 12, 13, 14}),
       15,
       {12.00f, 4.00f, 1.50f, 12.20f, 5.00f, 1.88f},  // 1.875 rounds half up
       history({15, 10, 11, 12, 13, 14})},
      {"forty-one weeks of 20", history({}, 20), 20, {20, 20, 20, 20, 20, 20}, history({}, 20)},
      {"10.025 everywhere: held as 10.0249996, rounds down",
       history({}, 10.025f),
       10.025f,
       {10.02f, 10.02f, 10.02f, 10.02f, 10.02f, 10.02f},
       history({}, 10.025f)},
      {"slot 41 never enters an average",
       history({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000}),
       0,
       {0, 0, 0, 0, 0, 0},
       history({})},
      {"the oldest slot of each window is replaced by this week's value",
       history({0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 0, 0, 0, 0, 0,
                0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 80}),
       0,
       {10.00f, 5.33f, 4.00f, 0.00f, 3.33f, 2.00f},
       history({0, 0, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 0, 0, 0, 0, 0,
                0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 80})},
      {"a negative week",
       history({-10, -10, -10, -10, -10}),
       -10.125f,
       {-10.00f, -3.33f, -1.25f, -10.02f, -4.01f, -1.50f},
       history({-10.125f, -10, -10, -10, -10, -10})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PriceSlots slots = c.before;
    MovingAverages averages = computeAveragesAndRoll(slots, c.newWeeklyValue);
    EXPECT_EQ(averages.prev5, c.expected.prev5);
    EXPECT_EQ(averages.curr5, c.expected.curr5);
    EXPECT_EQ(averages.prev15, c.expected.prev15);
    EXPECT_EQ(averages.curr15, c.expected.curr15);
    EXPECT_EQ(averages.prev40, c.expected.prev40);
    EXPECT_EQ(averages.curr40, c.expected.curr40);
    EXPECT_EQ(slotValues(slots), slotValues(c.after));
  }
}

TEST(ComputeAveragesAndRoll, RollDropsTheOldestWeekAndPutsTheNewOneFirst) {
  PriceSlots slots;
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot) slots[slot] = static_cast<float>(slot);
  computeAveragesAndRoll(slots, 99.5f);
  EXPECT_EQ(slots[1], 99.5f);
  for (int slot = 2; slot <= PRICE_SLOTS; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(slots[slot], static_cast<float>(slot - 1));
  }
}

TEST(ComputeAveragesAndRoll, NothingCarriesOverFromTheRecordBefore) {
  PriceSlots first = history({}, 500);
  computeAveragesAndRoll(first, 500);
  PriceSlots second = history({10, 11, 12, 13, 14});
  MovingAverages averages = computeAveragesAndRoll(second, 15);
  EXPECT_EQ(averages.prev5, 12.00f);
  EXPECT_EQ(averages.curr40, 1.88f);
}

TEST(ComputeAveragesAndRoll, KeepsTheStoredPrecisionOfEachStep) {
  // 2^24 plus 1 is held as 2^24: the partial sums of the 5-week window stay
  // at 16777216 (summed wider they would reach 16777220, an average of
  // 3355444), and 16777216 / 5 is held as 3355443.25.
  PriceSlots partial = history({16777216, 1, 1, 1, 1});
  EXPECT_EQ(computeAveragesAndRoll(partial, 0).prev5, 3355443.25f);

  // The current sum 33554432 - 1 + 3 is formed wider (33554434) and stored
  // once, as 33554432; stored after each step it would become 33554436.
  // 33554432 / 5 is held as 6710886.5 (33554436 / 5 as 6710887).
  PriceSlots current = history({33554432, 0, 0, 0, 1});
  EXPECT_EQ(computeAveragesAndRoll(current, 3).curr5, 6710886.5f);
}

TEST(ComputeAveragesAndRoll, ValuesThatAreNotNumbersPassThroughWithoutFailing) {
  PriceSlots slots = history({std::numeric_limits<float>::infinity(), 1, 2},
                             std::numeric_limits<float>::quiet_NaN());
  MovingAverages averages = computeAveragesAndRoll(slots, 3e38f);
  EXPECT_TRUE(std::isnan(averages.prev5));
  EXPECT_EQ(slots[1], 3e38f);
  EXPECT_EQ(slots[2], std::numeric_limits<float>::infinity());
}

// Each week's point of a chart's average curve is what that week's run
// formed: the history shifted back to the run's slots and rolled again.
TEST(FiveWeekAverageOfRolled, IsTheCurrentAverageOfThatWeeksRun) {
  // The current sum is formed wider and stored once (33554432 - 1 + 3 is
  // held as 33554432, 6710886.5 a fifth of it); a plain sum of the five
  // weeks would give 6710887.
  EXPECT_EQ(fiveWeekAverageOfRolled(history({3, 33554432, 0, 0, 0, 1}), 1), 6710886.5f);
  EXPECT_EQ(fiveWeekAverageOfRolled(history({7, 7, 3, 33554432, 0, 0, 0, 1}), 3), 6710886.5f);

  std::mt19937 random(2026);
  std::uniform_real_distribution<float> price(0.01f, 500);
  for (int round = 0; round < 200; ++round) {
    PriceSlots rolled;
    for (int slot = 1; slot <= PRICE_SLOTS; ++slot)
      rolled[slot] = std::floor(price(random) * 100) / 100;
    for (int week = 1; week <= 36; ++week) {
      SCOPED_TRACE(week);
      PriceSlots before;
      for (int slot = 1; week + slot <= PRICE_SLOTS; ++slot) before[slot] = rolled[week + slot];
      EXPECT_EQ(fiveWeekAverageOfRolled(rolled, week),
                computeAveragesAndRoll(before, rolled[week]).curr5);
    }
  }
}

TEST(RoundToCents, CutsDownAfterAddingHalfACent) {
  struct Case {
    float x;
    float expected;
  };
  const Case cases[] = {
      {1.875f, 1.88f},                        // exact half cent: up
      {22.625f, 22.63f},  {10.025f, 10.02f},  // held as 10.0249996
      {0.505f, 0.5f},                         // held as 0.50499999
      {12.2f, 12.2f},     {12.0f, 12.0f},    {0.0f, 0.0f},
      {0.004f, 0.0f},     {-1.875f, -1.87f},  // the half goes up, toward plus infinity
      {-10.07f, -10.07f}, {-0.004f, 0.0f},   {2236962.5f, 2236962.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(roundToCents(c.x), c.expected);
  }
}

}  // namespace
}  // namespace blv
