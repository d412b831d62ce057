// The figures of a stock summary: the 40-week range with its percentages and
// the P/E ratio as printed, and the split adjustment of a history.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/market_file.h"

namespace blv {

// Shown in place of a percentage that cannot be formed (a 40-week low or
// high of 0); three characters like the cut number texts.
inline constexpr const char* NO_PERCENTAGE = " --";

// The range line's figures for a history already rolled (slot 1 this week).
struct RangeAndEarnings {
  float high40 = 0;      // highest of slots 1..40
  float low40 = 0;       // lowest of slots 1..40
  std::string lowText;   // number text of the low percentage, or NO_PERCENTAGE
  std::string highText;  // number text of the high percentage, or NO_PERCENTAGE
  std::string peText;    // number text of the P/E; empty when earnings are 0
};

// The same figures as numbers: a percentage that cannot be formed (a low or
// high of 0) and the P/E without earnings are left out.
struct RangeFigures {
  float high40 = 0;
  float low40 = 0;
  std::optional<float> lowPercent;
  std::optional<float> highPercent;
  std::optional<float> ratio;
};

// The first three characters of a text (all of a shorter one).
std::string firstThree(const std::string& text);
// firstThree of the number text of value, written into text (room for
// LONGEST_NUMBER_TEXT) without a string.
std::string_view firstThreeOfNumber(float value, char* text);

// Forms high40, low40, the two percentages and the P/E ratio (cut down).
// Raises error 6 when a percentage or the ratio does not fit a single.
RangeFigures rangeFigures(const PriceSlots& workPrices, float newWeeklyValue, float earnings);

// The same with the number texts as the range line prints them.
RangeAndEarnings rangeAndEarnings(const PriceSlots& workPrices, float newWeeklyValue,
                                  float earnings);

// Divides all 41 slots and the earnings by a positive divisor, each stored
// as a single and then rounded to cents. Raises error 6 on overflow.
void adjustHistoryForSplit(PriceSlots& workPrices, float& earnings, float splitDivisor);

}  // namespace blv
