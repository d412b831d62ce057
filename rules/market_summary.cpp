// The advance/decline line and the market-summary rules.
//
// The line in record 1 is cumulative: slot 1 is last week's value, slot 16
// the oldest kept, and each week adds advancing minus declining stocks. Its
// averages are cut down to whole numbers, not rounded to cents.
//
// The index rules are tried top to bottom; every rule but R2 ends the
// verdict, and R2's conditions contain R3's, so R2 always brings R3's line
// too. No rule narrows R1 further (say, by last week's averages): behind R1
// it could never apply, since R1 already takes every case it would.
#include "rules/market_summary.h"

#include "core/numeric.h"

namespace blv {

namespace {

constexpr int AVERAGE_WEEKS = 15;
using enum MarketCondition;

constexpr std::string_view UP = "UP";
constexpr std::string_view DOWN = "DOWN";

}  // namespace

std::string_view marketConditionText(MarketCondition condition) {
  switch (condition) {
    case BULL:
      return "Bull";
    case BEAR:
      return "Bear";
    case UNCERTAIN:
      break;
  }
  return "Uncertain";
}

AdvanceDecline advanceDecline(const PriceSlots& line, std::int16_t advancingCount,
                              std::int16_t decliningCount) {
  int difference = int{advancingCount} - int{decliningCount};
  return advanceDeclineFor(
      line, toSingleOrNewOverflow(static_cast<double>(difference) + line[1], {line[1]}));
}

AdvanceDecline advanceDeclineFor(const PriceSlots& line, float newValue) {
  AdvanceDecline result;
  result.newValue = newValue;
  float sum = 0;
  for (int slot = 1; slot <= AVERAGE_WEEKS; ++slot)
    sum = toSingleOrNewOverflow(static_cast<double>(line[slot]) + sum, {line[slot], sum});
  result.prevAverage =
      toSingleOrNewOverflow(cutDown(static_cast<double>(sum) / AVERAGE_WEEKS), {sum});
  double currentSum = static_cast<double>(sum) - line[AVERAGE_WEEKS] + result.newValue;
  result.currAverage = toSingleOrNewOverflow(cutDown(currentSum / AVERAGE_WEEKS),
                                             {sum, line[AVERAGE_WEEKS], result.newValue});
  result.broadTrend = result.currAverage >= result.prevAverage ? UP : DOWN;
  return result;
}

void rollAdvanceDecline(PriceSlots& line, float newValue) {
  for (int slot = LINE_SLOTS; slot >= 2; --slot) line[slot] = line[slot - 1];
  line[1] = newValue;
}

MarketVerdict marketVerdict(const MovingAverages& a, std::string_view broadTrend,
                            MarketCondition marketCondition) {
  MarketVerdict verdict;
  verdict.marketCondition = marketCondition;
  auto apply = [&](MarketRule rule, std::string_view line, MarketCondition condition) {
    verdict.rules.push_back(rule);
    verdict.lines.push_back(line);
    verdict.marketCondition = condition;
  };
  bool up = broadTrend == UP;
  bool down = broadTrend == DOWN;

  if (a.curr15 >= a.curr40 && a.curr5 >= a.curr40 && up && marketCondition == BULL) {
    apply(MarketRule::R1, "BULL Market---Stay invested", BULL);
    return verdict;
  }
  if (a.curr5 >= a.curr40 && a.curr5 >= a.prev5 && up)
    apply(MarketRule::R2, "Consider Buying--Early BULL or BEAR Rally", UNCERTAIN);
  if (a.curr5 >= a.prev5 && up) {
    apply(MarketRule::R3, "Consider Buying Strongest Stocks--5 Week Market Upturn", UNCERTAIN);
  } else if (a.curr15 < a.curr40 && up) {
    apply(MarketRule::R4, "UNCERTAIN Market----Avoid New Purchases", UNCERTAIN);
  } else if (a.curr15 >= a.curr40 && down) {
    apply(MarketRule::R5, "UNCERTAIN Market----Avoid New Purchases", UNCERTAIN);
  } else if (a.curr15 < a.curr40 && a.curr5 < a.curr40 && down) {
    apply(MarketRule::R6, "BEAR Market----Avoid New Purchases", BEAR);
  } else {
    apply(MarketRule::NONE, "None of the Market Summary Criteria Met", UNCERTAIN);
    verdict.lines.push_back("Market Apparently Uncertain");
  }
  return verdict;
}

}  // namespace blv
