// The backtest's figures on three stocks worked out by hand, its refusals,
// and which weeks of which stock it replays. That the replay gives the
// weekly run's own rule every week is tested against BLVANALY itself
// (tests/e2e/backtest_test.sh).
#include "cli/backtest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/backtest_input.h"
#include "cli/cli_error.h"
#include "cli/iso_date.h"

namespace blv {
namespace {

namespace chr = std::chrono;

// Weeks are counted as whole steps of seven days from MONDAY, so adding a multiple of this always
// lands on another Monday.
constexpr chr::days WEEK{7};
// Week 0 of the tests. 2024-01-01 really is a Monday, and the expected dates below depend on that.
// The text is a valid date, so the result can be dereferenced without a check.
const chr::sys_days MONDAY = *isoDate("2024-01-01");

// Builds one stock's replay by hand. startWeek counts from MONDAY, and the three vectors run in
// parallel: entry k of closes, rules and owned belongs to week startWeek + k, so they must have
// the same length.
StockReplay replay(const std::string& name, int startWeek, std::vector<float> closes,
                   std::vector<std::uint8_t> rules, std::vector<std::uint8_t> owned) {
  return {name, MONDAY + WEEK * startWeek, std::move(closes), std::move(rules), std::move(owned)};
}

// A: bought at 10 (rule 5), sold at 12 (rule 1), bought again at 10 in the
// last week and still held. B: never bought, from the second week. C:
// bought at 50, sold at 40 (rule 2), over the first five weeks.
std::vector<StockReplay> threeStocks() {
  // owned is the state before that week's rule is acted on. A therefore has 0 in the week it is
  // bought and 1 in the week it is sold: bought in week 0, owned in weeks 1 to 3, which gives an
  // exposure of 3 / 6. B and C cover different weeks on purpose, so that the figures for the three
  // together must cope with a late start and an early end.
  return {replay("A", 0, {10, 12, 15, 12, 8, 10}, {5, 8, 8, 1, 7, 5}, {0, 1, 1, 1, 0, 0}),
          replay("B", 1, {20, 18, 16, 17, 19}, {4, 4, 4, 4, 4}, {0, 0, 0, 0, 0}),
          replay("C", 0, {50, 40, 45, 30, 36}, {5, 2, 4, 4, 4}, {0, 1, 0, 0, 0})};
}

TEST(Backtest, FiguresOfThreeStocksWorkedByHand) {
  struct Case {
    const char* what;
    // A fraction of the price, charged on a buy and again on a sell: 0.01 is 1%.
    double cost;
    std::size_t stock;  // 3 for all of them
    int weeks, trades, wins;
    double advice, buyAndHold, maxDrawdown, exposure;
    // The value of 1 put in at the start, week by week. It may be shorter than the computed
    // series; then only the weeks given are compared.
    std::vector<double> adviceValue;
  };
  // Must match the cost of 0.01 in the cases below. A position bought and valued at the same price
  // is worth out / in, about 0.98.
  const double in = 1.01;   // what a buy at 1 costs with 1%
  const double out = 0.99;  // what a sell at 1 brings
  // An open position is valued as if sold that week, so with a cost A starts at out / in and not
  // at 1. It also counts as a trade: A has two trades but one win, since 10 / 10 gains nothing.
  // Drawdown is measured from the starting 1 as well as from later highs: C at 1% falls from 1 to
  // 40 * out / (50 * in), a larger loss than the 0.2 seen from its first weekly value. Exposure
  // over the three stocks is owned stock-weeks over replayed ones, (3 + 0 + 1) / (6 + 5 + 5).
  const Case cases[] = {
      // A: 12 / 10 and the open position 10 / 10; the high 1.5 fell to 1.2.
      {"A", 0, 0, 6, 2, 1, 0.2, 0, 0.2, 0.5, {1, 1.2, 1.5, 1.2, 1.2, 1.2}},
      {"B never bought", 0, 1, 5, 0, 0, 0, 19.0 / 20 - 1, 0, 0, {1, 1, 1, 1, 1}},
      {"C", 0, 2, 5, 1, 0, -0.2, 36.0 / 50 - 1, 0.2, 0.2, {1, 0.8, 0.8, 0.8, 0.8}},
      // Equal weights over the six weeks: B is cash in the first, C keeps
      // its 0.8 in the last; (1.5 + 1 + 0.8) / 3 = 1.1 was the high.
      {"all",
       0,
       3,
       6,
       3,
       1,
       0,
       (10.0 / 10 + 19.0 / 20 + 36.0 / 50) / 3 - 1,
       1 - 1 / 1.1,
       4.0 / 16,
       {1, 1, 1.1, 1, 1, 1}},
      // With 1% on every buy and sell: the last buy of A loses 1 - 0.99 /
      // 1.01 at once, and holding pays a buy and a sell too.
      {"A, cost 1%",
       0.01,
       0,
       6,
       2,
       1,
       (12 * out) / (10 * in) * (10 * out) / (10 * in) - 1,
       (10 * out) / (10 * in) - 1,
       1 - 12.0 / 15 * out / in,
       0.5,
       {out / in, 12 * out / (10 * in), 15 * out / (10 * in), 12 * out / (10 * in),
        12 * out / (10 * in), 12 * out / (10 * in) * out / in}},
      {"C, cost 1%: the loss is worse", 0.01, 2, 5, 1, 0, 40 * out / (50 * in) - 1,
       36 * out / (50 * in) - 1, 1 - 40 * out / (50 * in), 0.2, std::vector<double>(1, out / in)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BacktestFigures figures = backtestFigures(threeStocks(), c.cost);
    ASSERT_EQ(figures.stocks.size(), 3u);
    // Index 3 is past the last stock and stands for the combined figures, so it must be caught
    // before the vector is indexed.
    const Performance& p = c.stock == 3 ? figures.all : figures.stocks[c.stock];
    EXPECT_EQ(p.weeks, c.weeks);
    EXPECT_EQ(p.trades, c.trades);
    EXPECT_EQ(p.wins, c.wins);
    EXPECT_NEAR(p.advice, c.advice, 1e-12);
    EXPECT_NEAR(p.buyAndHold, c.buyAndHold, 1e-12);
    EXPECT_NEAR(p.maxDrawdown, c.maxDrawdown, 1e-12);
    EXPECT_NEAR(p.exposure, c.exposure, 1e-12);
    // Fatal, because the loop below indexes the computed series up to the expected length.
    ASSERT_LE(c.adviceValue.size(), p.adviceValue.size());
    for (std::size_t k = 0; k < c.adviceValue.size(); ++k)
      EXPECT_NEAR(p.adviceValue[k], c.adviceValue[k], 1e-12) << "week " << k;
  }
}

// The changes are kept at three distances, 4, 13 and 26 weeks, at index 0, 1 and 2 of mean and
// median. The longest stock here has six weeks, so only index 0 can hold a value.
TEST(Backtest, RulesAndTheChangesAfterThem) {
  const BacktestFigures figures = backtestFigures(threeStocks(), 0);
  struct Case {
    int rule;
    // Counts each week the rule was given, including those with no close four weeks later. Rule 4
    // has 8, five from B and three from C, yet only B's first week reaches a later close, so its
    // mean rests on a single change.
    long decisions;
    // Empty when no decision of the rule has a close four weeks on, which differs from a mean of
    // 0.
    std::optional<double> mean4, median4;
  };
  // Four weeks later: A's buy at 10 saw 8, C's at 50 saw 36 (an even count:
  // the median is the mean of the middle two); A's hold at 12 saw 10; B's
  // first week at 20 saw 19. Nothing stock was replayed 13 weeks further.
  const Case cases[] = {
      {1, 1, {}, {}},
      {2, 1, {}, {}},
      {4, 8, 19.0 / 20 - 1, 19.0 / 20 - 1},
      {5, 3, (-0.2 + 36.0 / 50 - 1) / 2, (-0.2 + 36.0 / 50 - 1) / 2},
      {7, 1, {}, {}},
      {8, 2, 10.0 / 12 - 1, 10.0 / 12 - 1},
      {15, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // Rules are numbered from 1 and stored from index 0.
    const RuleFigures& r = figures.rules[static_cast<std::size_t>(c.rule - 1)];
    EXPECT_EQ(r.rule, c.rule);
    EXPECT_EQ(r.decisions, c.decisions);
    EXPECT_EQ(r.mean[0].has_value(), c.mean4.has_value());
    EXPECT_EQ(r.median[0].has_value(), c.median4.has_value());
    if (c.mean4) {
      EXPECT_NEAR(*r.mean[0], *c.mean4, 1e-12);
    }
    if (c.median4) {
      EXPECT_NEAR(*r.median[0], *c.median4, 1e-12);
    }
    EXPECT_FALSE(r.mean[1] || r.mean[2] || r.median[1] || r.median[2]);
  }
}

// The same hand-worked figures, now as text. Ratios are rounded to six decimals in both formats: 1
// win in 3 trades gives 0.333333.
TEST(Backtest, CsvJsonAndDecisionsOfTheThreeStocks) {
  const std::vector<StockReplay> stocks = threeStocks();
  const BacktestFigures figures = backtestFigures(stocks, 0);
  const std::string csv = backtestText(stocks, figures, 0, BacktestFormat::CSV);
  // B has no trades, so its win rate is left empty, while C with one losing trade gets 0. Rule 3
  // was never given and still has its row. Lines end in CR LF.
  const std::string expectedStart =
      "name,weeks,trades,win_rate,return,buy_hold_return,max_drawdown,exposure\r\n"
      "A,6,2,0.5,0.2,0,0.2,0.5\r\n"
      "B,5,0,,0,-0.05,0,0\r\n"
      "C,5,1,0,-0.2,-0.28,0.2,0.2\r\n"
      "ALL,6,3,0.333333,0,-0.11,0.090909,0.25\r\n"
      "\r\n"
      "rule,decisions,mean_4wk,median_4wk,mean_13wk,median_13wk,mean_26wk,median_26wk\r\n"
      "1,1,,,,,,\r\n"
      "2,1,,,,,,\r\n"
      "3,0,,,,,,\r\n"
      "4,8,-0.05,-0.05,,,,\r\n"
      "5,3,-0.24,-0.24,,,,\r\n";
  EXPECT_EQ(csv.substr(0, expectedStart.size()), expectedStart);
  // Together with the start above, this pins the rule table to run from 1 to 15 even where nothing
  // was decided.
  EXPECT_TRUE(csv.ends_with("15,0,,,,,,\r\n")) << csv;

  const nlohmann::json json =
      nlohmann::json::parse(backtestText(stocks, figures, 0, BacktestFormat::JSON));
  // Weeks are labelled by their Friday, four days after the Monday the replay stores: 2024-01-01
  // becomes 2024-01-05, and A's sixth week ends on 2024-02-09.
  EXPECT_EQ(json["stocks"][0]["first_week_ending"], "2024-01-05");
  EXPECT_EQ(json["stocks"][0]["last_week_ending"], "2024-02-09");
  // JSON writes null where the CSV leaves the field empty.
  EXPECT_TRUE(json["stocks"][1]["win_rate"].is_null());
  EXPECT_EQ(json["all"]["win_rate"], 0.333333);
  EXPECT_EQ(json["all"]["first_week_ending"], "2024-01-05");
  // Index 4 is rule 5, as the array starts at rule 1.
  EXPECT_EQ(json["rules"][4]["median_4wk"], -0.24);
  EXPECT_TRUE(json["rules"][4]["mean_13wk"].is_null());

  const std::string decisions = decisionsCsv(stocks);
  // Rows go by week first and then by stock, so B is absent from the first week. The owned column
  // shows the state before the action: a buy reads no and a sell reads yes.
  const std::string expectedDecisions =
      "week_ending,name,close,rule,action,owned\r\n"
      "2024-01-05,A,10,5,buy,no\r\n"
      "2024-01-05,C,50,5,buy,no\r\n"
      "2024-01-12,A,12,8,hold,yes\r\n"
      "2024-01-12,B,20,4,avoid,no\r\n"
      "2024-01-12,C,40,2,sell,yes\r\n"
      "2024-01-19,A,15,8,hold,yes\r\n";
  EXPECT_EQ(decisions.substr(0, expectedDecisions.size()), expectedDecisions);
  EXPECT_TRUE(decisions.ends_with("2024-02-09,A,10,5,buy,no\r\n2024-02-09,B,19,4,avoid,no\r\n"))
      << decisions;
  // The header and one row for each replayed week of A, B and C.
  EXPECT_EQ(std::count(decisions.begin(), decisions.end(), '\n'), 1 + 6 + 5 + 5);
}

// A market of `weeks` weeks from 2024-01-01 with steady figures.
std::string marketText(int weeks) {
  // Capitals in the header are deliberate: the tests below use lower case, and both must be read.
  std::string text = "Date,Advancing,Declining,Dow,SP500\n";
  // One row a week, dated on its Friday, with no gap, because a market with a missing week is
  // refused.
  for (int k = 0; k < weeks; ++k)
    text += isoText(MONDAY + WEEK * k + chr::days{4}) + ",1500,1400," +
            std::to_string(30000 + 10 * k) + "," + std::to_string(4000 + k) + "\n";
  return text;
}

// Friday closes of one stock, without a header so that several can be joined. firstWeek may be
// negative for weeks before MONDAY. The remainder then is negative too: week -10 gives 20 - 3, so
// 17.5. The lowest possible price is 14.5, still above the 0 that would be refused.
std::string closes(const std::string& name, int firstWeek, int weeks) {
  std::string text;
  for (int k = firstWeek; k < firstWeek + weeks; ++k)
    text += isoText(MONDAY + WEEK * k + chr::days{4}) + "," + name + "," +
            std::to_string(20 + k % 7) + ".5\n";
  return text;
}

// A stock's first 40 weeks in common with the market only serve as history; the 41st is the first
// replayed. EARLY shares weeks 0 to 49 and is replayed from 40, its ten earlier weeks adding
// nothing. LATE shares weeks 5 to 49 and is replayed from 45.
TEST(Backtest, WeeksReplayedForEachStock) {
  // The market runs 50 weeks from week 0. EARLY has 10 weeks before it,
  // LATE starts in week 5, SHORT shares 30 weeks with it.
  const std::string prices = "date,name,close\n" + closes("EARLY", -10, 60) +
                             closes("LATE", 5, 45) + closes("SHORT", 20, 40);
  struct Case {
    const char* what;
    ReplaySpan span;
    std::vector<std::pair<std::string, std::pair<int, int>>> replayed;  // first week, weeks
    std::vector<std::string> notes;
  };
  // A Wednesday, so the bounds fall inside a week. That week must still count at either end: from
  // week 47 leaves 47, 48 and 49, and to week 44 leaves EARLY 40 to 44.
  auto week = [](int k) { return std::optional(MONDAY + WEEK * k + chr::days{2}); };
  const std::string shortNote =
      "p.csv: SHORT: 30 weeks in common with the market, 41 are "
      "needed; left out";
  const Case cases[] = {
      {"all weeks", {}, {{"EARLY", {40, 10}}, {"LATE", {45, 5}}}, {shortNote}},
      {"from week 47", {week(47), {}}, {{"EARLY", {47, 3}}, {"LATE", {47, 3}}}, {shortNote}},
      {"to week 44",
       {{}, week(44)},
       {{"EARLY", {40, 5}}},
       {"p.csv: LATE: no week to replay between --from and --to; left out", shortNote}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Backtest backtest = runBacktest(marketText(50), "m.csv", prices, "p.csv", c.span);
    // Fatal, since the loop reads both lists by the same index.
    ASSERT_EQ(backtest.replays.size(), c.replayed.size());
    for (std::size_t i = 0; i < c.replayed.size(); ++i) {
      EXPECT_EQ(backtest.replays[i].name, c.replayed[i].first);
      // The first replayed week, not the first week the stock has a close for.
      EXPECT_EQ(backtest.replays[i].firstMonday, MONDAY + WEEK * c.replayed[i].second.first);
      EXPECT_EQ(backtest.replays[i].closes.size(),
                static_cast<std::size_t>(c.replayed[i].second.second));
    }
    // The order of the notes is not part of what is tested, so they are sorted to match the
    // expected lists.
    std::sort(backtest.notes.begin(), backtest.notes.end());
    EXPECT_EQ(backtest.notes, c.notes);
  }
}

// The last close of a week goes by date and not by place in the text: the row for the 5th precedes
// that for the 4th, and its 11 must win. The week of the 8th has no row, so it repeats 11 and its
// Monday is listed in carried. The space after Y must be trimmed from the name.
TEST(Backtest, TheLastCloseOfAWeekCountsAndAMissingWeekIsCarried) {
  const std::vector<StockCloses> stocks = readStockCloses(
      "date,name,close\n"
      "2024-01-19,X,13\n"  // out of order: sorted by day
      "2024-01-02,X,10\n"
      "2024-01-05,X,11\n"
      "2024-01-04,X,12\n"
      "2024-01-03,Y ,5\n",
      "p.csv");
  ASSERT_EQ(stocks.size(), 2u);
  EXPECT_EQ(stocks[0].name, "X");
  EXPECT_EQ(stocks[0].firstMonday, MONDAY);
  EXPECT_EQ(stocks[0].closes, (std::vector<float>{11, 11, 13}));
  EXPECT_EQ(stocks[0].carried, std::vector<chr::sys_days>{MONDAY + WEEK});
  EXPECT_EQ(stocks[1].name, "Y");
  EXPECT_EQ(stocks[1].closes, std::vector<float>{5});
}

TEST(Backtest, RefusesWhatItCannotUse) {
  struct Case {
    const char* what;
    // Chooses which of the two readers gets the text, and with it the file name in the message.
    bool market;  // else the prices
    std::string text;
    std::string message;
  };
  const std::string header = "date,advancing,declining,dow,sp500\n";
  const std::string good = "2024-01-05,1500,1400,30000,4000\n";
  const Case cases[] = {
      {"no header", true, "", "m.csv:1: no header"},
      {"a column missing", true, "date,advancing,declining,sp500\n", "m.csv:1: no dow column"},
      {"a column twice", true, "Date,advancing,declining,dow,sp500,DATE\n",
       "m.csv:1: two date columns"},
      {"no weeks", true, header, "m.csv:1: no weeks after the header"},
      {"fields", true, header + good + "2024-01-12,1,2,3\n", "m.csv:3: 4 fields, the header has 5"},
      {"date", true, header + "2024.01.05,1500,1400,30000,4000\n",
       "m.csv:2: date \"2024.01.05\" is not a date YYYY-MM-DD"},
      {"a date either way", true, header + good + "05.01.2024,1500,1400,30000,4000\n",
       "m.csv:1: date: the dates read day-first and month-first alike; give --date-format dmy "
       "(day first, 09.10.2025) or --date-format mdy (month first, 10/09/2025)"},
      {"no such day", true, header + "2023-02-29,1500,1400,30000,4000\n",
       "m.csv:2: date \"2023-02-29\" is not a date YYYY-MM-DD"},
      {"a fraction of stocks", true, header + "2024-01-05,12.5,1400,30000,4000\n",
       "m.csv:2: advancing \"12.5\" is not a whole number from 0 to 32767"},
      {"too many stocks", true, header + "2024-01-05,1500,40000,30000,4000\n",
       "m.csv:2: declining \"40000\" is not a whole number from 0 to 32767"},
      {"an index", true, header + "2024-01-05,1500,1400,30k,4000\n",
       "m.csv:2: dow \"30k\" is not a price (a number like 12.34)"},
      {"an index beyond a single", true, header + "2024-01-05,1500,1400,30000,1e39\n",
       "m.csv:2: sp500 \"1e39\" does not fit a single"},
      {"a second row in a week", true, header + good + "2024-01-01,1500,1400,30000,4000\n",
       "m.csv:3: a second row in the week of 2024-01-01 (also line 2)"},
      {"a week missing", true, header + good + "2024-01-19,1500,1400,30000,4000\n",
       "m.csv:3: no row for the week of 2024-01-08, the week before this row's"},
      {"a quote", true, header + "2024-01-05,\"1500,1400,30000,4000\n",
       "m.csv:2: a quote out of place or not closed"},
      {"no close column", false, "date,name,price\n", "p.csv:1: no close column"},
      {"no closes", false, "date,name,close\n", "p.csv:1: no closes after the header"},
      {"no name", false, "date,name,close\n2024-01-05, ,10\n", "p.csv:2: no name"},
      {"a control character", false, "date,name,close\n2024-01-05,A\x1b[2J,10\n",
       "p.csv:2: the name is not UTF-8 text without control characters"},
      {"not UTF-8", false, "date,name,close\n2024-01-05,A\xff,10\n",
       "p.csv:2: the name is not UTF-8 text without control characters"},
      {"a close of 0", false, "date,name,close\n2024-01-05,A,0\n",
       "p.csv:2: close \"0\" is not a price above 0"},
      {"a close below 0", false, "date,name,close\n2024-01-05,A,-3\n",
       "p.csv:2: close \"-3\" is not a price above 0"},
      {"not a close", false, "date,name,close\n2024-01-05,A,n/a\n",
       "p.csv:2: close \"n/a\" is not a price (a number like 12.34)"},
      {"only empty closes", false, "date,name,close\n2024-01-05,A,\n2024-01-04,A,null\n",
       "p.csv:1: no closes after the header, only rows without a close"},
      {"one day twice", false,
       "date,name,close\n2024-01-05,A,10\n2024-01-04,A,9\n2024-01-05,A,11\n",
       "p.csv:4: A on 2024-01-05 is also on line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      if (c.market)
        readMarketWeeks(c.text, "m.csv");
      else
        readStockCloses(c.text, "p.csv");
      // Reached only when the reader returned without throwing.
      ADD_FAILURE() << "taken";
    } catch (const CliError& error) {
      EXPECT_EQ(error.status(), EXIT_BAD_INPUT);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  try {
    // One week short of the 41 needed. A market this short stops the whole run with an error,
    // whereas a single short stock is only left out with a note. The message has no line number,
    // as no row is at fault.
    runBacktest(marketText(40), "m.csv", "date,name,close\n" + closes("A", 0, 40), "p.csv", {});
    ADD_FAILURE() << "a market of 40 weeks taken";
  } catch (const CliError& error) {
    EXPECT_EQ(error.status(), EXIT_BAD_INPUT);
    EXPECT_EQ(std::string(error.what()), "m.csv: 40 weeks, 41 are needed");
  }
}

}  // namespace
}  // namespace blv
