// The recommendation rules.
//
// The rules are tried in their order and the first that holds decides.
// Rules 3 and 4 take every stock whose current 15-week average is at or below
// its 40-week one, so from rule 5 on that average is above it, and for each
// market condition rules 5 to 14 cover every remaining case; rule 15 is
// reached only with a market condition outside the three, or with averages
// that compare with nothing (NaN from a damaged file). No rule or text
// exists for a case that rules 3, 4, 7 or 8 already take (every stock at or
// below its 40-week average, every other Bull stock): placed behind them it
// could never be printed.
//
// The drop tests compare the price typed, read at double precision, with
// the purchase price or the 40-week high times the single 0.9 (0.899999976),
// the product formed in double: a stock bought at 10.00 and typed at 9.00 has
// not dropped 10%. All other comparisons are between the stored singles.
#include "rules/recommendation.h"

#include <cmath>
#include <cstdio>

#include "core/number_text.h"

namespace blv {

namespace {

constexpr float DROP_FACTOR = 0.9f;

std::array<std::string_view, 9> trendSummary(const MovingAverages& a) {
  return {"     ",
          "Trend Summary--> 5 Wk ->",
          trendText(a.curr5, a.prev5),
          "  ",
          "15 Wk ->",
          trendText(a.curr15, a.prev15),
          "  ",
          "40 Wk ->",
          trendText(a.curr40, a.prev40)};
}

bool droppedTenPercent(double typedPrice, float reference) {
  return typedPrice <= static_cast<double>(reference) * static_cast<double>(DROP_FACTOR);
}

}  // namespace

std::string_view trendText(float current, float previous) {
  if (current == previous) return "Neutral";
  if (current > previous) return "Up";
  return "Down";
}

std::string dollarText(float value) {
  // A damaged history can give a NaN or an infinity: shown by its number
  // text, never as "nan" or "inf".
  // Written into one buffer: no string sums, which GCC 12 warns about
  // falsely (-Wrestrict) in optimised builds.
  char buffer[64];
  buffer[0] = '$';
  if (!std::isfinite(value)) {
    const std::string text = numberText(value);
    const std::string_view shown = std::string_view(text).substr(text[0] == ' ' ? 1 : 0);
    shown.copy(buffer + 1, shown.size());
    return std::string(buffer, shown.size() + 1);
  }
  int length = std::snprintf(buffer + 1, sizeof buffer - 1, "%.2f", static_cast<double>(value));
  return std::string(buffer, static_cast<std::size_t>(length) + 1);
}

std::vector<std::string> Recommendation::texts() const {
  std::vector<std::string> all(textParts.begin(),
                               textParts.begin() + static_cast<std::ptrdiff_t>(textCount));
  if (!all.empty()) all.back() += amount;
  return all;
}

Recommendation recommend(const RecommendationInput& in) {
  const MovingAverages& a = in.averages;
  Recommendation r;
  r.trendItems = trendSummary(a);
  const bool owned = in.purchasePrice != 0;
  const double typedPrice = in.typedPrice;
  const bool bull = in.marketCondition == MarketCondition::BULL;
  const bool uncertain = in.marketCondition == MarketCondition::UNCERTAIN;
  const bool bear = in.marketCondition == MarketCondition::BEAR;

  auto decide = [&](int rule, std::string_view first, std::string_view second, int bells,
                    bool emptyLine) {
    r.rule = rule;
    r.textParts = {first, second};
    r.textCount = second.empty() ? 1 : 2;
    r.bells = bells;
    r.emptyLine = emptyLine;
    return r;
  };
  constexpr std::string_view SELL_NOW = "Consider Selling Stock Immediately.";

  if (owned && droppedTenPercent(typedPrice, in.purchasePrice))
    return decide(1,
                  "Own This Stock and Current Price has Dropped at least 10% from Purchased "
                  "Price ",
                  SELL_NOW, 1, true);
  if (owned && droppedTenPercent(typedPrice, in.high40))
    return decide(2,
                  "Own This Stock and Current Price has Dropped at least 10% from Highest Price.",
                  SELL_NOW, 1, true);
  if (a.curr15 <= a.curr40 && a.prev15 >= a.prev40)
    return decide(3,
                  owned ? "Sell Immediately...15 Week Avg. just dropped Below 40 Week Avg."
                        : "Avoid this Stock...15 Week Avg. just dropped Below 40 Week Avg.",
                  {}, 1, true);
  if (a.curr15 <= a.curr40 && a.prev15 <= a.prev40)
    return decide(4,
                  owned ? "Sell Immediately...15 Week Avg. is still Below 40 Week Avg."
                        : "Avoid this Stock...15 Week Avg. is still Below 40 Week Avg.",
                  {}, 0, true);
  if (bull && !owned && a.curr15 > a.curr40 && a.prev15 <= a.prev40)
    return decide(5, "Buy Stock...15 Week Avg. just penetrated 40 Week Avg.", {}, 1, true);
  if (bull && owned && a.curr5 < a.curr15 && a.prev5 >= a.prev15)
    return decide(6, "Watch Your Stock...5 Week Avg. just dropped below 15 Week Avg.", {}, 1, true);
  if (bull && !owned && a.curr15 >= a.curr40)
    return decide(7, "Stock Continues as a Candidate for Purchase.", {}, 0, true);
  if (bull && owned && a.curr15 >= a.curr40)
    return decide(8, "Continue Holding Stock...Performance continues to be satisfactory", {}, 0,
                  true);
  if (uncertain && owned && a.curr15 > a.curr40)
    return decide(
        9, "Continue Holding Stock as Performance is Satisfactory. However, Market Uncertain", {},
        0, true);
  if (uncertain && !owned && a.curr15 > a.curr40)
    return decide(10, "Stocks Performance is Satisfactory...However, Market is Uncertain so Avoid",
                  {}, 0, true);
  if (bear && owned && a.curr5 <= a.curr15) {
    r.amount = dollarText(a.curr40);
    return decide(11, "Sell Stock Immediately before price drops below ", {}, 1, true);
  }
  if (bear && !owned && a.curr5 <= a.curr15)
    return decide(12, "Avoid Stock...Performance is Unsatisfactory.", {}, 0, true);
  if (bear && owned && a.curr5 > a.curr15)
    return decide(13,
                  "Continue Holding Stock as Performance is Satisfactory. However, Bear Market.",
                  {}, 0, true);
  if (bear && !owned && a.curr5 > a.curr15)
    return decide(14, "Avoid Stock...Performance is Satisfactory, but Bear Market.", {}, 0, true);
  return decide(15, "No Recommendation- Investigate Reason", {}, 2, false);
}

}  // namespace blv
