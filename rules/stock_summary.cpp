// Range, P/E and split arithmetic of the stock summary.
//
// The percentages and the ratio are formed in double and stored as singles;
// their number texts are kept whole here and cut to three characters when
// printed, which shows the sign position and the first two digits.
#include "rules/stock_summary.h"

#include <cmath>

#include "core/number_text.h"
#include "core/numeric.h"
#include "rules/moving_averages.h"

namespace blv {

namespace {

constexpr int RANGE_WEEKS = 40;

}  // namespace

std::string firstThree(const std::string& text) {
  return text.substr(0, 3);
}

std::string_view firstThreeOfNumber(float value, char* text) {
  return std::string_view(text, writeNumberText(value, text)).substr(0, 3);
}

RangeFigures rangeFigures(const PriceSlots& slots, float newWeeklyValue, float earnings) {
  RangeFigures r;
  r.high40 = slots[1];
  r.low40 = slots[1];
  // Each a select on one comparison (a NaN never replaces, an equal value
  // never does either), which the compiler turns into a max and a min.
  for (int slot = 2; slot <= RANGE_WEEKS; ++slot) {
    const float price = slots[slot];
    r.high40 = price > r.high40 ? price : r.high40;
    r.low40 = price < r.low40 ? price : r.low40;
  }

  double low = r.low40;
  double high = r.high40;
  double value = newWeeklyValue;
  if (r.low40 != 0)
    r.lowPercent =
        toSingleOrNewOverflow(std::fabs((low - value) / low) * 100, {r.low40, newWeeklyValue});
  if (r.high40 != 0)
    r.highPercent = toSingleOrNewOverflow((high - value) * -100 / high, {r.high40, newWeeklyValue});
  if (earnings != 0)
    r.ratio = toSingleOrNewOverflow(cutDown(value / earnings), {newWeeklyValue, earnings});
  return r;
}

RangeAndEarnings rangeAndEarnings(const PriceSlots& slots, float newWeeklyValue, float earnings) {
  RangeFigures figures = rangeFigures(slots, newWeeklyValue, earnings);
  RangeAndEarnings r;
  r.high40 = figures.high40;
  r.low40 = figures.low40;
  r.lowText = figures.lowPercent ? numberText(*figures.lowPercent) : NO_PERCENTAGE;
  r.highText = figures.highPercent ? numberText(*figures.highPercent) : NO_PERCENTAGE;
  if (figures.ratio) r.peText = numberText(*figures.ratio);
  return r;
}

void adjustHistoryForSplit(PriceSlots& slots, float& earnings, float divisor) {
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot) {
    float divided =
        toSingleOrNewOverflow(static_cast<double>(slots[slot]) / divisor, {slots[slot], divisor});
    slots[slot] = roundToCents(divided);
  }
  float divided =
      toSingleOrNewOverflow(static_cast<double>(earnings) / divisor, {earnings, divisor});
  earnings = roundToCents(divided);
}

}  // namespace blv
