// The recommendation for one stock: its trend summary line and the one rule
// of fifteen that decides.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/moving_averages.h"

namespace blv {

// What the recommendation is made from, all for the stock in hand.
struct RecommendationInput {
  MovingAverages averages;
  std::string_view marketCondition;  // "Bull", "Uncertain" or "Bear"
  float purchasePrice = 0;           // 0: not owned
  float high40 = 0;                  // highest of this week and the 39 before
  std::string_view priceText;        // the price as typed this week
};

// What is printed: the items of the trend summary line one after the other
// (each under the fit rule, the last one ending the line), then the texts the
// same way, then `bells` bells, then an empty line when emptyLine is true.
struct Recommendation {
  int rule = 0;  // 1 to 15
  std::vector<std::string> trendItems;
  std::vector<std::string> texts;
  int bells = 0;
  bool emptyLine = false;
};

// "Up", "Down" or "Neutral" for a current and a previous average.
std::string_view trendText(float current, float previous);

// The text of a dollar amount: "$" and the value with exactly two decimals.
std::string dollarText(float value);

// Applies the recommendation rules; the first rule that holds decides.
Recommendation recommend(const RecommendationInput& input);

}  // namespace blv
