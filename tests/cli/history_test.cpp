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
  const chr::sys_days start = last - chr::days{7 * 50};
  missingMonday = last - chr::days{2 + 7 * 9};
  const chr::sys_days mondayOnly = last - chr::days{2 + 7 * 20};
  std::uniform_real_distribution<float> step(-1, 1);
  float close = 50;
  for (chr::sys_days day = start; day <= last; day += chr::days{1}) {
    chr::weekday w{day};
    if (w == chr::Saturday || w == chr::Sunday) continue;
    if (day >= missingMonday && day < missingMonday + chr::days{7}) continue;
    if (day > mondayOnly && day < mondayOnly + chr::days{7}) continue;
    close = std::max(1.0f, close + step(random));
    if (random() % 17 == 0) continue;  // a holiday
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
  chr::sys_days latestSunday = latest + (chr::Sunday - chr::weekday{latest});
  PriceSlots slots;
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot) {
    chr::sys_days sunday = latestSunday - chr::days{7 * (slot - 1)};
    const Day* best = nullptr;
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
  std::shuffle(days.begin(), days.end(), random);
  std::string csv = "Date,Open,Close,Adj Close\r\n";
  for (const Day& d : days) {
    char row[96];
    std::snprintf(row, sizeof row, "%s,1,%.2f,%.3f\r\n", isoText(d.day).c_str(),
                  static_cast<double>(d.close), static_cast<double>(d.close) / 2);
    csv += row;
  }
  WeeklyHistory history = weeklyHistory(csv, "prices.csv", "Close");
  EXPECT_EQ(history.prices, expected);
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
      {"no Date column", "Day,Close\n2024-01-01,1\n", "p.csv:1: no Date column"},
      {"no price column", "Date,Open\n2024-01-01,1\n", "p.csv:1: no \"Close\" column"},
      {"bad date", "Date,Close\n2024-01-01,1\n2024-02-30,1\n",
       "p.csv:3: Date \"2024-02-30\" is not YYYY-MM-DD"},
      {"American date", "Date,Close\n01/02/2024,1\n",
       "p.csv:2: Date \"01/02/2024\" is not YYYY-MM-DD"},
      {"a date twice", "Date,Close\n2024-01-01,1\n2024-01-01,2\n",
       "p.csv:3: 2024-01-01 is also on line 2"},
      {"not a price", "Date,Close\n2024-01-01,null\n", "p.csv:2: Close \"null\" is not a price"},
      {"empty price", "Date,Close\n2024-01-01,\n", "p.csv:2: Close \"\" is not a price"},
      {"overflow", "Date,Close\n2024-01-01,1e39\n", "p.csv:2: Close \"1e39\" is not a price"},
      {"short row", "Date,Close\n2024-01-01\n", "p.csv:2: 1 fields, the header has 2"},
      {"a column named twice", "Date,Date,Close\n2024-01-01,2024-01-01,1\n",
       "p.csv:1: the column \"Date\" is named twice (columns 1 and 2)"},
      {"a price column named twice", "Date,Close,Close\n2024-01-01,1,2\n",
       "p.csv:1: the column \"Close\" is named twice (columns 2 and 3)"},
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

TEST(History, StocksFoundByNameTrailingBlanksAside) {
  std::vector<StockRecord> records(5);
  records[0].name = fitText("ACME", NAME_WIDTH);  // a market record: never a stock
  records[3].name = fitText("ACME", NAME_WIDTH);
  records[4].name = fitText("Acme", NAME_WIDTH);
  EXPECT_EQ(findStock(records, "ACME"), 4);
  EXPECT_EQ(findStock(records, "ACME   "), 4);
  EXPECT_EQ(findStock(records, "Acme"), 5);
  EXPECT_EQ(findStock(records, " ACME"), 0);
  records[4].name = records[3].name;
  EXPECT_THROW(findStock(records, "ACME"), CliError);
}

}  // namespace
}  // namespace blv
