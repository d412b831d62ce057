// Every command that reads a CSV reads the same broker formats alike: one
// table of formats, each applied to the file of every command (history,
// init, backtest, import, week). Each format must give what the plain file
// gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "cli/backtest_input.h"
#include "cli/cli_error.h"
#include "cli/export.h"
#include "cli/history.h"
#include "cli/import.h"
#include "cli/init.h"
#include "cli/week.h"
#include "core/code_page.h"
#include "core/number_text.h"

namespace blv {
namespace {

namespace chr = std::chrono;

using DateWriter = std::string (*)(chr::sys_days);

// Pads day and month to two digits, so January 6 becomes 06.01.2025.
std::string dayFirst(chr::sys_days d) {
  const chr::year_month_day ymd{d};
  char text[16];
  std::snprintf(text, sizeof text, "%02u.%02u.%04d", static_cast<unsigned>(ymd.day()),
                static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
  return text;
}

// Writes no leading zeros, unlike dayFirst: January 6 becomes 1/6/2025, so the width of a date
// varies and the reader has to take one-digit parts too.
std::string monthFirst(chr::sys_days d) {
  const chr::year_month_day ymd{d};
  char text[16];
  std::snprintf(text, sizeof text, "%u/%u/%04d", static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()));
  return text;
}

// A way a broker writes a file.
struct Format {
  const char* what;
  char separator;
  bool decimalComma;   // numbers written 12,25
  DateWriter date;     // how a date is written
  bool shoutedNames;   // header names upper case with blanks around
  bool nullRows;       // holiday rows with null prices among the price rows
  // Left as {}, the command is told nothing and has to find the decimal mark and the order of the
  // dates from the file itself.
  CsvReading reading;  // the options given
};

// The plain format must stay first: the tests know it by its address, and most take its result in
// the first round as the one later rounds must match. Where no date order is given, the data still
// settles it, because it runs past the twelfth of a month: 13.01.2025 has no month-first reading.
const Format FORMATS[] = {
    {"plain", ',', false, +[](chr::sys_days d) { return isoText(d); }, false, false, {}},
    {"upper case names with blanks, a time of day",
     ',',
     false,
     +[](chr::sys_days d) { return isoText(d) + " 00:00:00"; },
     true,
     false,
     {}},
    {"semicolons, decimal commas, day-first found by itself",
     ';',
     true,
     dayFirst,
     false,
     false,
     {}},
    {"tabs, month-first found by itself, null rows", '\t', false, monthFirst, false, true, {}},
    {"semicolons, decimal commas, --date-format dmy, null rows",
     ';',
     true,
     dayFirst,
     true,
     true,
     {false, DateOrder::DAY_FIRST}},
    {"commas, quoted decimal commas with --decimal-comma, a time with zone",
     ',',
     true,
     +[](chr::sys_days d) { return isoText(d) + "T16:00:00Z"; },
     false,
     false,
     {true, DateOrder::UNKNOWN}},
};

// Keeps the day rather than a text, so the same rows can be written with the date function of
// whichever format is at hand.
struct DateField {
  chr::sys_days day;
};
// A type of its own, so that write can tell a number from a text: only a Number has its point
// turned into a comma, while a name keeps its characters.
struct Number {
  std::string text;  // with a decimal point
};
using Field = std::variant<std::string, Number, DateField>;

// A file of rows in the format: the header's names shouted where the format
// does, numbers with its decimal mark, dates as it writes them.
std::string write(const Format& f, const std::vector<std::string>& header,
                  const std::vector<std::vector<Field>>& rows) {
  const std::string sep(1, f.separator);
  // Quotes a field only if it needs it. With commas as separators and decimal commas, 12.25 goes
  // out as "12,25" inside quotes; the semicolon formats leave 12,25 bare.
  auto text = [&](std::string field) {
    if (field.find(f.separator) != std::string::npos || field.find('"') != std::string::npos)
      return "\"" + field + "\"";
    return field;
  };
  std::string out;
  for (std::size_t i = 0; i < header.size(); ++i) {
    std::string name = header[i];
    // Turns date into DATE with a blank on either side. The blanks are added before text is
    // called, so they would stand inside the quotes of a quoted name.
    if (f.shoutedNames) {
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      name = " " + name + " ";
    }
    out += (i ? sep : "") + text(name);
  }
  out += "\r\n";
  for (const std::vector<Field>& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      std::string field;
      // A variant holds one alternative at a time, so just one of these three tests fills the
      // field. A string goes out as it is, which is how null and empty cells reach the file.
      if (auto* t = std::get_if<std::string>(&row[i])) field = *t;
      if (auto* n = std::get_if<Number>(&row[i])) {
        field = n->text;
        if (f.decimalComma)
          for (char& c : field)
            if (c == '.') c = ',';
      }
      if (auto* d = std::get_if<DateField>(&row[i])) field = f.date(d->day);
      out += (i ? sep : "") + text(field);
    }
    out += "\r\n";
  }
  return out;
}

// With 45 weeks the data runs from Monday, January 6 to Friday, November 14, so TODAY lies after
// all of it.
const chr::sys_days FIRST_MONDAY = chr::sys_days{chr::year{2025} / chr::January / 6};
const chr::sys_days TODAY = chr::sys_days{chr::year{2025} / 12 / 31};
constexpr int WEEKS = 45;

// Goes from 10.25 up to 59.25 and starts over after 50 values. The quarter gives every price a
// decimal mark to write and is exact in binary, so the tests can compare floats for equality.
Number price(int n) {
  return {std::to_string(10 + n % 50) + ".25"};
}

// Daily closes, Monday to Friday, for `WEEKS` weeks; a holiday's null row
// on some Saturdays where the format has them. `lead` comes first in every
// row (the backtest's name).
std::vector<std::vector<Field>> dailyCloses(const Format& f, const std::vector<Field>& lead) {
  std::vector<std::vector<Field>> rows;
  // Counts the closes written so far, not the days: 5 after the first week and 225 at the end.
  int n = 0;
  for (chr::sys_days d = FIRST_MONDAY; d < FIRST_MONDAY + chr::days{7 * WEEKS}; d += chr::days{1}) {
    std::vector<Field> row = lead;
    row.push_back(DateField{d});
    if (chr::weekday{d} == chr::Sunday) continue;
    if (chr::weekday{d} == chr::Saturday) {
      // On the Saturday of week w, counted from 1, n is 5w, so every third week gets a null row,
      // 15 in all.
      if (!f.nullRows || n % 3 != 0) continue;
      // The two spellings take turns: the word null in week 3, where n is 15, and an empty cell in
      // week 6, where n is 30.
      row.push_back(std::string(n % 2 ? "null" : ""));
    } else {
      row.push_back(price(++n));
    }
    rows.push_back(row);
  }
  return rows;
}

// Looks at the last field only, where dailyCloses puts the price. A Number never matches, so just
// the Saturday rows count, and the result is what a command has to report as skipped: 15 with null
// rows, 0 without.
int nullRowsOf(const Format& f, const std::vector<std::vector<Field>>& rows) {
  int count = 0;
  if (f.nullRows)
    for (const auto& row : rows)
      if (auto* t = std::get_if<std::string>(&row.back()); t && (t->empty() || *t == "null"))
        ++count;
  return count;
}

TEST(BrokerFormats, History) {
  PriceSlots plain{};
  for (const Format& f : FORMATS) {
    SCOPED_TRACE(f.what);
    const auto rows = dailyCloses(f, {});
    const WeeklyHistory history =
        weeklyHistory(write(f, {"Date", "Close"}, rows), "p.csv", "Close", TODAY, {}, f.reading);
    // Each week has its five closes besides any null row, so no week may end up carried.
    EXPECT_TRUE(history.carried.empty());
    EXPECT_EQ(history.skipped, nullRowsOf(f, rows));
    // The first round compares the plain result with itself. The worked value after the loop keeps
    // the formats from passing by all agreeing on a wrong result.
    if (&f == &FORMATS[0]) plain = history.prices;
    EXPECT_EQ(history.prices, plain);
  }
  // Slot 1 is the newest week, whose last close is number 225: 10 + 225 % 50 + 0.25 = 35.25.
  EXPECT_EQ(plain[1], 10 + (WEEKS * 5) % 50 + 0.25f);
}

TEST(BrokerFormats, Init) {
  PriceSlots plain{};
  for (const Format& f : FORMATS) {
    SCOPED_TRACE(f.what);
    std::vector<std::vector<Field>> rows;
    for (int w = 0; w < WEEKS; ++w)
      rows.push_back({DateField{FIRST_MONDAY + chr::days{7 * w + 4}},
                      Number{std::to_string(1500 + w)}, Number{"1400"}});
    const AdvanceDeclineHistory line = advanceDeclineHistory(
        write(f, {"date", "advancing", "declining"}, rows), "ad.csv", TODAY, f.reading);
    // The rows are dated on Fridays, but latest is the Monday of the week: the last row, of
    // November 14, gives November 10.
    EXPECT_EQ(line.latest, FIRST_MONDAY + chr::days{7 * (WEEKS - 1)});
    if (&f == &FORMATS[0]) plain = line.line;
    EXPECT_EQ(line.line, plain);
  }
  // Week w adds 1500 + w - 1400 = 100 + w, so the running sum ends at 4500 + 990 = 5490.
  EXPECT_EQ(plain[1], static_cast<float>(WEEKS * 100 + (WEEKS - 1) * WEEKS / 2));
}

TEST(BrokerFormats, Backtest) {
  std::vector<float> plainDow, plainCloses;
  for (const Format& f : FORMATS) {
    SCOPED_TRACE(f.what);
    std::vector<std::vector<Field>> weeks;
    for (int w = 0; w < WEEKS; ++w) {
      const chr::sys_days friday = FIRST_MONDAY + chr::days{7 * w + 4};
      weeks.push_back(
          {DateField{friday}, Number{"1500"}, Number{"1400"}, price(w), Number{"4000.5"}});
      // Weeks 5, 15, 25 and 35 get a second row, dated Thursday but placed after the Friday's. It
      // has to be skipped and counted, hence the 4 expected below; taken as a week's figures, its
      // zeros would break the check of advancing.
      if (f.nullRows && w % 10 == 5)
        weeks.push_back({DateField{friday - chr::days{1}}, Number{"0"}, Number{"0"},
                         std::string("null"), std::string("null")});
    }
    const MarketWeeks market = readMarketWeeks(
        write(f, {"date", "advancing", "declining", "dow", "sp500"}, weeks), "m.csv", f.reading);
    std::vector<float> dow;
    for (const MarketWeek& week : market.weeks) {
      EXPECT_EQ(week.advancing, 1500);
      EXPECT_EQ(week.sp500, 4000.5f);
      dow.push_back(week.dow);
    }
    EXPECT_EQ(market.skipped, f.nullRows ? 4 : 0);
    EXPECT_EQ(market.firstMonday, FIRST_MONDAY);

    // The semicolon in the name forces quotes in the semicolon formats, so a reader that split
    // inside quotes would get the name and the columns wrong.
    const auto rows = dailyCloses(f, {std::string("ACME; Inc")});
    // No count is -1, so a reader that left skipped untouched would fail even where 0 is expected.
    int skipped = -1;
    const std::vector<StockCloses> stocks =
        readStockCloses(write(f, {"name", "date", "close"}, rows), "p.csv", f.reading, &skipped);
    EXPECT_EQ(skipped, nullRowsOf(f, rows));
    ASSERT_EQ(stocks.size(), 1u);
    EXPECT_EQ(stocks[0].name, "ACME; Inc");
    EXPECT_TRUE(stocks[0].carried.empty());
    if (&f == &FORMATS[0]) {
      plainDow = dow;
      plainCloses = stocks[0].closes;
    }
    EXPECT_EQ(dow, plainDow);
    EXPECT_EQ(stocks[0].closes, plainCloses);
  }
  EXPECT_EQ(plainDow.size(), static_cast<std::size_t>(WEEKS));
  // Here the closes run from oldest to newest, the reverse of the price slots, so the 35.25 of the
  // newest week stands at the back.
  EXPECT_EQ(plainCloses.back(), 10 + (WEEKS * 5) % 50 + 0.25f);
}

// The backtest reads its files row by row: a file whose day-first dates
// come after year-first ones is read again once their order is known,
// with nothing of the first reading kept.
TEST(BrokerFormats, BacktestReadsAgainInTheOrderOfTheDates) {
  const Format& plain = FORMATS[0];
  const auto rows = dailyCloses(plain, {std::string("A")});
  const std::string iso = write(plain, {"name", "date", "close"}, rows);
  // Cuts after the line in which the middle falls, which keeps 113 of the 225 rows year-first. The
  // first row rewritten is then 12.06.2025, which reads either way; only 13.06.2025 after it
  // settles the order.
  std::string mixed = iso.substr(0, iso.find("\r\n", iso.size() / 2) + 2);
  for (std::size_t i = mixed.size(); i < iso.size();) {
    const std::size_t end = iso.find("\r\n", i);
    std::string line = iso.substr(i, end - i);
    // The name A has no comma, so the first comma ends it and the next ten characters are the ISO
    // date.
    const std::size_t at = line.find(',') + 1;
    const std::string date = line.substr(at, 10);
    line.replace(at, 10, dayFirst(*isoDate(date)));
    mixed += line + "\r\n";
    // write ends the last line with CR LF too, so end is found for each line and the loop stops
    // exactly at the end of the text.
    i = end + 2;
  }
  ASSERT_NE(mixed, iso);
  const std::vector<StockCloses> once = readStockCloses(iso, "p.csv");
  const std::vector<StockCloses> again = readStockCloses(mixed, "p.csv");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].closes, once[0].closes);
  EXPECT_EQ(again[0].firstMonday, once[0].firstMonday);
}

// Gives each price a value of its own, so a column or record read one place off shows: slot 3 of
// ACME, at index 3, is 3003.5. Records are numbered from 1, which makes ACME 4 and BETA 5 in the
// Week test.
std::vector<StockRecord> market() {
  std::vector<StockRecord> records(5);
  const char* names[] = {"Advance/Decline Line", "Dow Jones Industrial", "Standard & Poors 500",
                         "ACME", "BETA"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].name = fitText(names[i], NAME_WIDTH);
    records[i].lineOfBusiness = fitText("line", LINE_OF_BUSINESS_WIDTH);
    records[i].purchasePrice = 12.5f * static_cast<float>(i);
    records[i].earnings = -0.75f;
    for (int w = 1; w <= PRICE_SLOTS; ++w)
      records[i].prices[w] = static_cast<float>(1000 * i + w) + 0.5f;
  }
  return records;
}

// The wide form as the format writes it; price columns named by their weeks'
// Fridays (export --dated) in every format but the plain one.
TEST(BrokerFormats, Import) {
  const std::vector<StockRecord> records = market();
  const chr::sys_days lastFriday = FIRST_MONDAY + chr::days{7 * (WEEKS - 1) + 4};
  for (const Format& f : FORMATS) {
    SCOPED_TRACE(f.what);
    std::vector<std::string> header = wideHeader();
    const bool dated = &f != &FORMATS[0];
    std::vector<std::vector<Field>> rows;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const StockRecord& r = records[i];
      std::vector<Field> row{std::to_string(i + 1), cp437ToUtf8(withoutTrailingBlanks(r.name)),
                             Number{singleText(r.purchasePrice)},
                             cp437ToUtf8(withoutTrailingBlanks(r.lineOfBusiness)),
                             Number{singleText(r.earnings)}};
      for (int w = 1; w <= PRICE_SLOTS; ++w) row.push_back(Number{singleText(r.prices[w])});
      rows.push_back(row);
    }
    // Five columns come before the prices, so price w stands at index 4 + w. Slot 1 is the newest
    // week and the dates run backwards: November 14 at index 5, November 7 at index 6.
    if (dated)
      for (int w = 1; w <= PRICE_SLOTS; ++w)
        header[static_cast<std::size_t>(4 + w)] = f.date(lastFriday - chr::days{7 * (w - 1)});
    const std::string text = write(f, header, rows);
    std::optional<Date> weekEnding;
    const std::vector<StockRecord> imported = importCsv(text, "x.csv", f.reading, &weekEnding);
    ASSERT_EQ(imported.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      // The file holds the name without its trailing blanks, so import has to bring it back to the
      // form fitText gave it.
      EXPECT_EQ(imported[i].name, records[i].name);
      EXPECT_EQ(imported[i].purchasePrice, records[i].purchasePrice);
      EXPECT_EQ(imported[i].earnings, records[i].earnings);
      EXPECT_EQ(imported[i].prices, records[i].prices);
    }
    // Only dated price columns can tell which week the file ends with; the plain header must leave
    // weekEnding unset.
    if (dated) {
      ASSERT_TRUE(weekEnding);
      EXPECT_EQ(dateText(*weekEnding), isoText(lastFriday));
    } else {
      EXPECT_FALSE(weekEnding);
    }
  }
}

TEST(BrokerFormats, Week) {
  const std::vector<StockRecord> records = market();
  for (const Format& f : FORMATS) {
    SCOPED_TRACE(f.what);
    // BETA comes first in the file, yet the entries are expected in the order of the records, ACME
    // before BETA.
    const std::string text = write(f, {"name", "price", "split"},
                                   {{std::string("BETA"), Number{"21.5"}, std::string()},
                                    {std::string("ACME"), Number{"10.25"}, Number{"2"}}});
    const std::vector<StockEntry> entries = weekEntries(text, "w.csv", records, f.reading);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].record, 4);
    // The price stays a text and has a decimal point again, even where the file says 10,25.
    EXPECT_EQ(entries[0].price, "10.25");
    EXPECT_EQ(entries[0].split, "2");
    EXPECT_EQ(entries[1].record, 5);
    EXPECT_EQ(entries[1].price, "21.5");
  }
}

// A refusal names the file, the line, the column and what it expects, in
// the same words for every command.
TEST(BrokerFormats, RefusalsAlike) {
  // Begins with the column's name, so substr(4) below can swap Date for date: backtest and init
  // are expected to say date even though these files' headers say Date.
  const std::string ambiguous =
      "Date: the dates read day-first and month-first alike; give --date-format dmy (day first, "
      "09.10.2025) or --date-format mdy (month first, 10/09/2025)";
  auto refusal = [](auto read) {
    try {
      read();
    } catch (const CliError& error) {
      EXPECT_EQ(error.status(), EXIT_BAD_INPUT);
      return std::string(error.what());
    }
    // Matches no expected message, so input that is read without a refusal fails its case.
    return std::string("taken");
  };
  struct Case {
    const char* what;
    std::string message;
    std::string expected;
  };
  // The commands run while this table is built, before the loop, so a wrong status is reported
  // without the name of its case.
  const Case cases[] = {
      {"history, a date either way",
       refusal([] { weeklyHistory("Date;Close\n01.02.2025;1,5\n", "p.csv", "Close", TODAY); }),
       "p.csv:1: " + ambiguous},
      {"backtest, a date either way",
       refusal([] { readStockCloses("Date;Name;Close\n01.02.2025;A;1,5\n", "p.csv"); }),
       "p.csv:1: date" + ambiguous.substr(4)},
      {"init, a date either way", refusal([] {
         advanceDeclineHistory("Date;Advancing;Declining\n01.02.2025;1;1\n", "ad.csv", TODAY);
       }),
       "ad.csv:1: date" + ambiguous.substr(4)},
      {"history, a point in a file of decimal commas", refusal([] {
         weeklyHistory("Date;Close\n2025-01-01;1,5\n2025-01-02;1.5\n", "p.csv", "Close", TODAY);
       }),
       "p.csv:3: Close \"1.5\" is not a price (a number with a decimal comma like 12,34)"},
      {"backtest, a point in a file of decimal commas", refusal([] {
         readStockCloses("date;name;close\n2025-01-01;A;1,5\n2025-01-02;A;1.5\n", "p.csv");
       }),
       "p.csv:3: close \"1.5\" is not a price (a number with a decimal comma like 12,34)"},
      {"week, a point in a file of decimal commas",
       refusal([] { weekEntries("name;price\nACME;1,5\nBETA;1.5\n", "w.csv", market()); }),
       "w.csv:3: price \"1.5\" is not a number with a decimal comma like 12,34"},
      {"history, a date that is none",
       refusal([] { weeklyHistory("Date,Close\n2025-13-01,1\n", "p.csv", "Close", TODAY); }),
       "p.csv:2: Date \"2025-13-01\" is not a date YYYY-MM-DD"},
      {"backtest, a date that is none",
       refusal([] { readStockCloses("date,name,close\n2025-13-01,A,1\n", "p.csv"); }),
       "p.csv:2: date \"2025-13-01\" is not a date YYYY-MM-DD"},
      {"backtest, day-first given, a date that is none", refusal([] {
         // With day-first given, 13/13/2025 fails on its month, and the message offers the
         // day-first form beside the ISO one.
         readStockCloses("date,name,close\n13/13/2025,A,1\n", "p.csv",
                         {false, DateOrder::DAY_FIRST});
       }),
       "p.csv:2: date \"13/13/2025\" is not a date DD.MM.YYYY or YYYY-MM-DD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.message, c.expected);
  }
}

}  // namespace
}  // namespace blv
