// The signals as a script reads them: the JSON is the document nlohmann's
// dump(2) writes for the week's verdicts, the CSV the rows of the CSV
// writer, whatever the names and prices hold; a market whose figures cannot
// be analysed writes nothing.
#include "cli/signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/csv_reader.h"
#include "cli/output.h"
#include "core/code_page.h"
#include "core/number_text.h"
#include "rules/recommendation.h"
#include "tests/support/bytes.h"
#include "tests/support/records.h"
#include "tests/support/standard_output.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

// Three market records and stocks whose names hold every byte of the code
// page (quotes, backslashes, the control glyphs, blanks first and last),
// some owned, with this week's prices that are no number, whole, tiny,
// of many digits or in cents.
std::vector<StockRecord> oddMarket() {
  // The first three records are the market's own, so stocks start at index 3. The tests below rely
  // on this when they pad with odd[3 + ...] or take odd.begin() + 3 as a market without stocks.
  std::vector<StockRecord> records{makeRecord("A/D", 0, 0, trend(15000, 40, 16)),
                                   makeRecord("DOW", 0, 0, trend(30000, 15)),
                                   makeRecord("SP", 0, 0, trend(4000, -2))};
  // The fixed seed gives the same market on every run, so a failure can be repeated.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> level(0.5f, 1.5f);
  const float specials[] = {
      std::numeric_limits<float>::quiet_NaN(), 12.0f, 0.1f, 1e-7f, 1234567.0f, 0.001f, 99999.99f};
  int code = 0;
  for (int i = 0; i < 140; ++i) {
    std::string name;
    // Name lengths cycle from 1 to NAME_WIDTH while code runs on from one stock to the next. At 20
    // characters the first 20 stocks use 210 codes and code reaches 256 at i = 29; later names
    // stay empty unless the next line sets them.
    for (int k = 0; k < 1 + i % NAME_WIDTH && code < 256; ++k) name += static_cast<char>(code++);
    if (i % 9 == 0) name = " \"Quoted\", back\\slash ";
    const float base = (i % 3 == 0 ? 5.0f : 50.0f) * static_cast<float>(1 + i % 4);
    std::vector<float> prices;
    for (int week = 0; week < PRICE_SLOTS; ++week)
      prices.push_back(roundToCents(base * level(random)));
    // i = 0, 7, 14 take the first, second and third special, and so on round. 20 stocks get one,
    // so each of the seven comes up at least twice, and none passes through roundToCents.
    if (i % 7 == 0) prices[0] = specials[(i / 7) % std::size(specials)];
    // Only one argument draws from random, so the unspecified order in which arguments are
    // evaluated cannot change the market.
    StockRecord r = makeRecord("", i % 2 == 0 ? roundToCents(base * level(random)) : 0.0f,
                               i % 5 == 0 ? 0.0f : 1.25f, prices);
    r.name = fitText(name, NAME_WIDTH);
    records.push_back(r);
  }
  return records;
}

// The document as one nlohmann value, dumped whole; a folder without a
// journal names no week.
std::string nlohmannJson(const WeekVerdicts& week) {
  // A default json value is null, so without the explicit array a market with no stocks would dump
  // null instead of [].
  nlohmann::json stocks = nlohmann::json::array();
  for (const StockVerdict& stock : byAction(week.stocks)) {
    nlohmann::json price;
    // A price that is not finite stays null, as JSON has no NaN. The others become a double by way
    // of their text: widening 0.1f directly would make dump print 0.10000000149011612.
    if (std::isfinite(stock.price)) price = std::stod(singleText(stock.price));
    const MovingAverages& a = stock.averages;
    // dump throws on a string that is not valid UTF-8, so the code page bytes of a name are
    // converted before they go in.
    stocks.push_back({{"record", stock.recordNumber},
                      {"name", cp437ToUtf8(withoutTrailingBlanks(stock.record.name))},
                      {"price", price},
                      {"trend_5wk", trendText(a.curr5, a.prev5)},
                      {"trend_15wk", trendText(a.curr15, a.prev15)},
                      {"trend_40wk", trendText(a.curr40, a.prev40)},
                      {"owned", stock.owned},
                      {"rule", stock.recommendation.rule},
                      {"action", actionName(stock.action)},
                      {"recommendation", recommendationText(stock.recommendation)}});
  }
  // nlohmann::json keeps an object's keys sorted, so the order written here does not matter:
  // broad_trend is dumped before market_condition, and action comes first in each stock.
  const nlohmann::json all = {
      {"market_condition", marketConditionText(week.market.marketCondition)},
      {"broad_trend", week.market.broadTrend},
      {"week_ending", nullptr},
      {"week_source", nullptr},
      {"run_at", nullptr},
      {"run_twice", false},
      {"stocks", stocks}};
  return all.dump(2) + "\n";
}

std::string csvOf(const WeekVerdicts& week) {
  // An empty market still gives this header line and nothing after it.
  std::string out = csvLine({"record", "name", "price", "trend_5wk", "trend_15wk", "trend_40wk",
                             "owned", "rule", "action", "recommendation", "market_condition",
                             "broad_trend", "week_ending", "week_source", "run_at", "run_twice"});
  for (const StockVerdict& stock : byAction(week.stocks)) {
    const MovingAverages& a = stock.averages;
    // The market's fields and the week's are repeated on each row, in the header's order, since a
    // CSV has no place outside its rows. The three empty fields stand where the JSON has null, and
    // "no" where it has false.
    out += csvLine(
        {std::to_string(stock.recordNumber), cp437ToUtf8(withoutTrailingBlanks(stock.record.name)),
         singleText(stock.price), std::string(trendText(a.curr5, a.prev5)),
         std::string(trendText(a.curr15, a.prev15)), std::string(trendText(a.curr40, a.prev40)),
         stock.owned ? "yes" : "no", std::to_string(stock.recommendation.rule),
         actionName(stock.action), recommendationText(stock.recommendation),
         std::string(marketConditionText(week.market.marketCondition)), week.market.broadTrend, "",
         "", "", "no"});
  }
  return out;
}

TEST(SignalsOutput, JsonAndCsvAreTheWholeDocumentsWrittenRowByRow) {
  WorkFolder folder("signals-odd");
  struct Case {
    const char* what;
    std::vector<StockRecord> records;
  };
  const std::vector<StockRecord> odd = oddMarket();
  // Enough stocks to be analysed in slices on several threads.
  std::vector<StockRecord> many = odd;
  while (many.size() < 9000) many.push_back(odd[3 + many.size() % (odd.size() - 3)]);
  const Case cases[] = {{"odd names and prices", odd},
                        {"a market analysed in slices", many},
                        {"market records only", {odd.begin(), odd.begin() + 3}},
                        {"an empty file", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("MARKET.DAT", marketBytes(c.records));
    const WeekVerdicts week = folderVerdicts(".");
    // The sizes are unsigned, so 0 - 3 would wrap round to a huge number; the condition gives 0
    // for the empty file as well as for the three market records.
    ASSERT_EQ(week.stocks.size(), c.records.size() > 3 ? c.records.size() - 3 : 0);
    EXPECT_EQ(standardOutputOf([] { writeFolderSignals(".", SignalsFormat::JSON); }),
              nlohmannJson(week));
    EXPECT_EQ(standardOutputOf([] { writeFolderSignals(".", SignalsFormat::CSV); }), csvOf(week));
  }
}

// A table formed ahead is written only for the very records it was formed
// from and the style it was laid out for; whatever the forecast, the table
// is the one formed from the file.
TEST(SignalsOutput, AForecastIsTakenOnlyWhereTheFileConfirmsIt) {
  WorkFolder folder("signals-forecast");
  const std::vector<StockRecord> odd = oddMarket();
  // The padding repeats stocks only. With 143 odd records the first one added is 3 + 143 % 140 =
  // 6, and the index stays between 3 and 142, so no market record turns up among the stocks.
  std::vector<StockRecord> records = odd;
  while (records.size() < 9000) records.push_back(odd[3 + records.size() % (odd.size() - 3)]);
  writeFile("MARKET.DAT", marketBytes(records));
  const OutputStyle narrow{80, "<", ">"};
  const OutputStyle whole{};
  std::vector<StockRecord> otherPrice = records;
  otherPrice[5000].prices[1] += 1;
  std::vector<StockRecord> overflowing = records;
  // 3e38 still fits a single, but divided by earnings of 1e-30 it gives 3e68, far above the
  // largest single of about 3.4e38.
  overflowing[50].prices[1] = 3e38f;
  overflowing[50].earnings = 1e-30f;
  std::vector<StockRecord> longer = records;
  // The first 9000 records equal the file's, so comparing only those would wrongly confirm this
  // forecast.
  longer.push_back(records[10]);
  struct Case {
    const char* what;
    // What the forecast is formed from; MARKET.DAT itself holds the same 9000 records in every
    // case.
    Bytes expected;
    OutputStyle formedFor;
    OutputStyle written;
    SignalsFormat format;
    bool taken;
  };
  // A forecast is taken only when records, style and the TABLE format all agree; each refused case
  // breaks one of these.
  const Case cases[] = {
      {"the records read", marketBytes(records), narrow, narrow, SignalsFormat::TABLE, true},
      {"without a width", marketBytes(records), whole, whole, SignalsFormat::TABLE, true},
      {"one stock's price otherwise", marketBytes(otherPrice), narrow, narrow, SignalsFormat::TABLE,
       false},
      {"a record more", marketBytes(longer), narrow, narrow, SignalsFormat::TABLE, false},
      {"figures that cannot be analysed", marketBytes(overflowing), narrow, narrow,
       SignalsFormat::TABLE, false},
      {"another width", marketBytes(records), narrow, whole, SignalsFormat::TABLE, false},
      {"CSV", marketBytes(records), whole, whole, SignalsFormat::CSV, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The output without a forecast is the reference, so a forecast that is turned down, or could
    // not be formed at all, must leave no trace in what is written.
    const std::string plain =
        standardOutputOf([&] { writeFolderSignals(".", c.format, c.written); });
    SignalsForecast forecast;
    forecast.form(c.expected, c.formedFor);
    EXPECT_EQ(standardOutputOf([&] { writeFolderSignals(".", c.format, c.written, &forecast); }),
              plain);
    // The text is the same either way, so only taken() shows whether the forecast was really used.
    EXPECT_EQ(forecast.taken(), c.taken);
  }
}

// The lines formed ahead are the table's, byte for byte, for a market of
// any size (no stock, one slice of stocks, many slices, as many as the
// processors take) and any layout: odd names, cut texts, emphasis.
TEST(SignalsOutput, AForecastOfAnyMarketIsTheTableOfTheFile) {
  WorkFolder folder("signals-forecast-sizes");
  const std::vector<StockRecord> odd = oddMarket();
  // Pads as above, but never shortens: a size below the 143 odd records gives those records
  // unchanged.
  auto grown = [&](std::size_t size) {
    std::vector<StockRecord> records = odd;
    while (records.size() < size) records.push_back(odd[3 + records.size() % (odd.size() - 3)]);
    return records;
  };
  struct Case {
    const char* what;
    std::vector<StockRecord> records;
  };
  const Case cases[] = {{"market records only", {odd.begin(), odd.begin() + 3}},
                        {"one slice", odd},
                        {"a few slices", grown(9000)},
                        {"every slice", grown(20000)}};
  // No width, a wide table, terminal bold on and off around the emphasis, and a width so small
  // that texts must be cut. The escape sequences add bytes to a line but take no column on a
  // terminal.
  const OutputStyle styles[] = {{}, {200, "<", ">"}, {80, "\x1b[1m", "\x1b[0m"}, {14, "", ""}};
  for (const Case& c : cases) {
    writeFile("MARKET.DAT", marketBytes(c.records));
    for (const OutputStyle& style : styles) {
      SCOPED_TRACE(std::string(c.what) + ", width " +
                   (style.width ? std::to_string(*style.width) : std::string("none")));
      const std::string plain =
          standardOutputOf([&] { writeFolderSignals(".", SignalsFormat::TABLE, style); });
      SignalsForecast forecast;
      forecast.form(marketBytes(c.records), style);
      EXPECT_EQ(standardOutputOf(
                    [&] { writeFolderSignals(".", SignalsFormat::TABLE, style, &forecast); }),
                plain);
      // Holds for the market without stocks too: a table with no rows is still a forecast to be
      // taken.
      EXPECT_TRUE(forecast.taken());
    }
  }
}

TEST(SignalsOutput, FiguresThatCannotBeAnalysedWriteNothing) {
  WorkFolder folder("signals-overflow");
  std::vector<StockRecord> records = oddMarket();
  records[50].prices[1] = 3e38f;
  records[50].earnings = 1e-30f;  // a P/E that no single holds
  writeFile("MARKET.DAT", marketBytes(records));
  for (SignalsFormat format : {SignalsFormat::TABLE, SignalsFormat::CSV, SignalsFormat::JSON}) {
    std::string message;
    // The error is caught inside the captured call, so the capture ends normally and anything
    // written before the failure would show up in the result.
    const std::string written = standardOutputOf([&] {
      try {
        writeFolderSignals(".", format);
      } catch (const CliError& error) {
        message = error.what();
      }
    });
    EXPECT_EQ(written, "");
    EXPECT_EQ(message, "./MARKET.DAT: Overflow in this week's figures");
  }
}

TEST(OutputStreamFile, TheOldFileStaysWholeUntilTheStreamIsFinished) {
  WorkFolder folder("output-stream");
  writeFile("out.csv", std::string_view("old\n"));
  const std::string row(1000, 'x');
  std::string all;
  {
    // The block ends the stream's life without finish(), which must leave the old file in place.
    OutputStream abandoned("out.csv");
    for (int i = 0; i < 200; ++i) {
      abandoned.text() += row;
      abandoned.pieceDone();
    }
    EXPECT_EQ(fileText("out.csv"), "old\n");
  }
  EXPECT_EQ(fileText("out.csv"), "old\n");
  int entries = 0;
  // out.csv is the one entry expected; a temporary file left in the folder would make it two.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++entries;
  EXPECT_EQ(entries, 1) << "the abandoned stream's temporary file is left";

  OutputStream stream("out.csv");
  for (int i = 0; i < 200; ++i) {
    stream.text() += row;
    all += row;
    stream.pieceDone();
    // 200 rows of 1000 characters pass through, yet after each pieceDone() less than one piece is
    // still held in memory.
    EXPECT_LT(stream.text().size(), OutputStream::OUTPUT_PIECE);
  }
  // Even with every row handed over, the old text stays until finish() puts the new file in its
  // place.
  EXPECT_EQ(fileText("out.csv"), "old\n");
  stream.finish();
  EXPECT_EQ(fileText("out.csv"), all);
}

}  // namespace
}  // namespace blv
