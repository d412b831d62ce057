#include "rules/week_verdicts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/weekly_analysis.h"
#include "core/number_text.h"
#include "program/console.h"
#include "program/display.h"
#include "program/error_trap.h"
#include "tests/support/bytes.h"
#include "tests/support/recording_device.h"
#include "tests/support/records.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

namespace fs = std::filesystem;

using Market = MarketCondition;

// A market whose run ends in the given condition: rising indexes and a
// rising line (bull), falling indexes and line (bear), rising indexes and a
// falling line (uncertain). The keys are the week's four figures.
struct MarketSetup {
  std::vector<StockRecord> records;
  std::string keys;
  MarketCondition condition;
};

MarketSetup marketFor(Market market) {
  bool rising = market != Market::BEAR;
  bool lineUp = market == Market::BULL;
  std::vector<float> line = trend(100, 0, 16);
  MarketSetup setup;
  setup.records.push_back(makeRecord("ADVANCE/DECLINE", 0, 0, line));
  float step = rising ? -5.0f : 5.0f;
  setup.records.push_back(makeRecord("DOW JONES", 0, 0, trend(3000, step)));
  setup.records.push_back(makeRecord("S&P 500", 0, 0, trend(400, step / 10)));
  const char* figures = lineUp ? "500\r200\r" : "200\r500\r";
  setup.keys = std::string(figures) + (rising ? "3010\r401.5\r" : "2990\r398.5\r");
  setup.condition = market;
  return setup;
}

// Adds random stocks and the entries typed for them: owned or not, bought
// near this week's price, with and without earnings, histories rising,
// falling or turning, prices typed in several forms, some after a split.
void addStocks(MarketSetup& setup, std::mt19937& random, int count) {
  std::uniform_real_distribution<float> unit(0, 1);
  for (int k = 0; k < count; ++k) {
    float base = 5 + 195 * unit(random);
    float slope = (unit(random) - 0.5f) * base / 40;
    int turn = static_cast<int>(unit(random) * 41);
    std::vector<float> history;
    for (int i = 0; i < PRICE_SLOTS; ++i) {
      float age = static_cast<float>(i < turn ? i : 2 * turn - i);
      float noise = (unit(random) - 0.5f) * base / 50;
      history.push_back(roundToCents(base + slope * age + noise));
    }
    float owned = unit(random) < 0.5f ? 0 : roundToCents(base * (0.8f + 0.4f * unit(random)));
    float earnings = unit(random) < 0.3f ? 0 : roundToCents(base / (5 + 20 * unit(random)));
    setup.records.push_back(makeRecord("STOCK " + std::to_string(k), owned, earnings, history));

    char price[32];
    double typed = base * (0.85 + 0.3 * unit(random));
    int form = static_cast<int>(unit(random) * 4);
    if (k % 5 == 0) {
      // Bought at a multiple of ten cents, typed at exactly 90% of it: the
      // drop test's line, where the typed value and its single part.
      long dimes = std::lround(base * 10);
      owned = static_cast<float>(dimes) / 10;
      setup.records.back().purchasePrice = owned;
      typed = static_cast<double>(dimes * 9) / 100;
      form = 0;
    }
    if (form == 0) std::snprintf(price, sizeof price, "%.2f", typed);
    if (form == 1) std::snprintf(price, sizeof price, " %.1f", typed);
    if (form == 2) std::snprintf(price, sizeof price, "%.0f", typed);
    if (form == 3) std::snprintf(price, sizeof price, "%.3f", typed);
    if (unit(random) < 0.15f)
      setup.keys += std::string(unit(random) < 0.5f ? "SPLIT\r2\r" : "split\r3\r");
    setup.keys += std::string(price) + "\r";
  }
}

std::string withoutLineBreaks(std::string text) {
  std::erase(text, '\n');
  return text;
}

template <class Items>
std::string joined(const Items& items) {
  std::string all;
  for (std::string_view item : items) all += item;
  return all;
}

std::string averagesText(const MovingAverages& a) {
  auto n = [](float v) { return numberText(v) + " "; };
  return "Prev 5 Wk=" + n(a.prev5) + "  Prev 15 Wk=" + n(a.prev15) + "  Prev 40 Wk=" + n(a.prev40) +
         "     Curr 5 Wk=" + n(a.curr5) + "  Curr 15 Wk=" + n(a.curr15) +
         "  Curr 40 Wk=" + n(a.curr40);
}

std::string rangeText(const RangeAndEarnings& range, float earnings) {
  std::string text = "Price to 40 Wk low= " + firstThree(range.lowText) +
                     "%   Price to 40 Wk high= " + firstThree(range.highText) + "%   P/E= ";
  return text + (earnings == 0 ? "No Earnings" : firstThree(range.peText));
}

class WeekVerdictsAfterRuns : public ::testing::TestWithParam<Market> {};

TEST_P(WeekVerdictsAfterRuns, EveryVerdictIsWhatTheRunShowed) {
  MarketSetup setup = marketFor(GetParam());
  std::mt19937 random(20261223u + static_cast<unsigned>(GetParam()));
  addStocks(setup, random, 60);
  // The four figures, the key after the market summaries, then the stocks.
  std::size_t figuresEnd = 0;
  for (int i = 0; i < 4; ++i) figuresEnd = setup.keys.find('\r', figuresEnd) + 1;
  std::string keys = "N" + setup.keys.substr(0, figuresEnd) + " " + setup.keys.substr(figuresEnd);

  WorkFolder work("blvverdicts");
  writeFile("MARKET.DAT", marketBytes(setup.records));
  RecordingDevice device;
  device.setRedirected(true);
  device.type(keys);
  Console console(device);
  ErrorTrap trap(console, "BLVANALY");
  Display display(console);
  MarketFile file;
  WeeklyAnalysis analysis(console, trap, file, display);
  ASSERT_EQ(runProgram(console, trap, [&] { analysis.runWeeklyAnalysis(); }), 0);
  ASSERT_EQ(device.keysLeft(), 0u);

  const std::vector<StockRecord> after = readAllRecords(file);

  WeekVerdicts week = weekVerdicts(after);
  const std::string shown = withoutLineBreaks(device.transcript);
  EXPECT_EQ(week.market.marketCondition, setup.condition);
  EXPECT_NE(shown.find("Broad Market Trend-->" + week.market.broadTrend), std::string::npos);
  for (const IndexVerdict& index : week.market.indexes) {
    std::string verdict = index.record.name + "-->";
    for (std::string_view line : index.verdict.lines) verdict += line;
    EXPECT_NE(shown.find(verdict), std::string::npos) << verdict;
    EXPECT_NE(shown.find(averagesText(index.averages)), std::string::npos);
  }

  // Each stock's part of the transcript runs from its price prompt to the next.
  const std::string prompt = "Enter this weeks closing price <XX.XX> ";
  std::vector<std::size_t> starts;
  for (auto at = shown.find(prompt); at != std::string::npos; at = shown.find(prompt, at + 1))
    starts.push_back(at);
  ASSERT_EQ(starts.size(), week.stocks.size());
  std::vector<int> rulesSeen(16, 0);
  for (std::size_t i = 0; i < week.stocks.size(); ++i) {
    const StockVerdict& stock = week.stocks[i];
    SCOPED_TRACE("record " + std::to_string(stock.recordNumber));
    std::size_t end = i + 1 < starts.size() ? starts[i + 1] : shown.size();
    std::string part = shown.substr(starts[i], end - starts[i]);
    const Recommendation& r = stock.recommendation;
    EXPECT_NE(part.find(rangeText(stock.range, stock.record.earnings)), std::string::npos) << part;
    EXPECT_NE(part.find(averagesText(stock.averages)), std::string::npos) << part;
    EXPECT_NE(part.find(joined(r.trendItems) + joined(r.texts())), std::string::npos) << part;
    ++rulesSeen[static_cast<std::size_t>(r.rule)];
  }
  int distinctRules = 0;
  for (int seen : rulesSeen) distinctRules += seen > 0;
  EXPECT_GE(distinctRules, 3) << "the market gives too few different verdicts to tell";
}

INSTANTIATE_TEST_SUITE_P(Markets, WeekVerdictsAfterRuns,
                         ::testing::Values(Market::BULL, Market::BEAR, Market::UNCERTAIN));

TEST(WeekVerdicts, ActionsAndTheirOrder) {
  struct Case {
    int rule;
    bool owned;
    Action action;
  };
  const Case cases[] = {
      {1, true, Action::SELL},    {2, true, Action::SELL},    {3, true, Action::SELL},
      {3, false, Action::AVOID},  {4, true, Action::SELL},    {4, false, Action::AVOID},
      {5, false, Action::BUY},    {6, true, Action::WATCH},   {7, false, Action::WATCH},
      {8, true, Action::HOLD},    {9, true, Action::HOLD},    {10, false, Action::AVOID},
      {11, true, Action::SELL},   {12, false, Action::AVOID}, {13, true, Action::HOLD},
      {14, false, Action::AVOID}, {15, true, Action::WATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("rule " + std::to_string(c.rule));
    EXPECT_EQ(actionOf(c.rule, c.owned), c.action);
  }
  std::vector<StockVerdict> stocks(5);
  const Action order[] = {Action::AVOID, Action::SELL, Action::HOLD, Action::BUY, Action::SELL};
  for (std::size_t i = 0; i < 5; ++i) {
    stocks[i].recordNumber = static_cast<std::int16_t>(i + 4);
    stocks[i].action = order[i];
  }
  std::vector<std::int16_t> numbers;
  for (const StockVerdict& s : byAction(stocks)) numbers.push_back(s.recordNumber);
  EXPECT_EQ(numbers, (std::vector<std::int16_t>{5, 8, 7, 6, 4}));
}

// The price text read back is the stored single's exact value: a typed text
// with more digits than a single holds, standing between the single and the
// 90% line, was judged by its own value in the run and cannot be rebuilt.
TEST(WeekVerdicts, PriceTextIsTheStoredSinglesValue) {
  std::vector<StockRecord> records(3);
  std::vector<float> history(PRICE_SLOTS, 9.0f);
  records.push_back(makeRecord("BOUGHT AT TEN", 10, 0, history));
  WeekVerdicts week = weekVerdicts(records);
  ASSERT_EQ(week.stocks.size(), 1u);
  EXPECT_EQ(week.stocks[0].priceText, "9");
  EXPECT_NE(week.stocks[0].recommendation.rule, 1);  // 9.00 has not dropped 10% from 10.00
  RecommendationInput typed{week.stocks[0].averages, week.market.marketCondition, 10,
                            week.stocks[0].range.high40, 8.9999996};
  EXPECT_EQ(static_cast<float>(8.9999996), 9.0f);
  EXPECT_EQ(recommend(typed).rule, 1);  // what the run showed for that text

  // Standing on the line: 0.90 is above 1.00 times the single 0.9, its
  // single is not; the text read back is the typed value, at any size (the
  // single of 9E+09 is 8999999488, below the line).
  struct Case {
    const char* name;
    float purchasePrice;
    float price;
    const char* text;
  };
  const Case cases[] = {{"BOUGHT AT ONE", 1, 0.9f, "0.9"},
                        {"BOUGHT AT 1E+10", 1e10f, 9e9f, "9e+09"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records[3] = makeRecord(c.name, c.purchasePrice, 0, std::vector<float>(PRICE_SLOTS, c.price));
    week = weekVerdicts(records);
    EXPECT_EQ(week.stocks[0].priceText, c.text);
    EXPECT_NE(week.stocks[0].recommendation.rule, 1);
  }
}

}  // namespace
}  // namespace blv
