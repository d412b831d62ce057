// The entry check: each entry's figures formed on copies.
//
// Forming the figures twice for every entry would double the weekly run's
// arithmetic, so a record and value whose every figure provably stays inside
// the single range (cannotOverflow) are taken at once; only the rare others
// are formed and, when they overflow, tried with 0 and 1 to tell a damaged
// record from an entry that does not fit.
#include "rules/entry_check.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/numeric.h"
#include "core/runtime_error.h"
#include "rules/chart_geometry.h"
#include "rules/stock_summary.h"

namespace blv {

namespace {

constexpr int AVERAGE_WEEKS = 40;

bool infiniteAverage(const MovingAverages& a) {
  return anyInfinite({a.prev5, a.prev15, a.prev40, a.curr5, a.curr15, a.curr40});
}

}  // namespace

// The six averages and the roll; error 6 when an average overflowed from
// finite values. The operands are looked at only for an infinite average:
// after the roll they are slots 1 (this week's value) to 41.
MovingAverages checkedAveragesAndRoll(PriceSlots& prices, float newWeeklyValue) {
  MovingAverages averages = computeAveragesAndRoll(prices, newWeeklyValue);
  if (infiniteAverage(averages)) {
    bool infiniteOperand = false;
    for (int slot = 1; slot <= AVERAGE_WEEKS + 1; ++slot)
      if (std::isinf(prices[slot])) infiniteOperand = true;
    if (!infiniteOperand) raiseRuntimeError(ErrorNumber::OVERFLOW);
  }
  return averages;
}

namespace {

// A magnitude of 0, or from 2^-49 (above 10^-15) to below 2^66 (below
// 10^20): compared as the bits of the single without its sign, which run in
// the order of the magnitudes, so that the loop over the slots is a few
// vector steps.
constexpr std::uint32_t SMALLEST_ORDINARY = 0x27000000;  // 2^-49
constexpr std::uint32_t BEYOND_ORDINARY = 0x60800000;    // 2^66

std::uint32_t ordinary(float value) {
  const std::uint32_t magnitude = std::bit_cast<std::uint32_t>(value) & 0x7FFFFFFF;
  return static_cast<std::uint32_t>(magnitude == 0) |
         static_cast<std::uint32_t>(magnitude - SMALLEST_ORDINARY <
                                    BEYOND_ORDINARY - SMALLEST_ORDINARY);
}

// True when the week's figures of a record without a chart cannot overflow
// with this value: it, the earnings and slots 1 to 39 (the range after the
// roll, with this week's value) are 0 or of a magnitude from 2^-49 to below
// 2^66, so from 10^-15 to 10^20, and slot 40 (in the averages before the
// roll) is too. Then every partial sum of 40 such values stays below
// 4.1 * 10^21, a percentage below (10^20 + 10^20) / 10^-15 * 100 = 2 * 10^37
// and the P/E below 10^35: all far inside the range of a single. The stored
// prices of nearly every record are such, and the figures need not be
// formed twice.
bool cannotOverflow(const PriceSlots& prices, float earnings, float value) {
  std::uint32_t all = ordinary(value) & ordinary(earnings);
  for (int slot = 1; slot <= AVERAGE_WEEKS; ++slot) all &= ordinary(prices[slot]);
  return all != 0;
}

// True when forming the figures raises "Overflow".
template <class Figures>
bool overflows(Figures figures) {
  try {
    figures();
  } catch (const RuntimeError& error) {
    if (error.number() != ErrorNumber::OVERFLOW) throw;
    return true;
  }
  return false;
}

// The week's figures of an index or stock record, formed on copies.
void formWeekFigures(PriceSlots prices, float earnings, float newWeeklyValue, bool chart) {
  checkedAveragesAndRoll(prices, newWeeklyValue);
  rangeFigures(prices, newWeeklyValue, earnings);
  if (chart) chartScale(prices);
}

// Whether dividing the history by `divisor` overflows, or leaves a history
// whose figures overflow with any price where the undivided one did not.
bool splitOverflows(const PriceSlots& prices, float earnings, float divisor, bool chart) {
  PriceSlots divided = prices;
  float dividedEarnings = earnings;
  if (overflows([&] { adjustHistoryForSplit(divided, dividedEarnings, divisor); })) return true;
  return !recordAnalysable(divided, dividedEarnings, chart) &&
         recordAnalysable(prices, earnings, chart);
}

}  // namespace

// 0 also forms no percentage when it is the 40-week low.
bool recordAnalysable(const PriceSlots& prices, float earnings, bool chart) {
  for (float ordinary : {0.0f, 1.0f})
    if (overflows([&] { formWeekFigures(prices, earnings, ordinary, chart); })) return false;
  return true;
}

bool entryOverflows(const PriceSlots& prices, float earnings, double value, bool chart) {
  float single = 0;
  if (overflows([&] { single = toSingleOrOverflow(value); })) return true;
  if (!chart && cannotOverflow(prices, earnings, single)) return false;
  return overflows([&] { formWeekFigures(prices, earnings, single, chart); }) &&
         recordAnalysable(prices, earnings, chart);
}

SplitCheck checkSplit(const PriceSlots& prices, float earnings, float divisor, bool chart) {
  if (!(divisor > 0)) return SplitCheck::NOT_ABOVE_ZERO;
  if (splitOverflows(prices, earnings, divisor, chart)) return SplitCheck::OVERFLOWS;
  return SplitCheck::TAKEN;
}

}  // namespace blv
