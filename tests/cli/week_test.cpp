/*
 * Checks how a week's figures and a CSV of prices are either refused or carried through to
 * MARKET.DAT. The CSV text becomes entries in record order, which together with the four market
 * figures become the keys typed into the weekly run; the file that run should write is also formed
 * ahead and compared with the real one. A refusal is a CliError with the status EXIT_BAD_INPUT and
 * an exact message that names the line or the option at fault. The small cases share one market of
 * six records, the large ones build thousands of stocks so that the work is sliced. The last test
 * stands apart and checks how the data folder is chosen.
 */
#include "cli/week.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/weekly_analysis.h"
#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "cli/data_folder.h"
#include "program/console.h"
#include "program/display.h"
#include "program/error_trap.h"
#include "tests/support/bytes.h"
#include "tests/support/recording_device.h"
#include "tests/support/records.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

// Records are numbered from 1: the market's own are 1 to 3, and the stocks ACME, BETA CORP and
// GAMMA are 4 to 6. The messages expected below depend on these numbers.
std::vector<StockRecord> market() {
  std::vector<StockRecord> records(6);
  const char* names[] = {"A/D", "DOW", "S&P", "ACME", "BETA CORP", "GAMMA"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].name = fitText(names[i], NAME_WIDTH);
    records[i].prices.fill(10);
  }
  // GAMMA's tiny history lets an ordinary looking entry overflow: 1e30 fits a single, but against
  // 1e-30 it is a ratio of 1e60. Small prices such as 7.5 still pass.
  records[5].prices.fill(1e-30f);
  return records;
}

// Expects weekEntries to refuse the text for a fresh market(), with exactly this message. An
// accepted text is reported as a failure, and the caller's loop goes on to its next case.
void expectRefused(const std::string& text, const std::string& message) {
  try {
    weekEntries(text, "p.csv", market());
    ADD_FAILURE() << "accepted";
  } catch (const CliError& error) {
    EXPECT_EQ(error.status(), EXIT_BAD_INPUT);
    EXPECT_EQ(std::string(error.what()), message);
  }
}

TEST(Week, NamesARecordCannotTellApart) {
  // The editor cuts a name to the 20 characters a record holds: two long
  // names become one, and neither row can say which stock it means.
  std::vector<StockRecord> records = market();
  // Both names are cut to "INTERNATIONAL BUSINE", so records 4 and 6 can no longer be told apart
  // by name.
  records[3].name = fitText("INTERNATIONAL BUSINESS MACHINES", NAME_WIDTH);
  records[5].name = records[3].name;
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  // The full name has 31 characters and is refused for its length rather than cut, since the cut
  // name would match a stock the row may not mean.
  const Case cases[] = {
      {"a name two stocks have", "name,price\nBETA CORP,1\nINTERNATIONAL BUSINE,2\n",
       "p.csv:3: records 4 and 6 are both named \"INTERNATIONAL BUSINE\"; give these stocks by "
       "record number (a record column)"},
      {"a name longer than a record holds", "name,price\nINTERNATIONAL BUSINESS MACHINES,2\n",
       "p.csv:2: name \"INTERNATIONAL BUSINESS MACHINES\" is longer than the 20 characters a "
       "record's name holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      weekEntries(c.text, "p.csv", records);
      ADD_FAILURE() << "accepted";
    } catch (const CliError& error) {
      EXPECT_EQ(error.status(), EXIT_BAD_INPUT);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // By record number the same stocks are told apart.
  const std::vector<StockEntry> entries =
      weekEntries("record,price\n4,1\n5,2\n6,3\n", "p.csv", records);
  ASSERT_EQ(entries.size(), 3u);
  // The entry keeps the price as the text of the CSV, not as a number, because it is later typed
  // into the run as keys.
  EXPECT_EQ(entries[2].record, 6);
  EXPECT_EQ(entries[2].price, "3");
}

// Most cases leave out rows for other stocks as well, yet the message is about the faulty row:
// missing rows are reported only when every row given is in order.
TEST(Week, RowRefusals) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"no price column", "name,close\nACME,1\n",
       "p.csv:1: the header needs a name (or record) and a price column"},
      {"unknown name", "name,price\nACME,1\nBETA,2\n", "p.csv:3: no stock is named \"BETA\""},
      {"a market record by name", "name,price\nDOW,1\n", "p.csv:2: no stock is named \"DOW\""},
      {"a stock twice", "name,price\nACME,1\nBETA CORP,2\nACME  ,3\n",
       "p.csv:4: record 4 already has a row on line 2"},
      {"record out of range", "record,price\n3,1\n",
       "p.csv:2: record \"3\" is not a stock record (4 to 6)"},
      {"price not a number", "name,price\nACME,12.5x\n",
       "p.csv:2: price \"12.5x\" is not a number"},
      {"empty price", "name,price\nACME,\n", "p.csv:2: price \"\" is not a number"},
      {"price with a line break", "name,price\nACME,\"1\n2\"\n",
       "p.csv:2: price \"1\\n2\" is not a number"},
      {"price too large", "name,price\nACME,1e39\n",
       "p.csv:2: price \"1e39\" does not fit a single"},
      {"divisor 0", "name,price,split\nACME,5,0\n", "p.csv:2: split \"0\" is not above 0"},
      {"divisor below 0", "name,price,split\nACME,5,-2\n", "p.csv:2: split \"-2\" is not above 0"},
      {"divisor not a number", "name,price,split\nACME,5,two\n",
       "p.csv:2: split \"two\" is not a number"},
      {"split overflows", "name,price,split\nACME,5,1e-38\n",
       "p.csv:2: the split by \"1e-38\" overflows the history"},
      {"range overflows", "name,price\nGAMMA,1e30\n",
       "p.csv:2: the price \"1e30\" overflows the range or the P/E ratio"},
      {"stocks without a row", "name,price\nBETA CORP,1\n", "p.csv: no row for ACME, GAMMA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefused(c.text, c.message);
  }
}

// A long file is checked in slices; the refusal is still the first that
// checking row by row meets, whichever slice finds it, by name or by record.
TEST(Week, TheFirstRefusalOfALongFile) {
  std::vector<StockRecord> records = market();
  // Keeps only the three market records, so stock k becomes record k + 4 and the last is record
  // 9003.
  records.resize(3);
  const int stocks = 9000;
  for (int k = 0; k < stocks; ++k) {
    StockRecord r;
    r.name = fitText("STOCK " + std::to_string(k), NAME_WIDTH);
    r.prices.fill(10);
    records.push_back(r);
  }
  // Row k + 2 gives stock k (record k + 4) unless a case says otherwise.
  struct Case {
    const char* what;
    // "=N" makes the row give stock N instead of its own, "UNKNOWN" gives no known stock, and any
    // other text replaces the price.
    std::vector<std::pair<int, std::string>> rows;  // stock, its row's fields
    std::string message;
  };
  const Case cases[] = {
      {"a price late, another later",
       {{7000, "x"}, {8500, "y"}},
       "p.csv:7002: price \"x\" is not a number"},
      {"an early price, a stock unknown later",
       {{100, "x"}, {5000, "UNKNOWN"}},
       "p.csv:102: price \"x\" is not a number"},
      {"a stock twice, its second row in a later slice, a price after it",
       {{6000, "=0"}, {6001, "z"}},
       "p.csv:6002: record 4 already has a row on line 2"},
      {"a stock twice before a refusal of its own slice",
       {{8000, "=8001"}, {8001, "z"}},
       "p.csv:8003: record 8005 already has a row on line 8002"},
      {"the last row", {{stocks - 1, "z"}}, "p.csv:9001: price \"z\" is not a number"},
  };
  // Names and record numbers are looked up in different ways, and both must meet the same first
  // refusal.
  for (bool byName : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (byName ? " (by name)" : " (by record)"));
      std::string text = byName ? "name,price\n" : "record,price\n";
      for (int k = 0; k < stocks; ++k) {
        int stock = k;
        std::string price = "1";
        for (const auto& [at, fields] : c.rows) {
          if (at != k) continue;
          if (fields.starts_with('='))
            stock = std::stoi(fields.substr(1));
          else if (fields == "UNKNOWN")
            stock = -1;
          else
            price = fields;
        }
        // An unknown stock is a name no record has or, by number, record 1, which exists but
        // belongs to the market and not to a stock.
        text += (stock < 0 ? (byName ? "NO SUCH STOCK" : "1")
                 : byName  ? "STOCK " + std::to_string(stock)
                           : std::to_string(stock + FIRST_STOCK_RECORD)) +
                "," + price + "\n";
      }
      // Stays empty when nothing is raised, so an accepted file fails the comparison below.
      std::string message;
      try {
        weekEntries(text, "p.csv", records);
      } catch (const CliError& error) {
        message = error.what();
      }
      EXPECT_EQ(message, c.message);
    }
  }
  // And a file without a refusal gives every stock's entry in record order.
  std::string text = "record,price\n";
  for (int k = stocks - 1; k >= 0; --k) text += std::to_string(k + FIRST_STOCK_RECORD) + ",1\n";
  const std::vector<StockEntry> entries = weekEntries(text, "p.csv", records);
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(stocks));
  for (int k = 0; k < stocks; ++k)
    ASSERT_EQ(entries[static_cast<std::size_t>(k)].record, k + FIRST_STOCK_RECORD);
}

TEST(Week, KeysInRecordOrderAsWritten) {
  // The rows are out of record order, end in CR LF, and hold a quoted name, a price with blanks
  // round it and empty split fields, which mean no split.
  std::vector<StockEntry> entries = weekEntries(
      "name,price,split\r\nGAMMA, 7.5 ,\r\nACME,1.10,\r\n\"BETA CORP\",9,2\r\n", "p.csv", market());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].record, 4);
  WeekFigures figures{"1234", "789", "3461.5", "409.87"};
  EXPECT_NO_THROW(checkFigures(figures));
  // The four figures come first, each ended by Enter, then the stocks in record order. The blank
  // before 1.10 is not in the CSV, while those round 7.5 are and stay as written. BETA CORP's
  // split is typed ahead of its price: SPLIT, the divisor 2, then 9.
  EXPECT_EQ(weekKeys(figures, entries, false),
            "N1234\r789\r3461.5\r409.87\r 1.10\rSPLIT\r2\r9\r 7.5 \r");
  EXPECT_EQ(weekKeys(figures, entries, true).substr(0, 1), "Y");
  std::vector<StockEntry> byRecord =
      weekEntries("record,price\n6,1\n5,2\n4,3\n", "p.csv", market());
  EXPECT_EQ(byRecord[2].price, "1");
}

// The entry check of the weekly run decides: a damaged record's price (its
// figures overflow with 0 and 1 too) is the run's to report, not the row's.
TEST(Week, ADamagedRecordsEntryIsTakenAsTheRunTakesIt) {
  std::vector<StockRecord> records = market();
  // Adding up even two such prices passes the largest single, so no entry could make this record's
  // figures fit. That is why 3e38 is accepted here, while GAMMA's 1e30 is refused in RowRefusals.
  records[3].prices.fill(FLT_MAX);
  std::vector<StockEntry> entries =
      weekEntries("record,price\n4,3e38\n5,1\n6,1\n", "p.csv", records);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].price, "3e38");
}

// The week formed ahead is the file the run writes from the same keys, byte
// for byte: prices as the run reads them (blanks, no decimals, exponents,
// more digits than a single holds), splits, owned stocks, a stock without
// earnings; and nothing where an entry is not one per stock in order.
TEST(Week, TheExpectedWeekIsTheFileTheRunWrites) {
  std::vector<StockRecord> records{makeRecord("A/D", 0, 0, trend(15000, 40, 16)),
                                   makeRecord("DOW", 0, 0, trend(30000, 15)),
                                   makeRecord("SP", 0, 0, trend(4000, -2))};
  // The choices below go by k modulo 3, 5, 7 and 11, which share no factor. Within 1155 stocks
  // each price therefore meets owned and not owned, with and without earnings, with and without a
  // split. Stock 0 gives the row "4,12.5,2" and stock 11 gives "15,0.10,3".
  const char* const prices[] = {"12.5", " 7.5 ", "7", "1e1", "0.10", "3.14159265", "99999.99"};
  const char* const splits[] = {"2", "0.5", "3"};
  std::string csv = "record,price,split\n";
  // Enough stocks to be formed in slices.
  for (int k = 0; k < 8300; ++k) {
    const float base = 5.0f + static_cast<float>(k % 97);
    records.push_back(makeRecord("STOCK " + std::to_string(k), k % 3 == 0 ? base : 0.0f,
                                 k % 5 == 0 ? 0.0f : 1.25f,
                                 trend(base, 0.01f * static_cast<float>(k % 7 - 3))));
    csv += std::to_string(k + FIRST_STOCK_RECORD) + "," + prices[k % std::size(prices)] + "," +
           (k % 11 == 0 ? splits[k % std::size(splits)] : "") + "\n";
  }
  const WeekFigures figures{"500", "200", "30100.5", "4010"};
  const std::vector<StockEntry> entries = weekEntries(csv, "p.csv", records);
  // Formed from the records in memory, before the run below changes the file.
  const std::optional<Bytes> expected = expectedWeek(MarketRecords(records), figures, entries);
  ASSERT_TRUE(expected);

  WorkFolder work("blvexpected");
  writeFile("MARKET.DAT", marketBytes(records));
  RecordingDevice device;
  device.setRedirected(true);
  // The run gets the same figures and entries as expectedWeek, but as keystrokes, so it reads and
  // rounds the prices by its own means.
  device.type(weekKeys(figures, entries, false));
  Console console(device);
  ErrorTrap trap(console, "BLVANALY");
  Display display(console);
  MarketFile file;
  WeeklyAnalysis analysis(console, trap, file, display);
  ASSERT_EQ(runProgram(console, trap, [&] { analysis.runWeeklyAnalysis(); }), 0);
  // Keys left over would mean that the prompts and the keys had gone out of step, even if the run
  // ended with 0.
  ASSERT_EQ(device.keysLeft(), 0u);
  EXPECT_TRUE(fileBytes("MARKET.DAT") == *expected);

  // weekEntries would not return lists like these, so they are made by altering good ones: record
  // 14 left out, record 14 replaced by a second entry for record 4 with the count still right, and
  // a price no single holds.
  std::vector<StockEntry> skipped = entries;
  skipped.erase(skipped.begin() + 10);
  std::vector<StockEntry> another = entries;
  another[10].record = 4;
  std::vector<StockEntry> overflowing = entries;
  overflowing[10].price = "1e39";
  for (const auto& wrong : {skipped, another, overflowing})
    EXPECT_FALSE(expectedWeek(MarketRecords(records), figures, wrong));
  // The market figures are checked too: one that is not a number gives no week, even with good
  // entries.
  EXPECT_FALSE(expectedWeek(MarketRecords(records), {"500", "200", "x", "4010"}, entries));
}

// A CSV refused while the rest of the week is still being made ready for
// it (the index of a large market's names): the refusal, the status and
// MARKET.DAT as it was.
TEST(Week, ARefusedCsvOfALargeMarketLeavesItAsItWas) {
  std::vector<StockRecord> records{makeRecord("A/D", 0, 0, trend(15000, 40, 16)),
                                   makeRecord("DOW", 0, 0, trend(30000, 15)),
                                   makeRecord("SP", 0, 0, trend(4000, -2))};
  for (int k = 0; k < 30000; ++k)
    records.push_back(makeRecord("STOCK " + std::to_string(k), 0, 1, trend(10, 0.01f)));
  WorkFolder work("blvweekrefused");
  const Bytes before = marketBytes(records);
  writeFile("MARKET.DAT", before);
  { std::ofstream("prices.csv") << "name,price\nSTOCK 0,12.5,1\n"; }
  // argv keeps a pointer into this string, so it must live until the command has run.
  const std::string folder = work.path().string();
  const char* const argv[] = {"belvaro", "-d",          folder.c_str(), "week",  "--advancing",
                              "500",     "--declining", "200",          "--dow", "30100",
                              "--sp500", "4010",        "prices.csv",   nullptr};
  std::ostringstream out;
  std::ostringstream err;
  try {
    // The closing nullptr is not counted, which leaves 13 arguments. The figures are valid, so the
    // refusal can only come from the CSV, whose row has three fields under a header of two.
    runCommandLine(static_cast<int>(std::size(argv)) - 1, argv, CommandSet::NAMED, out, err);
    ADD_FAILURE() << "accepted";
  } catch (const CliError& error) {
    EXPECT_EQ(error.status(), EXIT_BAD_INPUT);
    EXPECT_EQ(std::string(error.what()), "prices.csv:2: 3 fields, the header has 2");
  }
  EXPECT_TRUE(fileBytes("MARKET.DAT") == before);
}

// A close is judged with the history of its index record, not by its size alone: both refused
// closes fit a single by themselves, but the figures made from them do not.
TEST(Week, IndexClosesByTheEntryCheck) {
  std::vector<StockRecord> records = market();
  EXPECT_NO_THROW(checkIndexCloses({"1", "1", "3461.5", "409.87"}, records));
  struct Case {
    WeekFigures figures;
    std::string message;
  };
  const Case cases[] = {
      {{"1", "1", "3e38", "1"}, "--dow \"3e38\" overflows the figures of DOW (record 2)"},
      {{"1", "1", "1", "1e38"}, "--sp500 \"1e38\" overflows the figures of S&P (record 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      checkIndexCloses(c.figures, records);
      ADD_FAILURE() << "accepted";
    } catch (const CliError& error) {
      EXPECT_EQ(error.status(), EXIT_BAD_INPUT);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // With its history at FLT_MAX the DOW record overflows whatever is entered, so the close refused
  // above is now accepted, the same rule as for a damaged stock.
  records[1].prices.fill(FLT_MAX);
  EXPECT_NO_THROW(checkIndexCloses({"1", "1", "3e38", "1"}, records));
}

TEST(Week, FigureRefusals) {
  struct Case {
    WeekFigures figures;
    std::string message;
  };
  // Each case spoils one figure and leaves the others at 1, so the option named in the message
  // must be that figure's. The advancing and declining counts are 16-bit whole numbers, the two
  // closes singles.
  const Case cases[] = {
      {{"40000", "1", "1", "1"},
       "--advancing \"40000\" does not fit a whole number from -32768 to 32767"},
      {{"1", "x", "1", "1"}, "--declining \"x\" is not a number"},
      {{"1", "1", "1e39", "1"}, "--dow \"1e39\" does not fit a single"},
      {{"1", "1", "1", ""}, "--sp500 \"\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      checkFigures(c.figures);
      ADD_FAILURE() << "accepted";
    } catch (const CliError& error) {
      EXPECT_EQ(error.status(), EXIT_BAD_INPUT);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(DataFolder, TheFirstSourceThatApplies) {
  namespace fs = std::filesystem;
  // The process number keeps test runs at the same time from sharing the folder. An empty
  // MARKET.DAT is enough, as only its presence counts.
  fs::path withMarket = fs::temp_directory_path() / ("belvaro-folder-" + std::to_string(getpid()));
  fs::create_directories(withMarket);
  { std::ofstream(withMarket / "MARKET.DAT"); }
  fs::path without = "/nonexistent-folder";
  struct Case {
    FolderSources sources;
    fs::path folder;
  };
  // Each case drops the source that won before it. An empty second source counts as not given, so
  // the folder holding MARKET.DAT wins, and it goes before /xdg. A relative third source is passed
  // over, as the XDG rules ask, and the home folder's .local/share is used instead.
  const Case cases[] = {
      {{"/d", "/env", "/xdg", "/home/u", withMarket}, "/d"},
      {{std::nullopt, "/env", "/xdg", "/home/u", withMarket}, "/env"},
      {{std::nullopt, "", "/xdg", "/home/u", withMarket}, withMarket},
      {{std::nullopt, std::nullopt, "/xdg", "/home/u", without}, "/xdg/belvaro"},
      {{std::nullopt, std::nullopt, "relative", "/home/u", without},
       "/home/u/.local/share/belvaro"},
      {{std::nullopt, std::nullopt, std::nullopt, "/home/u", without},
       "/home/u/.local/share/belvaro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    EXPECT_EQ(dataFolder(c.sources), c.folder);
  }
  // With no source given and no MARKET.DAT in the last folder there is nothing to fall back on, so
  // it throws instead of guessing.
  EXPECT_THROW(dataFolder({std::nullopt, std::nullopt, std::nullopt, std::nullopt, without}),
               CliError);
  // The checks above are EXPECT ones, which carry on after a failure, so the folder is removed
  // then too.
  fs::remove_all(withMarket);
}

}  // namespace
}  // namespace blv
