// The recommendation for one stock: its trend summary line and the one rule
// of fifteen that decides.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rules/market_summary.h"
#include "rules/moving_averages.h"

namespace blv {

// What the recommendation is made from, all for the stock in hand.
struct RecommendationInput {
  MovingAverages averages;
  MarketCondition marketCondition = MarketCondition::BULL;
  float purchasePrice = 0;  // 0: not owned
  float high40 = 0;         // highest of this week and the 39 before
  double typedPrice = 0;    // the price typed this week, read at double precision
};

// What is printed: the items of the trend summary line one after the other
// (each under the fit rule, the last one ending the line), then the texts the
// same way (the last one followed by `amount`, in the same item), then
// `bells` bells, then an empty line when emptyLine is true. The items and
// texts are constants of the rules; only rule 11 names an amount.
struct Recommendation {
  int rule = 0;  // 1 to 15
  std::array<std::string_view, 9> trendItems{};
  std::array<std::string_view, 2> textParts{};
  std::size_t textCount = 0;
  std::string amount;
  int bells = 0;
  bool emptyLine = false;

  // The texts as printed, each whole.
  std::vector<std::string> texts() const;
};

// "Up", "Down" or "Neutral" for a current and a previous average.
std::string_view trendText(float current, float previous);

// The text of a dollar amount: "$" and the value with exactly two decimals.
std::string dollarText(float value);

// Applies the recommendation rules; the first rule that holds decides.
Recommendation recommend(const RecommendationInput& input);

}  // namespace blv
