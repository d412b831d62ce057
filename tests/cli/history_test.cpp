/*
 * Checks how a file of dated closes becomes 41 weekly price slots, slot 1 being the latest week.
 * The main test makes random trading days with gaps, works out the slots by a plain search in
 * expectedSlots, and compares them with what weeklyHistory reads from the same days in shuffled
 * order. Other tests write the CSV in different date, separator and decimal styles, or break it
 * and compare the refusal. Where a test passes a day as today, the outcome doesn't hang on the
 * clock. The last test looks up stocks by name.
 */
#include "cli/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_error.h"

namespace blv {
namespace {

namespace chr = std::chrono;

// The casts are needed because year, month and day are class types, which can't be passed to
// snprintf as they are.
std::string isoText(chr::sys_days day) {
  chr::year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

struct Day {
  chr::sys_days day;
  float close;
};

// Trading days over 50 weeks up to a Wednesday: no weekends, some holidays,
// one whole week missing, one week with only its Monday; the last week of
// the file is incomplete.
std::vector<Day> tradingDays(std::mt19937& random, chr::sys_days& missingMonday) {
  std::vector<Day> days;
  const chr::sys_days last = chr::sys_days{chr::year{2024} / chr::March / 13};  // a Wednesday
  // Goes back 350 days, to Wednesday 2023-03-29. That is more than the 41 weeks needed, so even
  // the oldest slot has a day to take its price from.
  const chr::sys_days start = last - chr::days{7 * 50};
  // Two days back from Wednesday is the Monday of the last week, and nine weeks more give
  // 2024-01-08.
  missingMonday = last - chr::days{2 + 7 * 9};
  const chr::sys_days mondayOnly = last - chr::days{2 + 7 * 20};
  std::uniform_real_distribution<float> step(-1, 1);
  float close = 50;
  for (chr::sys_days day = start; day <= last; day += chr::days{1}) {
    chr::weekday w{day};
    if (w == chr::Saturday || w == chr::Sunday) continue;
    if (day >= missingMonday && day < missingMonday + chr::days{7}) continue;
    // Strictly after the Monday, so the Monday itself stays as the one day of its week.
    if (day > mondayOnly && day < mondayOnly + chr::days{7}) continue;
    close = std::max(1.0f, close + step(random));
    // Holidays fall at random, so the caller's seed is part of its expectation: if one fell on the
    // lone Monday, that week would be empty as well.
    if (random() % 17 == 0) continue;  // a holiday
    // Cut to whole cents, so that two decimals in the CSV give exactly this float back: 50.678
    // becomes 5067 and then 50.67.
    days.push_back({day, static_cast<float>(static_cast<int>(close * 100)) / 100});
  }
  return days;
}

// The expected slots, found the slow way: for week k back from the latest
// week, the price of the latest day on or before that week's Sunday.
PriceSlots expectedSlots(const std::vector<Day>& days) {
  chr::sys_days latest = std::max_element(days.begin(), days.end(), [](auto& a, auto& b) {
                           return a.day < b.day;
                         })->day;
  // Weekday differences run from 0 to 6, so a Sunday stays where it is and Wednesday 2024-03-13
  // gives 2024-03-17. A week thus runs from Monday to Sunday.
  chr::sys_days latestSunday = latest + (chr::Sunday - chr::weekday{latest});
  PriceSlots slots;
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot) {
    chr::sys_days sunday = latestSunday - chr::days{7 * (slot - 1)};
    const Day* best = nullptr;
    // There is no lower bound on the day, so a week without rows gets the last price before it.
    // This is the carrying that weeklyHistory has to match.
    for (const Day& d : days)
      if (d.day <= sunday && (!best || d.day > best->day)) best = &d;
    slots[slot] = best->close;
  }
  return slots;
}

TEST(History, WeeklyPricesFromShuffledDailyRows) {
  std::mt19937 random(16);
  chr::sys_days missingMonday;
  std::vector<Day> days = tradingDays(random, missingMonday);
  PriceSlots expected = expectedSlots(days);
  // The rows may come in any order, so the result must rest on the dates and not on the position
  // in the file.
  std::shuffle(days.begin(), days.end(), random);
  std::string csv = "Date,Open,Close,Adj Close\r\n";
  for (const Day& d : days) {
    char row[96];
    // Open is 1 throughout, so reading the wrong column would show. Half a price in whole cents
    // needs three decimals: 50.67 gives 25.335.
    std::snprintf(row, sizeof row, "%s,1,%.2f,%.3f\r\n", isoText(d.day).c_str(),
                  static_cast<double>(d.close), static_cast<double>(d.close) / 2);
    csv += row;
  }
  WeeklyHistory history = weeklyHistory(csv, "prices.csv", "Close");
  EXPECT_EQ(history.prices, expected);
  // An empty week is reported by its Monday. The week with a price on its Monday alone isn't
  // listed, since it has a price of its own.
  EXPECT_EQ(history.carried, std::vector<std::string>{isoText(missingMonday)});

  WeeklyHistory adjusted = weeklyHistory(csv, "prices.csv", "Adj Close");
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot)
    EXPECT_EQ(adjusted.prices[slot], expected[slot] / 2);
}

TEST(History, Refusals) {
  std::string weeks40 = "Date,Close\n";
  chr::sys_days monday = chr::sys_days{chr::year{2024} / chr::January / 1};
  for (int w = 0; w < 40; ++w) weeks40 += isoText(monday + chr::days{7 * w}) + ",10\n";
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"fewer than 41 weeks", weeks40, "p.csv: 40 weeks found, 41 are needed"},
      {"no Date column", "Day,Close\n2024-01-01,1\n",
       "p.csv:1: no Date column (the header has \"Day\", \"Close\")"},
      {"no price column", "Date,Open\n2024-01-01,1\n",
       "p.csv:1: no \"Close\" column (the header has \"Date\", \"Open\")"},
      {"bad date", "Date,Close\n2024-01-01,1\n2024-02-30,1\n",
       "p.csv:3: Date \"2024-02-30\" is not a date YYYY-MM-DD"},
      {"day-first and month-first alike", "Date,Close\n01/02/2024,1\n",
       "p.csv:1: Date: the dates read day-first and month-first alike; give --date-format dmy "
       "(day first, 09.10.2025) or --date-format mdy (month first, 10/09/2025)"},
      {"neither order", "Date,Close\n13.01.2024,1\n01.13.2024,1\n",
       "p.csv:1: Date: the dates are neither all day-first nor all month-first; give "
       "--date-format dmy (day first, 09.10.2025) or --date-format mdy (month first, "
       "10/09/2025)"},
      {"a time that is none", "Date,Close\n2024-01-01 noon,1\n",
       "p.csv:2: Date \"2024-01-01 noon\" is not a date YYYY-MM-DD"},
      {"a date twice", "Date,Close\n2024-01-01,1\n2024-01-01,2\n",
       "p.csv:3: 2024-01-01 is also on line 2"},
      {"only null prices", "Date,Close\n2024-01-01,null\n2024-01-02,\n",
       "p.csv:1: no prices, only rows without a \"Close\""},
      {"not a price", "Date,Close\n2024-01-01,n/a\n",
       "p.csv:2: Close \"n/a\" is not a price (a number like 12.34)"},
      {"a point in a file of decimal commas", "Date;Close\n2024-01-01;1,5\n2024-01-02;1.234\n",
       "p.csv:3: Close \"1.234\" is not a price (a number with a decimal comma like 12,34)"},
      {"overflow", "Date,Close\n2024-01-01,1e39\n",
       "p.csv:2: Close \"1e39\" is not a price (a number like 12.34)"},
      {"short row", "Date,Close\n2024-01-01\n", "p.csv:2: 1 fields, the header has 2"},
      {"a column named twice", "Date,Date,Close\n2024-01-01,2024-01-01,1\n",
       "p.csv:1: the column \"Date\" is named twice (columns 1 and 2)"},
      {"a price column named twice", "Date,Close,Close\n2024-01-01,1,2\n",
       "p.csv:1: the column \"Close\" is named twice (columns 2 and 3)"},
      {"named twice in two cases", "Date,Close, close \n2024-01-01,1,2\n",
       "p.csv:1: the column \" close \" is named twice (columns 2 and 3)"},
      {"one stray row after today", weeks40 + "2099-01-05,1\n",
       "p.csv:42: Date 2099-01-05 is after today, 2024-12-31"},
      {"the day after today", "Date,Close\n2025-01-01,1\n",
       "p.csv:2: Date 2025-01-01 is after today, 2024-12-31"},
      {"year 9999", "Date,Close\n9999-12-31,1\n",
       "p.csv:2: Date 9999-12-31 is after today, 2024-12-31"},
      {"year 0000", "Date,Close\n0000-01-03,1\n", "p.csv:2: Date 0000-01-03 is before 1900"},
      {"the day before 1900", "Date,Close\n1899-12-31,1\n",
       "p.csv:2: Date 1899-12-31 is before 1900"},
  };
  // Fixes today, so that the messages hold on any date. The last of the 40 weeks is 2024-09-30,
  // and the day after today is the first one refused.
  const chr::sys_days today{chr::year{2024} / chr::December / 31};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      weeklyHistory(c.text, "p.csv", "Close", today);
      ADD_FAILURE() << "accepted";
    } catch (const CliError& error) {
      EXPECT_EQ(error.status(), EXIT_BAD_INPUT);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// A row without a price beside the day's priced one is skipped, not taken
// for the day named twice; two priced rows of a day stay refused.
TEST(History, ARowWithoutAPriceBesideThePricedOneIsSkipped) {
  const chr::sys_days monday{chr::year{2024} / chr::January / 1};
  std::string plain = "Date,Close\n";
  // One Monday a week for 41 weeks, the fewest that are accepted, so no week has a price to spare.
  for (int w = 0; w < 41; ++w)
    plain += isoText(monday + chr::days{7 * w}) + "," + std::to_string(10 + w) + "\n";
  const std::string day = isoText(monday + chr::days{7 * 20});
  const chr::sys_days today{chr::year{2024} / chr::December / 31};
  // Both spellings of a missing price, "null" and an empty field. The day is 2024-05-20, which
  // already has its price.
  for (const std::string& extra : {day + ",null\n", day + ",\n"}) {
    SCOPED_TRACE(extra);
    const WeeklyHistory before = weeklyHistory(plain, "p.csv", "Close", today);
    // The extra row comes last in the file, well away from the priced row of its day.
    const WeeklyHistory with = weeklyHistory(plain + extra, "p.csv", "Close", today);
    EXPECT_EQ(with.prices, before.prices);
    EXPECT_EQ(with.skipped, before.skipped + 1);
  }
}

// The same 45 weeks of closes (one a day, Monday to Friday) as brokers
// write them; every form gives the same slots.
TEST(History, BrokerFormats) {
  struct Case {
    const char* what;
    const char* header;
    char separator;
    // A plain function pointer, so the lambdas must capture nothing. The unary + in the table
    // turns them into one.
    std::string (*date)(chr::sys_days);
    bool decimalComma;  // the close written 12,25
    CsvReading reading;
  };
  auto iso = [](chr::sys_days d) { return isoText(d); };
  auto withTime = [](chr::sys_days d) { return isoText(d) + " 00:00:00"; };
  auto withZone = [](chr::sys_days d) { return isoText(d) + "T16:00:00Z"; };
  // The first entry must stay first: its slots are what the others are compared with. The
  // semicolon case has another column before Date, so columns must be found by name. The tab case
  // writes dates without leading zeros, and ones like 1/13/2025 settle the order.
  const Case cases[] = {
      {"plain", "Date,Close", ',', +iso, false, {}},
      {"lower case, blanks around names", " date , close ", ',', +iso, false, {}},
      {"a time of day", "Date,Close", ',', +withTime, false, {}},
      {"a time of day with zone", "Date,Close", ',', +withZone, false, {}},
      {"semicolons and decimal commas, day-first",
       "Datum;Date;Close",
       ';',
       +[](chr::sys_days d) {
         chr::year_month_day ymd{d};
         char text[16];
         std::snprintf(text, sizeof text, "%02u.%02u.%04d", static_cast<unsigned>(ymd.day()),
                       static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
         return std::string(text);
       },
       true,
       {}},
      {"tabs, month-first found by itself",
       "Date\tClose",
       '\t',
       +[](chr::sys_days d) {
         chr::year_month_day ymd{d};
         char text[16];
         std::snprintf(text, sizeof text, "%u/%u/%04d", static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()));
         return std::string(text);
       },
       false,
       {}},
      {"decimal commas in quotes with --decimal-comma",
       "Date,Close",
       ',',
       +iso,
       true,
       {true, DateOrder::UNKNOWN}},
  };
  const chr::sys_days first = chr::sys_days{chr::year{2025} / chr::January / 6};  // a Monday
  PriceSlots expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sep(1, c.separator);
    std::string csv = std::string(c.header) + "\r\n";
    int n = 0;
    for (chr::sys_days d = first; d < first + chr::days{7 * 45}; d += chr::days{1}) {
      if (chr::weekday{d} == chr::Saturday || chr::weekday{d} == chr::Sunday) continue;
      ++n;
      // Closes repeat after 50 trading days, which is ten weeks, so neighbouring weeks differ and
      // a slot off by one shows. A quarter is exact in binary, which allows comparing for
      // equality.
      std::string close = std::to_string(10 + n % 50) + (c.decimalComma ? ",25" : ".25");
      // In a file separated by commas, a decimal comma has to be quoted or it would split the
      // field.
      if (c.decimalComma && c.separator == ',') close = "\"" + close + "\"";
      const std::string date = c.date(d);
      // Fills the extra Datum column, which just the semicolon case has.
      csv += (c.separator == ';' ? "x" + sep : std::string()) + date + sep + close + "\r\n";
    }
    WeeklyHistory history = weeklyHistory(csv, "p.csv", "Close",
                                          chr::sys_days{chr::year{2025} / 12 / 31}, {}, c.reading);
    EXPECT_TRUE(history.carried.empty());
    EXPECT_EQ(history.skipped, 0);
    // Compares pointers, not texts: it asks whether this is the first entry. That one sets the
    // expected slots, and the others are checked against them.
    if (c.what == cases[0].what)
      expected = history.prices;
    else
      EXPECT_EQ(history.prices, expected);
  }
  // Guards against all forms being wrong alike. With 45 weeks of 5 days, the last day is number
  // 225, and 10 + 225 % 50 + 0.25 = 35.25.
  EXPECT_EQ(expected[1], 10 + (45 * 5) % 50 + 0.25f);
}

// Yahoo's rows of a holiday, "null" in every column, and rows without a
// price are skipped, counted; an explicit order reads dates no number of
// which is above 12 (the file's first weeks alone would be refused).
TEST(History, NullRowsSkippedAndOrderGiven) {
  const chr::sys_days first = chr::sys_days{chr::year{2025} / chr::January / 6};
  std::string csv = "Date,Open,Close,Adj Close\n";
  for (int w = 0; w < 41; ++w) {
    chr::year_month_day ymd{first + chr::days{7 * w}};
    char date[16];
    std::snprintf(date, sizeof date, "%02u/%02u/%04d", static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()));
    csv += std::string(date) + ",1," + std::to_string(w + 1) + ",1\n";
    // Weeks 3, 13, 23 and 33 get a Tuesday without prices. It is later than the Monday of its
    // week, so it would win if it weren't skipped.
    if (w % 10 == 3) {
      chr::year_month_day next{first + chr::days{7 * w + 1}};
      std::snprintf(date, sizeof date, "%02u/%02u/%04d", static_cast<unsigned>(next.month()),
                    static_cast<unsigned>(next.day()), static_cast<int>(next.year()));
      csv += std::string(date) + ",null,null,null\n";
    }
  }
  // Two more rows to skip, both before the first Monday. The second has an Open but no Close,
  // which shows that the chosen column decides.
  csv += "01/01/2025,null,null,null\n01/02/2025,1,,1\n";
  CsvReading monthFirst{false, DateOrder::MONTH_FIRST};
  WeeklyHistory history = weeklyHistory(csv, "p.csv", "Close",
                                        chr::sys_days{chr::year{2025} / 12 / 31}, {}, monthFirst);
  // Four Tuesdays and the two rows of January 1 and 2.
  EXPECT_EQ(history.skipped, 6);
  // Week w is priced w + 1, so the latest of the 41 weeks is 41 in slot 1 and the oldest is 1 in
  // slot 41.
  EXPECT_EQ(history.prices[1], 41);
  EXPECT_EQ(history.prices[41], 1);
}

TEST(History, StocksFoundByNameTrailingBlanksAside) {
  std::vector<StockRecord> records(5);
  records[0].name = fitText("ACME", NAME_WIDTH);  // a market record: never a stock
  records[3].name = fitText("ACME", NAME_WIDTH);
  records[4].name = fitText("Acme", NAME_WIDTH);
  // The result counts records from 1, so index 3 is 4, and 0 means not found. The ACME at index 0
  // is passed over, as the first three records are no stocks. Case and leading blanks count.
  EXPECT_EQ(findStock(records, "ACME"), 4);
  EXPECT_EQ(findStock(records, "ACME   "), 4);
  EXPECT_EQ(findStock(records, "Acme"), 5);
  EXPECT_EQ(findStock(records, " ACME"), 0);
  records[4].name = records[3].name;
  // Two stocks of one name can't be told apart, so the lookup throws and doesn't pick the first.
  EXPECT_THROW(findStock(records, "ACME"), CliError);
}

}  // namespace
}  // namespace blv
