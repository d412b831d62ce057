// The replay and its figures.
//
// Each record is one PriceSlots rolled once a week, from the first week of
// its data: the market's three records from the market file's first week
// (zero before it, as a new MARKET.DAT holds), a stock's from its own first
// week. A week's work is that of the weekly run for the record: the averages
// of slots 1 to 40 and the week's value, the roll, the 40-week high of the
// rolled slots, the recommendation. So a replay costs the same per stock and
// week however long it runs.
//
// The values of following the advice are formed in double from the stored
// singles: all the cash goes into the stock at a buy and comes out at a
// sell, so the value after the last week is the product of the trades'
// ratios.
#include "cli/backtest_replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/iso_date.h"
#include "rules/market_summary.h"
#include "rules/moving_averages.h"
#include "rules/recommendation.h"
#include "rules/stock_summary.h"

namespace blv {

namespace {

namespace chr = std::chrono;

constexpr chr::days WEEK{7};
// Weeks of history the averages need before a week can be judged.
constexpr long EARLIER_WEEKS = 40;

long weeksBetween(chr::sys_days from, chr::sys_days to) {
  return (to - from) / WEEK;
}

// The largest fall of a value from its high so far, from a start at 1.
double maxDrawdownOf(const std::vector<double>& values) {
  double high = 1;
  double deepest = 0;
  for (double value : values) {
    high = std::max(high, value);
    if (high > 0) deepest = std::max(deepest, 1 - value / high);
  }
  return deepest;
}

double medianOf(std::vector<double>& values) {
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle),
                   values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  const double lower =
      *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2;
}

Performance performanceOf(const StockReplay& stock, double cost) {
  Performance p;
  const std::size_t weeks = stock.closes.size();
  p.weeks = static_cast<int>(weeks);
  p.adviceValue.resize(weeks);
  p.holdingValue.resize(weeks);
  const double buyFactor = 1 + cost;
  const double sellFactor = 1 - cost;
  const double first = stock.closes.front();
  double cash = 1;
  double shares = 0;
  double paid = 0;  // the price of the open position
  for (std::size_t k = 0; k < weeks; ++k) {
    const double close = stock.closes[k];
    p.weeksOwned += stock.owned[k];
    if (boughtIn(stock, k)) {
      shares = cash / (close * buyFactor);
      cash = 0;
      paid = close;
    } else if (soldIn(stock, k)) {
      cash = shares * close * sellFactor;
      shares = 0;
      ++p.trades;
      if (close * sellFactor > paid * buyFactor) ++p.wins;
    }
    p.adviceValue[k] = cash + shares * close * sellFactor;
    p.holdingValue[k] = close * sellFactor / (first * buyFactor);
  }
  if (shares > 0) {
    ++p.trades;
    if (stock.closes.back() * sellFactor > paid * buyFactor) ++p.wins;
  }
  p.advice = p.adviceValue.back() - 1;
  p.buyAndHold = p.holdingValue.back() - 1;
  p.maxDrawdown = maxDrawdownOf(p.adviceValue);
  p.exposure = static_cast<double>(p.weeksOwned) / static_cast<double>(weeks);
  return p;
}

}  // namespace

std::string fractionText(std::optional<double> value) {
  if (!value) return "";
  if (!std::isfinite(*value)) return std::isnan(*value) ? "nan" : *value < 0 ? "-inf" : "inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", *value);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}

std::string percentText(std::optional<double> value) {
  if (!value) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f%%", *value * 100);
  return std::string(text) == "-0.0%" ? "0.0%" : text;
}

std::optional<double> winRate(const Performance& p) {
  if (p.trades == 0) return std::nullopt;
  return static_cast<double>(p.wins) / p.trades;
}

std::string weekEnding(chr::sys_days monday) {
  return isoText(monday + chr::days{4});
}

bool boughtIn(const StockReplay& stock, std::size_t k) {
  return stock.owned[k] == 0 && actionOf(stock.rules[k], false) == Action::BUY;
}

bool soldIn(const StockReplay& stock, std::size_t k) {
  return stock.owned[k] != 0 && actionOf(stock.rules[k], true) == Action::SELL;
}

MarketConditions marketConditions(const MarketWeeks& market) {
  MarketConditions result;
  result.firstMonday = market.firstMonday;
  result.conditions.resize(market.weeks.size());
  PriceSlots line;
  PriceSlots dow;
  PriceSlots sp500;
  for (std::size_t k = 0; k < market.weeks.size(); ++k) {
    const MarketWeek& week = market.weeks[k];
    const AdvanceDecline advanceDeclineLine = advanceDecline(line, week.advancing, week.declining);
    rollAdvanceDecline(line, advanceDeclineLine.newValue);
    const MovingAverages dowAverages = computeAveragesAndRoll(dow, week.dow);
    const MovingAverages sp500Averages = computeAveragesAndRoll(sp500, week.sp500);
    if (static_cast<long>(k) < EARLIER_WEEKS) continue;
    // Each run starts from a Bull market and passes the condition from the
    // Dow's verdict to the S&P 500's.
    const std::string& trend = advanceDeclineLine.broadTrend;
    const MarketVerdict byDow = marketVerdict(dowAverages, trend, MarketCondition::BULL);
    result.conditions[k] =
        marketVerdict(sp500Averages, trend, byDow.marketCondition).marketCondition;
  }
  return result;
}

std::optional<StockReplay> replayStock(const StockCloses& stock, const MarketConditions& market,
                                       const ReplaySpan& span) {
  // Stock week i is market week i + shift.
  const long shift = weeksBetween(market.firstMonday, stock.firstMonday);
  long first = std::max(EARLIER_WEEKS, EARLIER_WEEKS - shift);
  long last = std::min(static_cast<long>(stock.closes.size()),
                       static_cast<long>(market.conditions.size()) - shift) -
              1;
  if (span.from) first = std::max(first, weeksBetween(stock.firstMonday, mondayOf(*span.from)));
  if (span.to) last = std::min(last, weeksBetween(stock.firstMonday, mondayOf(*span.to)));
  if (first > last) return std::nullopt;

  StockReplay replay;
  replay.name = stock.name;
  replay.firstMonday = stock.firstMonday + WEEK * first;
  const auto weeks = static_cast<std::size_t>(last - first + 1);
  replay.closes.reserve(weeks);
  replay.rules.reserve(weeks);
  replay.owned.reserve(weeks);
  PriceSlots record;
  float purchasePrice = 0;
  for (long i = 0; i <= last; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const float value = stock.closes[at];
    const MovingAverages averages = computeAveragesAndRoll(record, value);
    if (i < first) continue;
    const float high40 = rangeFigures(record, value, 0).high40;
    const MarketCondition condition = market.conditions[static_cast<std::size_t>(i + shift)];
    const int rule = recommend({averages, condition, purchasePrice, high40, stock.typed[at]}).rule;
    const bool owned = purchasePrice != 0;
    replay.closes.push_back(value);
    replay.rules.push_back(static_cast<std::uint8_t>(rule));
    replay.owned.push_back(owned ? 1 : 0);
    const Action action = actionOf(rule, owned);
    if (!owned && action == Action::BUY) purchasePrice = value;
    if (owned && action == Action::SELL) purchasePrice = 0;
  }
  return replay;
}

BacktestFigures backtestFigures(const std::vector<StockReplay>& stocks, double cost) {
  BacktestFigures figures;
  for (int rule = 1; rule <= 15; ++rule)
    figures.rules[static_cast<std::size_t>(rule - 1)].rule = rule;
  if (stocks.empty()) return figures;

  chr::sys_days begin = stocks.front().firstMonday;
  chr::sys_days end = begin;
  for (const StockReplay& stock : stocks) {
    begin = std::min(begin, stock.firstMonday);
    end = std::max(end, stock.firstMonday + WEEK * static_cast<int>(stock.closes.size()));
  }
  figures.firstMonday = begin;
  const auto allWeeks = static_cast<std::size_t>(weeksBetween(begin, end));
  Performance& all = figures.all;
  all.weeks = static_cast<int>(allWeeks);
  all.adviceValue.assign(allWeeks, 0);
  all.holdingValue.assign(allWeeks, 0);
  long stockWeeks = 0;

  std::array<std::array<std::vector<double>, HORIZONS.size()>, 15> changes;
  for (const StockReplay& stock : stocks) {
    Performance p = performanceOf(stock, cost);
    all.trades += p.trades;
    all.wins += p.wins;
    all.weeksOwned += p.weeksOwned;
    stockWeeks += p.weeks;
    const auto start = static_cast<std::size_t>(weeksBetween(begin, stock.firstMonday));
    const std::size_t weeks = stock.closes.size();
    for (std::size_t j = 0; j < allWeeks; ++j) {
      const std::size_t k = j < start ? 0 : std::min(j - start, weeks - 1);
      all.adviceValue[j] += j < start ? 1 : p.adviceValue[k];
      all.holdingValue[j] += j < start ? 1 : p.holdingValue[k];
    }
    for (std::size_t k = 0; k < weeks; ++k) {
      const auto r = static_cast<std::size_t>(stock.rules[k] - 1);
      ++figures.rules[r].decisions;
      for (std::size_t h = 0; h < HORIZONS.size(); ++h) {
        const std::size_t later = k + static_cast<std::size_t>(HORIZONS[h]);
        if (later < weeks)
          changes[r][h].push_back(static_cast<double>(stock.closes[later]) / stock.closes[k] - 1);
      }
    }
    figures.stocks.push_back(std::move(p));
  }
  const auto count = static_cast<double>(stocks.size());
  for (std::size_t j = 0; j < allWeeks; ++j) {
    all.adviceValue[j] /= count;
    all.holdingValue[j] /= count;
  }
  all.advice = all.adviceValue.back() - 1;
  all.buyAndHold = all.holdingValue.back() - 1;
  all.maxDrawdown = maxDrawdownOf(all.adviceValue);
  all.exposure = static_cast<double>(all.weeksOwned) / static_cast<double>(stockWeeks);

  for (std::size_t r = 0; r < 15; ++r) {
    for (std::size_t h = 0; h < HORIZONS.size(); ++h) {
      std::vector<double>& values = changes[r][h];
      if (values.empty()) continue;
      double sum = 0;
      for (double v : values) sum += v;
      figures.rules[r].mean[h] = sum / static_cast<double>(values.size());
      figures.rules[r].median[h] = medianOf(values);
    }
  }
  return figures;
}

}  // namespace blv
