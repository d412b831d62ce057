// The replay of the weekly advice over years of weeks, and what following
// it would have done.
//
// The replay holds every record as the weekly run holds it in MARKET.DAT:
// the advance/decline line in record 1's slots 1 to 16, each index's and
// each stock's 41 weekly values, rolled one week at a time by the run's own
// computeAveragesAndRoll, never formed again from the start. For every week
// from the first with 40 earlier weeks of market and stock data the market
// condition and each stock's rule come from the run's own modules (market
// summary, recommendation, stock summary, week verdicts), with the purchase
// price that the replay's own trades set: a stock not owned is bought at the
// close of a week whose action is buy, and from then on holds that close
// (the single) as its purchase price; an owned stock is sold at the close of
// a week whose action is sell.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/backtest_input.h"
#include "rules/week_verdicts.h"

namespace blv {

// The market condition of every week of the market; none is formed for the
// first 40 weeks, which have too few earlier weeks and are never replayed.
struct MarketConditions {
  std::chrono::sys_days firstMonday;
  std::vector<MarketCondition> conditions;
};

// The weeks replayed: from the first week with 40 earlier ones, at the
// earliest the week of `from`, to the week of `to` at the latest.
struct ReplaySpan {
  std::optional<std::chrono::sys_days> from;
  std::optional<std::chrono::sys_days> to;
};

// One stock's verdicts, week by week.
struct StockReplay {
  std::string name;
  std::chrono::sys_days firstMonday;  // of the first week replayed
  std::vector<float> closes;          // the weekly values, as stored
  std::vector<std::uint8_t> rules;    // 1 to 15
  std::vector<std::uint8_t> owned;    // 1: held when the rules were asked
};

// Whether week k of a replay bought or sold.
bool boughtIn(const StockReplay& stock, std::size_t k);
bool soldIn(const StockReplay& stock, std::size_t k);

// The market condition of each week, as the weekly run forms it from the
// line and the two indexes. Raises RuntimeError 6 where the run would.
MarketConditions marketConditions(const MarketWeeks& market);

// The replay of one stock; nothing when no week of it lies in the span with
// 40 earlier weeks of market and stock data. Raises RuntimeError 6 where the
// run would.
std::optional<StockReplay> replayStock(const StockCloses& stock, const MarketConditions& market,
                                       const ReplaySpan& span);

// What following the advice did, for one stock or for all together.
struct Performance {
  int weeks = 0;
  int trades = 0;          // a position open at the end counts, closed at the last close
  int wins = 0;            // trades that sold above what they bought at, costs paid
  double advice = 0;       // return of following the advice
  double buyAndHold = 0;   // return of buying at the first week's close and holding
  double maxDrawdown = 0;  // the largest fall of the advice's value from a high, a fraction
  int weeksOwned = 0;
  double exposure = 0;  // the share of weeks owned
  // The value of 1 invested at the first week's close, after each week: by
  // following the advice, and by holding (as sold at that week's close).
  std::vector<double> adviceValue;
  std::vector<double> holdingValue;
};

// The later price changes after one rule's decisions.
inline constexpr std::array<int, 3> HORIZONS{4, 13, 26};
struct RuleFigures {
  int rule = 0;
  long decisions = 0;
  // For each horizon: the mean and median of close(k + h) / close(k) - 1
  // over the decisions whose stock was replayed h weeks further; nothing
  // when there are none.
  std::array<std::optional<double>, HORIZONS.size()> mean{};
  std::array<std::optional<double>, HORIZONS.size()> median{};
};

struct BacktestFigures {
  std::vector<Performance> stocks;  // in the order of the replays
  // All stocks with equal weights: 1 in each at its first week; a stock
  // counts as cash before its first week and after its last. Its weeks run
  // from the first week of any stock to the last.
  Performance all;
  std::chrono::sys_days firstMonday;  // of all's first week
  std::array<RuleFigures, 15> rules{};
};

// A fraction as the figures are written: at most six decimals, trailing
// zeros dropped ("0.125", "-0.5", "0"); "" for nothing.
std::string fractionText(std::optional<double> value);

// The same as a percentage with one decimal ("12.5%"); "-" for nothing.
std::string percentText(std::optional<double> value);

// The share of trades that were won; nothing without trades.
std::optional<double> winRate(const Performance& p);

// The week a Monday begins, as the date that ends it: its Friday, the last
// trading day (YYYY-MM-DD).
std::string weekEnding(std::chrono::sys_days monday);

// The figures of the replays, with a cost of `cost` (a fraction) of the
// amount paid on every buy and of the amount taken on every sell.
BacktestFigures backtestFigures(const std::vector<StockReplay>& stocks, double cost);

}  // namespace blv
