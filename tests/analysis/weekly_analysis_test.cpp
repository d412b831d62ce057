/*
 * Plays whole runs of the weekly analysis from scripted keys and compares screens, printed text,
 * exit status and the bytes left in the market file. Small builders make the records that go in
 * and, separately, the records expected afterwards, so both must change together when a rule of
 * the analysis changes. Most tests go through AnalysisRun, which joins a recording device to the
 * console, error trap, display and market file. The test of the worker threads goes through real
 * files instead and takes the run without workers as its reference.
 */
#include "analysis/weekly_analysis.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "term/stream_device.h"
#include "tests/support/bytes.h"
#include "tests/support/recording_device.h"
#include "tests/support/screen_text.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

namespace fs = std::filesystem;
// Values come newest first and fill the price slots from 1 on, so recentFirst[0] is the latest
// week. There may be no more values than slots from 1 on; with fewer, the remaining slots keep
// what a new StockRecord holds.
StockRecord record(const std::string& name, float purchasePrice, const std::string& lineOfBusiness,
                   float earnings, const std::vector<float>& recentFirst) {
  StockRecord r;
  r.name = fitText(name, NAME_WIDTH);
  r.purchasePrice = purchasePrice;
  r.lineOfBusiness = fitText(lineOfBusiness, LINE_OF_BUSINESS_WIDTH);
  r.earnings = earnings;
  for (std::size_t i = 0; i < recentFirst.size(); ++i)
    r.prices[static_cast<int>(i) + 1] = recentFirst[i];
  return r;
}

// Spells out runs of (value, count) in order: {{100, 2}, {90, 1}} gives 100, 100, 90.
std::vector<float> repeated(std::initializer_list<std::pair<float, int>> runs) {
  std::vector<float> values;
  for (auto [value, count] : runs)
    values.insert(values.end(), static_cast<std::size_t>(count), value);
  return values;
}

// The market records of the fixture and of most runs below.
// Record 1: the line at 100 for 15 weeks; 500 advancing, 200 declining.
// Record 2 (Dow): 5-week average flat and below the 40-week one: R3 only.
// Record 3 (S&P): all averages rising: R1's conditions, but the Dow left
// "Uncertain", so R2 and R3.
std::vector<StockRecord> marketRecords() {
  // Twenty values: the 90 in slot 16 falls out when the week is added, while the zeros and the 7
  // in slots 17 to 20 must stay where they are, which shows that the line moves only its first
  // slots.
  std::vector<float> line = repeated({{100, 15}, {90, 1}, {0, 3}, {7, 1}});
  return {record("ADVANCE/DECLINE", 0, "Advancing less declining", 0, line),
          record("DOW JONES INDUSTRIAL", 0, "Index", 0, repeated({{100, 5}, {200, 35}, {999, 1}})),
          record("S&P 500", 0, "Index", 0, repeated({{50, 41}}))};
}
// The answers in the order they are asked: advancing, declining, the Dow, the S&P. The line moves
// by 500 - 200 = 300.
const char* const MARKET_KEYS = "500\r200\r100\r60\r";

StockRecord alphaTools() {
  return record("ALPHA TOOLS", 40, "Machine tools", 3.15f,
                repeated({{45.25f, 1}, {1.01f, 1}, {46, 39}}));
}

// Falls by 0.50 a week going back, from 40 in slot 1 to 20 in slot 41, so averages are easy to
// check: the newest five are 40 to 38, average 39.
StockRecord betaWidgets() {
  std::vector<float> rising;
  for (int i = 0; i < PRICE_SLOTS; ++i) rising.push_back(40 - 0.5f * static_cast<float>(i));
  return record("BETA WIDGETS", 0, "Widgets", 2.5f, rising);
}

// Runs the analysis in a folder of its own holding `file` as MARKET.DAT.
struct AnalysisRun {
  // The file is written and the keys are queued before run() starts. With no grids given, no
  // graphics mode is accepted and the graph question is not asked. A dataPath other than
  // MARKET.DAT makes the analysis open another path than the file written here.
  AnalysisRun(const Bytes& file, const std::string& keys,
              std::vector<std::pair<int, int>> grids = {}, fs::path dataPath = "MARKET.DAT")
      : marketFile(dataPath) {
    writeFile(folder / "MARKET.DAT", file);
    device.type(keys);
    device.setRedirected(true);
    device.acceptGrids(std::move(grids));
  }
  // A failure inside the analysis comes back as the status rather than as an exception in the
  // test. The market file is closed here so that tests read its bytes after the run has let go of
  // it.
  void run() {
    status = runProgram(console, trap, [&] { analysis.runWeeklyAnalysis(); });
    marketFile.close();
  }
  Bytes fileBytes(const fs::path& name = "MARKET.DAT") const {
    return blv::fileBytes(folder / name);
  }
  // Counts records from 1, as the program's messages do: record 4 starts at byte 3 *
  // RECORD_LENGTH. The file must hold n whole records, as nothing here checks it.
  Bytes recordBytes(int n) const {
    Bytes all = fileBytes();
    auto start = all.begin() + (n - 1) * RECORD_LENGTH;
    return Bytes(start, start + RECORD_LENGTH);
  }

  // Members are built in this order and destroyed in reverse: the console needs the device, the
  // trap and the display need the console, and the analysis needs these and the market file. The
  // folder comes first so that it outlives them.
  WorkFolder work{"blvanaly"};
  const fs::path folder = work.path();
  RecordingDevice device;
  Console console{device};
  ErrorTrap trap{console, "BLVANALY"};
  Display display{console};
  MarketFile marketFile;
  WeeklyAnalysis analysis{console, trap, marketFile, display};
  // Stays -1 until run() has returned, so a run that never took place cannot pass for a status of
  // 0.
  int status = -1;
};

// The records of the fixture as the run must leave them.
std::vector<StockRecord> marketRecordsAfter() {
  std::vector<StockRecord> r = marketRecords();
  // The new value is 100 + 500 - 200 = 400 in front of the fifteen 100s, which now reach slot 16
  // and replace the 90. Only the prices are taken from the helper record; name and text stay those
  // of marketRecords().
  r[0].prices = record("", 0, "", 0, repeated({{400, 1}, {100, 15}, {0, 3}, {7, 1}})).prices;
  // The week's 100 pushes the others back by one slot, and the 999 drops out of slot 41.
  r[1].prices = record("", 0, "", 0, repeated({{100, 6}, {200, 35}})).prices;
  r[2].prices = record("", 0, "", 0, repeated({{60, 1}, {50, 40}})).prices;
  return r;
}

// Prices and earnings are divided by 2 and rounded to cents: 22.625 gives 22.63, 1.01 / 2 gives
// 0.5, 3.15 / 2 gives 1.58. Then 23.5 enters at the front and the last 23 drops out. Because the
// purchase price is not divided, 23.5 against 40 brings the advice about a drop of at least 10% in
// the full run.
StockRecord alphaToolsAfterSplit() {
  StockRecord r = alphaTools();
  r.earnings = 1.58f;  // purchasePrice stays 40
  r.prices = record("", 0, "", 0, repeated({{23.5f, 1}, {22.63f, 1}, {0.5f, 1}, {23, 38}})).prices;
  return r;
}

// 41 in front of the old slots 1 to 40, which run from 40 down to 20.5; the 20 of slot 41 is gone.
StockRecord betaWidgetsAfter() {
  StockRecord r = betaWidgets();
  std::vector<float> prices{41};
  for (int i = 0; i < 40; ++i) prices.push_back(40 - 0.5f * static_cast<float>(i));
  r.prices = record("", 0, "", 0, prices).prices;
  return r;
}

TEST(WeeklyAnalysis, FullRunOverTheFixture) {
  std::vector<StockRecord> records = marketRecords();
  records.push_back(alphaTools());
  records.push_back(betaWidgets());
  // N declines the backup, the market keys follow, and the space ends the wait after the market
  // summary. ALPHA TOOLS then takes SPLIT, divisor 2 and price 23.5, and BETA WIDGETS takes 41.
  AnalysisRun run(marketBytes(records), std::string("N") + MARKET_KEYS + " SPLIT\r2\r23.5\r41\r");
  run.run();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.device.keysLeft(), 0u);

  // The questions: the backup prompt does not fit behind column 20 of row 12.
  const Rows& backup = run.device.atKeys.at(0);
  EXPECT_EQ(backup[11], "");
  EXPECT_EQ(backup[12], "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?");
  const Rows& advancing = run.device.atKeys.at(1);
  EXPECT_EQ(advancing[11], "         Please key in number of ADVANCING Stocks for week");

  const std::string ruler70(70, '='), ruler67(67, '=');
  Rows market = run.device.screenWhenShowing("                 Hit any key to continue....");
  // The averages follow from the fixture. The line gives (400 + 14 * 100) / 15 = 120; the Dow's
  // last 15 weeks were (5 * 100 + 10 * 200) / 15 = 166.67 and become (6 * 100 + 9 * 200) / 15 =
  // 160; the S&P's five weeks become (60 + 4 * 50) / 5 = 52.
  Rows expectedMarket = {
      ruler70,
      "            MARKET SUMMARIES",
      ruler70,
      "Advance/Decline-->Prev 15 Wk Avg= 100 --Curr 15 Wk Avg= 120",
      "                 Broad Market Trend-->UP",
      ruler67,
      "DOW JONES INDUSTRIAL-->Consider Buying Strongest Stocks--5 Week Market Upturn",
      "     Price to 40 Wk low=  0%   Price to 40 Wk high= -50%   P/E= No Earnings",
      "     Prev 5 Wk= 100   Prev 15 Wk= 166.67   Prev 40 Wk= 187.5",
      "     Curr 5 Wk= 100   Curr 15 Wk= 160   Curr 40 Wk= 185",
      ruler67,
      "S&P 500             -->Consider Buying--Early BULL or BEAR Rally",
      "Consider Buying Strongest Stocks--5 Week Market Upturn",
      "     Price to 40 Wk low=  20%   Price to 40 Wk high=  0%   P/E= No Earnings",
      "     Prev 5 Wk= 50   Prev 15 Wk= 50   Prev 40 Wk= 50",
      "     Curr 5 Wk= 52   Curr 15 Wk= 50.67   Curr 40 Wk= 50.25",
      "                 Hit any key to continue....",
  };
  // Fills up with empty rows to the height of the screen, so text left standing below the summary
  // would fail the comparison too.
  expectedMarket.resize(25);
  EXPECT_EQ(market, expectedMarket);

  // The first stock, as the screen stands when the second one's price is
  // first waited for: three keys (4, 1, Enter) before the end.
  Rows expectedAlphaTop = {
      "ALPHA TOOLS            Purchase Price=  40",
      "Machine tools",
      "Enter this weeks closing price <XX.XX> SPLIT",
      "",
      "Enter divisor for split 2",
      "ALPHA TOOLS         has been adjusted for split",
      "Enter current price 23.5",
      "     Price to 40 Wk low=  46%   Price to 40 Wk high=  0%   P/E=  14",
      "     Prev 5 Wk= 18.43   Prev 15 Wk= 21.48   Prev 40 Wk= 22.43",
      "     Curr 5 Wk= 18.53   Curr 15 Wk= 21.51   Curr 40 Wk= 22.44",
      "     Trend Summary--> 5 Wk ->Up  15 Wk ->Up  40 Wk ->Up",
      "Own This Stock and Current Price has Dropped at least 10% from Purchased Price",
      "Consider Selling Stock Immediately.",
      "",
      "BETA WIDGETS           Purchase Price=  0",
      "Widgets",
      "Enter this weeks closing price <XX.XX>",
  };
  expectedAlphaTop.resize(25);
  EXPECT_EQ(run.device.atKeys.at(run.device.atKeys.size() - 3), expectedAlphaTop);

  Rows end = utf8Rows(run.console.screen());
  Rows expectedEnd = {
      "Enter this weeks closing price <XX.XX> 41",
      "     Price to 40 Wk low=  95%   Price to 40 Wk high=  0%   P/E=  16",
      "     Prev 5 Wk= 39   Prev 15 Wk= 36.5   Prev 40 Wk= 30.25",
      "     Curr 5 Wk= 39.6   Curr 15 Wk= 37.03   Curr 40 Wk= 30.76",
      "     Trend Summary--> 5 Wk ->Up  15 Wk ->Up  40 Wk ->Up",
      "Stocks Performance is Satisfactory...However, Market is Uncertain so Avoid",
      "",
      "...End of Job...",
      "",
  };
  // The last nine of the 25 rows, as the earlier part has been checked above. BETA's lowest of the
  // current 40 weeks is 21, not the 20.5 now in slot 41: 41 / 21 is 95% above it.
  EXPECT_EQ(Rows(end.begin() + 16, end.end()), expectedEnd);
  EXPECT_EQ(run.device.beeps(), 1);  // rule 1's bell

  std::vector<StockRecord> after = marketRecordsAfter();
  after.push_back(alphaToolsAfterSplit());
  after.push_back(betaWidgetsAfter());
  // Comparing encoded bytes rather than fields also covers the name and text of each record, which
  // the run must write back unchanged.
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(run.recordBytes(n), recordBytes(after[static_cast<std::size_t>(n - 1)]));
  }
  EXPECT_EQ(run.fileBytes().size(), 5u * RECORD_LENGTH);
}

TEST(WeeklyAnalysis, BackupCopyIsMadeBeforeAnythingChanges) {
  std::vector<StockRecord> records = marketRecords();
  Bytes before = marketBytes(records);
  // Neither q nor Enter answers the backup question; it goes on waiting until y. If either were
  // taken as a no, MARKET.BAK would not be there.
  AnalysisRun run(before, std::string("q\ry") + MARKET_KEYS + " ");
  run.run();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.device.keysLeft(), 0u);
  EXPECT_EQ(run.fileBytes("MARKET.BAK"), before);
  EXPECT_EQ(run.fileBytes(), marketBytes(marketRecordsAfter()));
  EXPECT_EQ(run.device.count("Copying MARKET.DAT to MARKET.BAK\n        1 file(s) copied\n"), 1);
}

TEST(WeeklyAnalysis, StockCountFollowsTheRoundedFileLength) {
  struct Case {
    std::size_t extraBytes;  // beyond three whole records
    int stocks;
  };
  // 3.5 records round to the even 4; 4.5 to 4; 5 and 117/232 to 6.
  const Case cases[] = {{0, 0}, {116, 1}, {232 + 116, 1}, {464 + 117, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extraBytes);
    Bytes file = marketBytes(marketRecords());
    // The extra bytes are zeros. The first three records are the market's, so 116 extra bytes make
    // 3.5, rounded to 4, less 3: one stock.
    file.resize(file.size() + c.extraBytes, 0);
    std::string keys = std::string("N") + MARKET_KEYS + " ";
    // One price for each stock expected: a count too low leaves keys unread, and one too high runs
    // out of them.
    for (int i = 0; i < c.stocks; ++i) keys += "10\r";
    AnalysisRun run(file, keys);
    run.run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.device.keysLeft(), 0u);
    EXPECT_EQ(run.device.count("Enter this weeks closing price <XX.XX> "), c.stocks);
    EXPECT_EQ(run.device.count("...End of Job...\n"), 1);
  }
}

TEST(WeeklyAnalysis, MarketRecordsAreProcessedInAnEmptyFile) {
  AnalysisRun run({}, std::string("N") + MARKET_KEYS + " ");
  run.run();
  EXPECT_EQ(run.status, 0);
  Bytes file = run.fileBytes();
  // Must hold before the copy below, which reads a whole record from the file's start.
  ASSERT_EQ(file.size(), 3u * RECORD_LENGTH);
  std::array<std::uint8_t, RECORD_LENGTH> first{};
  std::copy(file.begin(), file.begin() + RECORD_LENGTH, first.begin());
  // With nothing stored the line starts at 0, so the week gives 0 + 500 - 200 = 300, and its
  // 15-week average is 300 / 15 = 20.
  EXPECT_EQ(decodeRecord(first).prices[1], 300);
  EXPECT_EQ(run.device.count("Advance/Decline-->Prev 15 Wk Avg= 0 --Curr 15 Wk Avg= 20 \n"), 1);
}

TEST(WeeklyAnalysis, SplitDivisorOfZeroOrBelowIsAskedAgain) {
  std::vector<StockRecord> records = marketRecords();
  records.push_back(alphaTools());
  // Three answers are refused, 0, an empty line and -2, before 2 is taken: four prompts and three
  // requests to start again. The word split counts in lower case as well.
  AnalysisRun run(marketBytes(records),
                  std::string("N") + MARKET_KEYS + " split\r0\r\r-2\r2\r23.5\r");
  run.run();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.device.count("Enter divisor for split "), 4);
  EXPECT_EQ(run.device.count("Redo from start\n"), 3);
  EXPECT_EQ(run.recordBytes(4), recordBytes(alphaToolsAfterSplit()));
}

TEST(WeeklyAnalysis, DamagedValuesPrintReadably) {
  std::vector<StockRecord> records = marketRecords();
  std::vector<float> damaged = repeated({{10, 41}});
  // The NaN and the infinity land in slots 2 and 3, inside the newest five weeks, so they reach
  // the 5, 15 and 40 week averages alike.
  damaged[1] = std::nanf("");
  damaged[2] = INFINITY;
  records.push_back(record("DAMAGED", 0, "", 0, damaged));
  AnalysisRun run(marketBytes(records), std::string("N") + MARKET_KEYS + " 10\r");
  run.run();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.device.count(
                "     Price to 40 Wk low=  0%   Price to 40 Wk high=  Na%   P/E= No Earnings\n"),
            1);
  EXPECT_EQ(run.device.count("     Prev 5 Wk= NaN   Prev 15 Wk= NaN   Prev 40 Wk= NaN \n"), 1);
  EXPECT_EQ(run.device.count("No Recommendation- Investigate Reason\n"), 1);
}

TEST(WeeklyAnalysis, OverflowEndsTheRunWithTheFatalReport) {
  std::vector<StockRecord> records = marketRecords();
  records.push_back(record("HUGE", 0, "", 0, repeated({{FLT_MAX, 41}})));
  records.push_back(betaWidgets());
  Bytes before = marketBytes(records);
  // There is a price for record 5 as well, so the run cannot be ending merely because its keys
  // have run out.
  AnalysisRun run(before, std::string("N") + MARKET_KEYS + " 10\r41\r");
  run.run();
  EXPECT_EQ(run.status, FATAL_REPORT_STATUS);
  EXPECT_EQ(run.device.beeps(), 0);
  EXPECT_EQ(run.device.count("Record 4 of MARKET.DAT cannot be analysed.\n"
                             "\nOverflow in line 0 of module BLVANALY at address "),
            1);
  EXPECT_EQ(run.device.count("...End of Job..."), 0);
  // The week is all or nothing: records 1 to 3 done before it are not kept.
  EXPECT_EQ(run.fileBytes(), before);
  // MARKET.DAT alone is left in the folder: the failed run leaves no half-written second file
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(run.folder), fs::directory_iterator()), 1);
}

TEST(WeeklyAnalysis, EntryThatWouldOverflowIsAskedAgain) {
  // A stock whose history runs from -3E+38 to 0: this week's 3E+38 fits
  // its averages and percentages but not the chart's range.
  StockRecord wide = record("WIDE", 0, "", 0, repeated({{-3e38f, 1}, {0, 40}}));
  struct Case {
    const char* what;
    StockRecord stock;
    // When set, the run accepts a graphics mode and answers Y to the graph question; the x that
    // ends its accepted keys then answers the wait at the chart.
    bool charts;
    std::string prompt;    // where the entry is refused
    std::string refused;   // the entry typed there first
    std::string before;    // keys before the refused entry
    std::string accepted;  // the keys the run is compared with: the same without it
  };
  const std::string market = "500\r200\r";
  // The entries overflow at different steps. 45.25 / 1e-38 is itself beyond a single, about
  // 3.4E+38. With 1e-36 the quotients fit, 46 giving 4.6E+37, but fifteen of them add up to more
  // than a single holds. For the S&P, 3E38 over a low of 50 fits as a ratio and overflows as a
  // percentage.
  const Case cases[] = {
      {"Dow beyond a single", alphaTools(), false,
       "Please key in Dow Jones Industrial Average closing figure ", "1E39", market,
       "100\r60\r 10\r"},
      {"S&P whose low percentage overflows", alphaTools(), false,
       "Please key in Standard & Poors 500 closing figure ", "3E38", market + "100\r", "60\r 10\r"},
      {"price beyond a single", alphaTools(), false, "Enter this weeks closing price <XX.XX> ",
       "1e39", MARKET_KEYS + std::string(" "), "SPLIT\r2\r23.5\r"},
      {"price whose low percentage overflows", alphaTools(), false,
       "Enter this weeks closing price <XX.XX> ", "3e38", MARKET_KEYS + std::string(" "),
       "SPLIT\r2\r23.5\r"},
      {"split divisor whose quotients overflow", alphaTools(), false, "Enter divisor for split ",
       "1e-38", MARKET_KEYS + std::string(" SPLIT\r"), "2\r23.5\r"},
      {"split divisor leaving averages that overflow", alphaTools(), false,
       "Enter divisor for split ", "1e-36", MARKET_KEYS + std::string(" SPLIT\r"), "2\r23.5\r"},
      {"price after a split", alphaTools(), false, "Enter current price ", "3e38",
       MARKET_KEYS + std::string(" SPLIT\r2\r"), "23.5\r"},
      {"price beyond the chart's range", wide, true, "Enter this weeks closing price <XX.XX> ",
       "3e38", MARKET_KEYS + std::string(" "), "10\rx"},
      {"ordinary price whose low percentage overflows over a tiny low",
       record("SMALL", 0, "", 0, repeated({{10, 1}, {1e-30f, 40}})), false,
       "Enter this weeks closing price <XX.XX> ", "1e10", MARKET_KEYS + std::string(" "), "10\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<StockRecord> records = marketRecords();
    records.push_back(c.stock);
    std::vector<std::pair<int, int>> grids;
    if (c.charts) grids = {{25, 80}};
    const std::string start = c.charts ? "NY" : "N";

    AnalysisRun plain(marketBytes(records), start + c.before + c.accepted, grids);
    plain.run();
    // The run without the refused entry has to succeed first, or equal files at the end would
    // prove nothing.
    ASSERT_EQ(plain.status, 0);

    AnalysisRun run(marketBytes(records), start + c.before + c.refused + "\r" + c.accepted, grids);
    run.run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.device.keysLeft(), 0u);
    // The text is matched in one piece, so the refusal must come straight after the entry and the
    // same prompt must follow at once.
    EXPECT_EQ(run.device.count(c.prompt + c.refused + "\nOverflow\nRedo from start\n" + c.prompt),
              1);
    EXPECT_EQ(run.device.count("Overflow"), 1);
    EXPECT_EQ(run.device.count("...End of Job..."), 1);
    // The refused entry must leave no trace in the file: the result is that of the run in which it
    // was never typed.
    EXPECT_EQ(run.fileBytes(), plain.fileBytes());
  }
}

TEST(WeeklyAnalysis, OverflowFromTheStoredHistoryStillEndsTheRun) {
  // Histories that overflow with any ordinary price: the price is taken and
  // the record's own step ends the run.
  struct Case {
    const char* what;
    StockRecord stock;
  };
  const Case cases[] = {
      {"5 x 1E+38 overflows last week's 5-week sum",
       record("HUGE", 0, "", 0, repeated({{1e38f, 41}}))},
      {"a 40-week low of the smallest single overflows the low percentage",
       record("TINY", 0, "", 0, repeated({{10, 1}, {1e-45f, 40}}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<StockRecord> records = marketRecords();
    records.push_back(c.stock);
    AnalysisRun run(marketBytes(records), std::string("N") + MARKET_KEYS + " 10\r");
    run.run();
    EXPECT_EQ(run.status, FATAL_REPORT_STATUS);
    EXPECT_EQ(run.device.keysLeft(), 0u);
    // A new price could not cure these records, so asking again would never end; the entry must be
    // accepted and the failure reported instead.
    EXPECT_EQ(run.device.count("Redo from start"), 0);
    EXPECT_EQ(run.device.count("\nOverflow in line 0 of module BLVANALY at address "), 1);
    EXPECT_EQ(run.recordBytes(4), recordBytes(records[3]));
  }
}

// Lets writes grow no file beyond `bytes` while it lives.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, so the object should live just around the run. SIGXFSZ
  // is ignored before the limit is set, because its default action would end the test program;
  // with it ignored, a write past the limit fails with an error.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the old handler returns, so no write can meet the limit while the
  // signal would end the process.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST(WeeklyAnalysis, FailedWriteAfterTheProbeEndsTheRun) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> grids;
    std::string graphAnswer;
  };
  const Case cases[] = {
      {"no mode accepted: the probe's handler stays", {}, ""},
      {"a mode accepted: trapping off", {{25, 80}}, "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fourth record that is not whole: writing it back must grow the file.
    Bytes before = marketBytes(marketRecords());
    // 200 bytes are more than half of a record, so the count rounds up to four and there is one
    // stock. Writing it whole needs 4 * 232 = 928 bytes where the limit allows 896.
    before.resize(before.size() + 200, 0);
    AnalysisRun run(before, "N" + c.graphAnswer + MARKET_KEYS + " 10\r10\r", c.grids);
    {
      // Confined to this block so that the limit is gone before the checks below.
      FileSizeLimit limit(before.size());
      run.run();
    }
    EXPECT_EQ(run.status, FATAL_REPORT_STATUS);
    EXPECT_EQ(run.device.count("\nDisk full in line 0 of module BLVANALY at address "), 1);
    EXPECT_EQ(run.device.count("...End of Job..."), 0);
    EXPECT_EQ(run.device.beeps(), 0);
    // Records 1 to 3 would have fitted within the limit, yet they too must stand as before: the
    // week is kept whole or not at all.
    EXPECT_EQ(run.fileBytes(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(run.folder), fs::directory_iterator()), 1);
  }
}

TEST(WeeklyAnalysis, OpenFailureBeforeTheProbeIsReportedAndRetried) {
  // The folder "later" does not exist yet, so the first open fails. The leading space answers the
  // request to press a key, and N then declines the backup on the second try.
  AnalysisRun run({}, std::string(" N") + MARKET_KEYS + " ", {}, "later/MARKET.DAT");
  bool made = false;
  // Creates the folder once, at the first key wait, which stands for the correct disk being
  // inserted while the message is on the screen.
  run.device.beforeEveryKey = [&] {
    if (!made) fs::create_directory(run.folder / "later");
    made = true;
  };
  run.run();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.device.beeps(), 1);
  EXPECT_EQ(run.device.atKeys.at(0).at(23),
            "File not found. Insert correct disk and press any key to continue.");
  // The second try finds the folder but no file in it, and the run creates one with the three
  // market records.
  EXPECT_EQ(fs::file_size(run.folder / "later/MARKET.DAT"), 3u * RECORD_LENGTH);
}

TEST(WeeklyAnalysis, GraphQuestionAndChartWait) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> grids;
    std::string graphAnswer;
    bool asked;
    bool chartWait;
    int columns;
  };
  const Case cases[] = {
      {"no graphics mode: no question", {}, "", false, false, 80},
      {"mode 10, charts declined", {{25, 80}}, "n", true, false, 80},
      {"mode 10, charts wanted", {{25, 80}}, "y", true, true, 80},
      {"only a 320-pixel mode: no charts, 40 columns", {{25, 40}}, "", false, false, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<StockRecord> records = marketRecords();
    records.push_back(betaWidgets());
    // The keys fit the case exactly: an answer to the graph question where it is asked, and an x
    // where a chart waits. Checking below that none is left shows that no wait was skipped.
    std::string keys = "N" + c.graphAnswer + MARKET_KEYS + " 41\r" + (c.chartWait ? "x" : "");
    AnalysisRun run(marketBytes(records), keys, c.grids);
    run.run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.device.keysLeft(), 0u);
    EXPECT_EQ(run.console.screen().columns(), c.columns);
    EXPECT_EQ(run.device.count("Want to display a graph for each stock <Y/N>? "), c.asked ? 1 : 0);
    if (c.asked) {
      const Rows& question = run.device.atKeys.at(1);
      EXPECT_EQ(question[11], "                 Want to display a graph for each stock <Y/N>?");
    }
    // The screen at the last key wait: the chart with its prompt when charts are wanted, otherwise
    // the price entry.
    Rows chart = run.device.atKeys.back();
    if (c.chartWait) {
      EXPECT_EQ(chart[22].substr(44), "Hit any key to continue....");
      // The closing line stands on the first row, so the chart has been cleared away by then.
      EXPECT_EQ(utf8Rows(run.console.screen())[0], "...End of Job...");
    } else {
      // Just the wait after the market summary; a second one would mean that a chart was shown.
      EXPECT_EQ(run.device.count("Hit any key to continue...."), 1);
    }
  }
}

TEST(WeeklyAnalysis, ProbeOutcomes) {
  struct Case {
    const char* what;
    std::vector<std::int16_t> accepted;
    std::int16_t graphMode;
    bool graphsEnabled;
    float xScale;
    float yScale;
    int rows;
    int columns;
    bool trapping;
  };
  // Mode 12 wins although 11, 10 and 2 are accepted too. For modes 2 and 3 the scales are pixels
  // over a 640 x 350 design: 200 / 350 = 0.5714285, 720 / 640 = 1.125 and 348 / 350 = 0.9942857.
  // Mode 13 is kept as the screen's mode but has no graphs, and trapping stays on just where
  // nothing is accepted.
  const Case cases[] = {
      {"mode 12 first", {12, 11, 10, 2}, 12, true, 1.0f, 1.271428f, 30, 80, false},
      {"only 640 x 200 two colours", {2}, 2, true, 1.0f, 0.5714285f, 25, 80, false},
      {"only 720 x 348", {3}, 3, true, 1.125f, 0.9942857f, 25, 80, false},
      {"only a 320 x 200 mode", {13}, 13, false, 0.0f, 0.0f, 25, 40, false},
      {"nothing at all", {}, 0, false, 0.0f, 0.0f, 25, 80, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No keys are queued: only the probe is called, and it must ask nothing.
    AnalysisRun run(marketBytes(marketRecords()), "");
    run.device.acceptModes(c.accepted);
    run.analysis.probeDisplayMode();
    EXPECT_EQ(run.analysis.graphMode(), c.graphMode);
    EXPECT_EQ(run.analysis.graphsEnabled(), c.graphsEnabled);
    EXPECT_EQ(run.analysis.xScale(), c.xScale);
    EXPECT_EQ(run.analysis.yScale(), c.yScale);
    EXPECT_EQ(run.console.screen().rows(), c.rows);
    EXPECT_EQ(run.console.screen().columns(), c.columns);
    EXPECT_EQ(run.trap.trapping(), c.trapping);
    EXPECT_EQ(run.display.mode(), c.graphMode);
  }
}

// A run with its keys and transcript in files, as a scheduled run has them,
// the stock loop on `workers` threads besides the main one.
struct FileRun {
  int status = -1;
  Bytes transcript;
  Bytes market;
  int formedAhead = 0;
};
// Keys come from one file and the transcript goes to another. With workers 0 the stock loop stays
// on the calling thread, which gives the reference for the other runs.
FileRun runFromFiles(const Bytes& market, const std::string& keys, int workers) {
  WorkFolder work{"blvanaly-files"};
  writeFile("MARKET.DAT", market);
  writeFile("keys", keys);
  FileRun r;
  const int in = ::open("keys", O_RDONLY);
  const int out = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  {
    // The device and what is built on it live in this inner block, so they are gone before the
    // descriptors are closed and the transcript is read back.
    std::unique_ptr<Device> device = makeStreamDevice(in, out);
    Console console(*device);
    ErrorTrap trap(console, "BLVANALY");
    Display display(console);
    MarketFile file;
    WeeklyAnalysis analysis(console, trap, file, display);
    // Set before the run starts, since the stock loop takes place inside it.
    analysis.setStockWorkers(workers);
    r.status = runProgram(console, trap, [&] { analysis.runWeeklyAnalysis(); });
    file.close();
    r.formedAhead = analysis.stocksFormedAhead();
  }
  ::close(in);
  ::close(out);
  r.transcript = fileBytes("out");
  r.market = fileBytes("MARKET.DAT");
  return r;
}

// 700 stocks from a small generator of its own (the same bytes on every
// library), some with a name in the PC character set beyond ASCII.
std::vector<StockRecord> manyStocks() {
  std::vector<StockRecord> records = marketRecords();
  std::uint32_t seed = 7;
  auto next = [&seed] {
    // Unsigned arithmetic wraps at 32 bits, the same everywhere. The top 24 bits fit a float
    // exactly, so the result is the same on any machine and lies from 0 up to but not including 1.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  };
  // n is the record number, counted from 1 with the market's three records first; it therefore
  // stands at records[n - 1].
  for (int n = 4; n < 704; ++n) {
    std::vector<float> prices;
    float level = 5 + 100 * next();
    for (int w = 0; w < PRICE_SLOTS - 1; ++w) {
      prices.push_back(std::round(level * 100) / 100);
      // Each step back multiplies the level by 0.95 to 1.05. The level itself is not rounded, only
      // the price stored from it.
      level *= 0.95f + 0.1f * next();
    }
    const std::string name = (n % 7 == 0 ? "CAF\x82 " : "STOCK ") + std::to_string(n);
    // Every third stock is owned, at its price of the sixth newest week, and every tenth has no
    // earnings, so the run passes through the different texts for both.
    records.push_back(record(name, n % 3 == 0 ? prices[5] : 0,
                             "Line of business " + std::to_string(n % 11),
                             n % 10 == 0 ? 0 : prices[0] / 12, prices));
  }
  return records;
}

// The keys of a whole run over manyStocks: this week's price for each stock
// (stock n at n / 10 + 5), with the variations `variation` gives.
std::string manyKeys(const std::function<std::string(int, const std::string&)>& variation) {
  // The variation returns everything typed for the stock, line ends included. Stock 4 is offered
  // 5.40 and stock 703 is offered 75.30.
  std::string keys = std::string("N") + MARKET_KEYS + " ";
  for (int n = 4; n < 704; ++n) {
    char price[16];
    std::snprintf(price, sizeof price, "%.2f", n / 10.0 + 5);
    keys += variation(n, price);
  }
  return keys;
}

TEST(WeeklyAnalysis, StockLoopOnWorkersWritesWhatOneThreadWrites) {
  const Bytes market = marketBytes(manyStocks());
  std::vector<StockRecord> damaged = manyStocks();
  // Index 600 is record 601, far enough into the loop for workers to have formed stocks ahead of
  // the one that fails.
  damaged[600].prices = record("", 0, "", 0, repeated({{FLT_MAX, 41}})).prices;
  struct Case {
    const char* what;
    const Bytes* market;
    std::function<std::string(int, const std::string&)> variation;
    int status;
  };
  const Bytes damagedMarket = marketBytes(damaged);
  auto plain = [](int, const std::string& price) { return price + "\r"; };
  const Case cases[] = {
      // The runs that end on a failure first: once a week is stored, the
      // process ends any later run with STORED_BUT_FAILED_STATUS.
      {"keys that end at stock 650, part way through a line", &market,
       [](int n, const std::string& price) -> std::string {
         // Stock 650 gets three characters and no Enter, and the later stocks get nothing, so the
         // input ends in the middle of an entry.
         if (n > 650) return "";
         if (n == 650) return "12.";
         return price + "\r";
       },
       FATAL_REPORT_STATUS},
      {"a damaged record ends the run at record 601", &damagedMarket, plain, FATAL_REPORT_STATUS},
      {"a price a line", &market, plain, 0},
      {"splits, refusals and line ends of every kind", &market,
       [](int n, const std::string& price) -> std::string {
         // The divisors are different primes above 80, so no stock number below 704 meets two of
         // these rules, and each rule applies to at least four stocks.
         if (n % 97 == 0) return "SPLIT\r2\r" + price + "\r";
         if (n % 101 == 0) return "split\r\n3\r\n" + price + "\r\n";
         if (n % 89 == 0) return price + "\n";
         if (n % 83 == 0) return price + "\r\n";
         if (n % 113 == 0) return "SPLIT\r0\r2\r" + price + "\r";  // Redo from start
         if (n % 127 == 0) return "1E39\r" + price + "\r";         // Overflow
         if (n % 131 == 0) return "  " + price + "  \r";
         // Enter alone must count as a full answer. Were the price asked again, it would use up
         // the next stock's keys and the run would end short of input instead of with status 0.
         if (n % 137 == 0) return "\r";
         if (n % 139 == 0) return "9\b" + price + "\r";                       // a key rubbed out
         if (n % 149 == 0) return price + "," + price + "\r" + price + "\r";  // two items
         return price + "\r";
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string keys = manyKeys(c.variation);
    const FileRun one = runFromFiles(*c.market, keys, 0);
    EXPECT_EQ(one.status, c.status);
    EXPECT_EQ(one.formedAhead, 0);
    // Not a one-thread run in disguise: stocks were formed ahead, at least
    // the 64 after which workers that get no processor give way to one
    // thread for a while. On a loaded machine the workers may get no
    // processor in one run; every run must still write what one thread
    // writes, and one of a few must have had its workers at work.
    int mostAhead = 0;
    // Stops as soon as one run had 64 stocks formed ahead, and gives up after ten. The comparisons
    // inside hold for each attempt, whether or not its workers got any time.
    for (int attempt = 0; attempt < 10 && mostAhead < 64; ++attempt) {
      const FileRun several = runFromFiles(*c.market, keys, 3);
      mostAhead = std::max(mostAhead, several.formedAhead);
      EXPECT_EQ(several.status, one.status);
      EXPECT_EQ(several.market, one.market);
      ASSERT_EQ(several.transcript.size(), one.transcript.size());
      EXPECT_TRUE(several.transcript == one.transcript);
    }
    EXPECT_GE(mostAhead, 64);
  }
}

}  // namespace
}  // namespace blv
