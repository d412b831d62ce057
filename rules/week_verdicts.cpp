// Reading this week's verdicts back from the rolled records.
//
// Undoing the roll: the run formed its averages from slots 1..40 before the
// roll and the week's value; after it those slots are 2..41 and the value is
// slot 1. Forming the averages again and rolling once more gives back the
// stored slots exactly (the dropped slot 41 takes no part in any average),
// and the range and P/E come from that rolled history, as in the run. Record
// 1 keeps its line in slots 1..16: the run's slots 1..15 are now 2..16.
#include "rules/week_verdicts.h"

#include <algorithm>

#include "core/number_text.h"

namespace blv {

namespace {

StockRecord recordAt(const std::vector<StockRecord>& records, std::size_t index) {
  if (index < records.size()) return records[index];
  // A record beyond the end reads as zero bytes.
  StockRecord zero;
  zero.name.assign(NAME_WIDTH, '\0');
  zero.lineOfBusiness.assign(LINE_OF_BUSINESS_WIDTH, '\0');
  return zero;
}

}  // namespace

Action actionOf(int rule, bool owned) {
  switch (rule) {
    case 1:
    case 2:
    case 11:
      return Action::SELL;
    case 3:
    case 4:
      return owned ? Action::SELL : Action::AVOID;
    case 5:
      return Action::BUY;
    case 6:
    case 7:
    case 15:
      return Action::WATCH;
    case 8:
    case 9:
    case 13:
      return Action::HOLD;
    default:
      return Action::AVOID;
  }
}

const char* actionName(Action action) {
  switch (action) {
    case Action::SELL:
      return "sell";
    case Action::BUY:
      return "buy";
    case Action::WATCH:
      return "watch";
    case Action::HOLD:
      return "hold";
    case Action::AVOID:
      break;
  }
  return "avoid";
}

MovingAverages averagesOfRolled(const PriceSlots& rolled) {
  PriceSlots before;
  for (int slot = 1; slot < PRICE_SLOTS; ++slot) before[slot] = rolled[slot + 1];
  return computeAveragesAndRoll(before, rolled[1]);
}

MarketState marketStateOf(const std::vector<StockRecord>& records) {
  MarketState market;
  const PriceSlots& line = recordAt(records, 0).prices;
  PriceSlots lineBefore;
  for (int slot = 1; slot < LINE_SLOTS; ++slot) lineBefore[slot] = line[slot + 1];
  market.advanceDecline = advanceDeclineFor(lineBefore, line[1]);
  market.broadTrend = market.advanceDecline.broadTrend;

  market.marketCondition = MarketCondition::BULL;
  for (std::int16_t n = DOW_RECORD; n <= SP500_RECORD; ++n) {
    IndexVerdict index;
    index.recordNumber = n;
    index.record = recordAt(records, static_cast<std::size_t>(n - 1));
    index.averages = averagesOfRolled(index.record.prices);
    index.verdict = marketVerdict(index.averages, market.broadTrend, market.marketCondition);
    market.marketCondition = index.verdict.marketCondition;
    index.range =
        rangeAndEarnings(index.record.prices, index.record.prices[1], index.record.earnings);
    market.indexes.push_back(std::move(index));
  }
  return market;
}

StockSignal stockSignal(std::int16_t n, const StockRecord& record, MarketCondition condition) {
  StockSignal stock;
  stock.recordNumber = n;
  const PriceSlots& prices = record.prices;
  stock.price = prices[1];
  stock.priceText = singleText(stock.price);
  stock.averages = averagesOfRolled(prices);
  const RangeFigures range = rangeFigures(prices, stock.price, record.earnings);
  stock.owned = record.purchasePrice != 0;
  stock.recommendation = recommend({stock.averages, condition, record.purchasePrice, range.high40,
                                    numberFromText(stock.priceText)});
  stock.action = actionOf(stock.recommendation.rule, stock.owned);
  return stock;
}

WeekVerdicts weekVerdicts(const std::vector<StockRecord>& records) {
  WeekVerdicts week;
  week.market = marketStateOf(records);
  for (std::size_t i = FIRST_STOCK_RECORD - 1; i < records.size(); ++i) {
    const StockRecord& record = records[i];
    StockSignal signal =
        stockSignal(static_cast<std::int16_t>(i + 1), record, week.market.marketCondition);
    StockVerdict stock;
    stock.recordNumber = signal.recordNumber;
    stock.record = record;
    stock.price = signal.price;
    stock.priceText = std::move(signal.priceText);
    stock.averages = signal.averages;
    stock.range = rangeAndEarnings(record.prices, stock.price, record.earnings);
    stock.recommendation = std::move(signal.recommendation);
    stock.owned = signal.owned;
    stock.action = signal.action;
    week.stocks.push_back(std::move(stock));
  }
  return week;
}

std::vector<StockVerdict> byAction(const std::vector<StockVerdict>& stocks) {
  std::vector<StockVerdict> sorted = stocks;
  std::stable_sort(sorted.begin(), sorted.end(), [](const StockVerdict& a, const StockVerdict& b) {
    return static_cast<int>(a.action) < static_cast<int>(b.action);
  });
  return sorted;
}

}  // namespace blv
