// The market as a whole: the advance/decline line of record 1 with the broad
// market trend, and the verdict on each index record with the market condition.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/market_file.h"
#include "rules/moving_averages.h"

namespace blv {

// The condition of the market as a whole, which each index record's verdict
// carries on to the next; a run starts from BULL.
enum class MarketCondition { BULL, UNCERTAIN, BEAR };
// Its name as shown: "Bull", "Uncertain" or "Bear".
std::string_view marketConditionText(MarketCondition condition);

// This week's figures of the advance/decline line.
struct AdvanceDecline {
  float newValue = 0;      // last week's line plus this week's difference
  float prevAverage = 0;   // 15-week average of slots 1..15, cut down to a whole number
  float currAverage = 0;   // the same with slot 15 replaced by newValue
  std::string broadTrend;  // "UP" or "DOWN"
  bool operator==(const AdvanceDecline&) const = default;
};

// Forms the line's new value, its two cut-down 15-week averages and the broad
// trend from slots 1..15 and the week's counts; the difference of the counts
// is formed without 16-bit overflow. Raises error 6 when the new value does
// not fit a single.
AdvanceDecline advanceDecline(const PriceSlots& line, std::int16_t advancingCount,
                              std::int16_t decliningCount);

// The same figures for a line's slots 1..15 and a new value already formed:
// what a week's figures were, read back from the line as the run rolled it.
AdvanceDecline advanceDeclineFor(const PriceSlots& line, float newValue);

// Rolls the line one week: slots 2..16 from 1..15, slot 1 the new value;
// slots 17..41 are not touched.
void rollAdvanceDecline(PriceSlots& line, float newValue);

// The market-summary rules, in the order they are tried.
enum class MarketRule { R1, R2, R3, R4, R5, R6, NONE };

// The verdict on one index record: the rules that applied (R2 is always
// followed by R3), the message lines in order, and the market condition after it.
struct MarketVerdict {
  std::vector<MarketRule> rules;
  std::vector<std::string_view> lines;
  MarketCondition marketCondition = MarketCondition::BULL;
};

// Applies the market-summary rules to an index record's averages.
MarketVerdict marketVerdict(const MovingAverages& averages, std::string_view broadTrend,
                            MarketCondition marketCondition);

}  // namespace blv
