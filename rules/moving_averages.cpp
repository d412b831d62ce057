// Moving averages and the one-week roll of a record's history.
//
// The arithmetic follows the stored precision step by step: every partial sum
// of a window is a single, rounded after each addition; the current sums are
// formed in double and stored once as a single; each average is stored as a
// single before it is rounded to cents, so the cents rounding sees the
// single's value (10.025 is held as 10.0249996 and gives 10.02).
#include "rules/moving_averages.h"

#include "core/numeric.h"

namespace blv {

namespace {

struct WindowSums {
  float previous = 0;
  float current = 0;
};

// A window from its sum, and the same window with its oldest slot
// (`oldest`) replaced by this week's value.
WindowSums windowSums(float sum, float oldest, float newWeeklyValue) {
  WindowSums sums;
  sums.previous = sum;
  sums.current = toSingleUnchecked(static_cast<double>(sum) - oldest + newWeeklyValue);
  return sums;
}

// The sum of slots from + 1 to `to`, added one by one onto sum.
float addSlots(const PriceSlots& slots, int from, int to, float sum) {
  for (int slot = from + 1; slot <= to; ++slot) sum = slots[slot] + sum;
  return sum;
}

float averageInCents(float sum, int length) {
  float average = toSingleUnchecked(static_cast<double>(sum) / length);
  return roundToCents(average);
}

}  // namespace

float roundToCents(float x) {
  return toSingleUnchecked(cutDown(static_cast<double>(x) * 100.0 + 0.5) / 100.0);
}

MovingAverages computeAveragesAndRoll(PriceSlots& workPrices, float newWeeklyValue) {
  // The shorter windows' sums are the first steps of the longer ones: the
  // same additions in the same order, made once.
  const float sum5 = addSlots(workPrices, 0, 5, 0);
  const float sum15 = addSlots(workPrices, 5, 15, sum5);
  const float sum40 = addSlots(workPrices, 15, 40, sum15);
  WindowSums sums5 = windowSums(sum5, workPrices[5], newWeeklyValue);
  WindowSums sums15 = windowSums(sum15, workPrices[15], newWeeklyValue);
  WindowSums sums40 = windowSums(sum40, workPrices[40], newWeeklyValue);

  MovingAverages averages;
  averages.prev5 = averageInCents(sums5.previous, 5);
  averages.curr5 = averageInCents(sums5.current, 5);
  averages.prev15 = averageInCents(sums15.previous, 15);
  averages.curr15 = averageInCents(sums15.current, 15);
  averages.prev40 = averageInCents(sums40.previous, 40);
  averages.curr40 = averageInCents(sums40.current, 40);

  for (int slot = PRICE_SLOTS; slot >= 2; --slot) workPrices[slot] = workPrices[slot - 1];
  workPrices[1] = newWeeklyValue;
  return averages;
}

float fiveWeekAverageOfRolled(const PriceSlots& rolled, int week) {
  const float sum5 = addSlots(rolled, week, week + 5, 0);
  return averageInCents(windowSums(sum5, rolled[week + 5], rolled[week]).current, 5);
}

}  // namespace blv
