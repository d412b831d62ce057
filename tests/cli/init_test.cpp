/*
 * Checks three parts: the reading of an advance/decline CSV into a cumulative weekly line, the
 * building of the three market records, and the hint for a mistyped command. The history tests get
 * their CSV text from one generator whose weekly differences are 1, 2, 3 and so on, so each
 * expected total has a closed form. They share a fixed today, which the parser takes as an
 * argument, so that no result depends on the clock. Refused input is expected as a CliError with a
 * status and an exact message.
 */
#include "cli/init.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "cli/cli_error.h"
#include "cli/command_hint.h"

namespace blv {
namespace {

namespace chr = std::chrono;

// A Sunday, the last day of the newest generated week, so that week's row is not in the future;
// 2025-10-13 in the refusals is one day too late.
const chr::sys_days TODAY{chr::year{2025} / chr::October / 12};

// Weekly rows ending in the week of Monday 2025-10-06, `weeks` of them,
// each on the Wednesday of its week, advancing - declining = week number.
std::string lines(int weeks, int skipped = -1) {
  // The header mixes upper and lower case on purpose: the tests that parse it also show that
  // column names match in any case.
  std::string text = "DATE,Advancing,declining\n";
  const chr::sys_days lastWednesday{chr::year{2025} / chr::October / 8};
  // Oldest week first. With weeks = 20 the first row has k = 19 and 1001 advancing against 1000, a
  // difference of 1; the last has k = 0 and 1020, a difference of 20.
  for (int k = weeks - 1; k >= 0; --k) {
    // The default of -1 leaves no week out, because k stays at 0 or above.
    if (k == skipped) continue;
    const chr::year_month_day day{lastWednesday - chr::days{7 * k}};
    char row[64];
    std::snprintf(row, sizeof row, "%04d-%02u-%02u,%d,1000\n", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                  1000 + (weeks - k));
    text += row;
  }
  return text;
}

TEST(AdvanceDeclineHistory, TheLineIsSummedFromZeroWeekByWeek) {
  // 20 weeks: week w adds w, so the line after week w is w(w+1)/2; slot 1
  // is week 20.
  const AdvanceDeclineHistory history = advanceDeclineHistory(lines(20), "ad.csv", TODAY);
  for (int slot = 1; slot <= LINE_WEEKS; ++slot) {
    // Slots run back in time from the newest week: slot 1 is week 20 and expects 210, slot 2 is
    // week 19 and expects 190.
    const int week = 21 - slot;
    EXPECT_EQ(history.line[slot], static_cast<float>(week * (week + 1) / 2)) << slot;
  }
  for (int slot = LINE_WEEKS + 1; slot <= PRICE_SLOTS; ++slot) EXPECT_EQ(history.line[slot], 0);
  EXPECT_EQ(history.latest, chr::sys_days{chr::year{2025} / chr::October / 6});
  EXPECT_TRUE(history.carried.empty());
}

TEST(AdvanceDeclineHistory, AWeekWithoutARowAddsNothingAndIsNamed) {
  // The row of week 18 (k = 2) is missing: the line stands still that week.
  const AdvanceDeclineHistory history = advanceDeclineHistory(lines(20, 2), "ad.csv", TODAY);
  // Slot 3 is the missing week 18 and slot 4 is week 17, so both hold 17 * 18 / 2 = 153.
  EXPECT_EQ(history.line[3], history.line[4]);
  // The total ends at 210 - 18 = 192: later weeks build on the unchanged line.
  EXPECT_EQ(history.line[1], static_cast<float>(20 * 21 / 2 - 18));
  ASSERT_EQ(history.carried.size(), 1u);
  // Two weeks before Wednesday 2025-10-08 is 2025-09-24; the week is named by its Monday, not by
  // the day its row would carry.
  EXPECT_EQ(history.carried[0], "2025-09-22");
}

TEST(AdvanceDeclineHistory, Refusals) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"date,advancing\n2025-10-06,1\n",
       "ad.csv:1: the header needs date, advancing and declining columns"},
      {"date,advancing,declining\n2025-10-06,1,-1\n",
       "ad.csv:2: declining \"-1\" is not a whole number from 0 to 32767"},
      {"date,advancing,declining\n2025-10-06,1.5,1\n",
       "ad.csv:2: advancing \"1.5\" is not a whole number from 0 to 32767"},
      {"date,advancing,declining\n2025-10-06,32768,1\n",
       "ad.csv:2: advancing \"32768\" is not a whole number from 0 to 32767"},
      {"date,advancing,declining\n2025.10.06,1,1\n",
       "ad.csv:2: date \"2025.10.06\" is not a date YYYY-MM-DD"},
      {"date,advancing,declining\n06.10.2025,1,1\n",
       "ad.csv:1: date: the dates read day-first and month-first alike; give --date-format dmy "
       "(day first, 09.10.2025) or --date-format mdy (month first, 10/09/2025)"},
      {"date,advancing,declining\n2025-10-13,1,1\n",
       "ad.csv:2: date 2025-10-13 is after today, 2025-10-12"},
      {"date,advancing,declining\n", "ad.csv:1: no weeks"},
      {lines(15), "ad.csv: 15 weeks found, 16 are needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      advanceDeclineHistory(c.text, "ad.csv", TODAY);
      // Reached only when nothing was thrown; without it an accepted bad file would pass
      // unnoticed.
      ADD_FAILURE() << "not refused";
    } catch (const CliError& error) {
      EXPECT_EQ(error.status(), EXIT_BAD_INPUT);
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

TEST(MarketRecords, NamesTheThreeRecords) {
  PriceSlots line, dow, sp500;
  // Each record gets its own value in its own slot, so a swap of two records cannot pass.
  line[1] = 5;
  dow[41] = 7;
  sp500[2] = 9;
  const std::vector<StockRecord> records = marketRecords(line, dow, sp500);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].name, "Advance/Decline Line");
  EXPECT_EQ(records[1].name, "Dow Jones Industrial");
  EXPECT_EQ(records[2].name, "Standard & Poors 500");
  EXPECT_EQ(records[0].prices[1], 5);
  EXPECT_EQ(records[1].prices[41], 7);
  EXPECT_EQ(records[2].prices[2], 9);
}

TEST(CommandHint, TheNearestCommandOrNone) {
  const std::vector<std::string> names{"export", "import", "history",  "signals",
                                       "report", "week",   "backtest", "init"};
  struct Case {
    const char* word;
    const char* hint;
  };
  // A hint needs a close spelling or the beginning of a command. "help" is not among the names yet
  // leads to the option --help, while an unknown option and an empty word get no hint.
  const Case cases[] = {
      {"hstory", "Did you mean 'belvaro history'?"},   // a letter left out
      {"hsitory", "Did you mean 'belvaro history'?"},  // two letters swapped
      {"sginals", "Did you mean 'belvaro signals'?"},
      {"wek", "Did you mean 'belvaro week'?"},
      {"rep", "Did you mean 'belvaro report'?"},  // the beginning of one
      {"help", "Did you mean 'belvaro --help'?"},
      {"xyzzy", ""},
      {"--bogus", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(commandHint(c.word, names), c.hint);
  }
  // Swapping two neighbouring letters counts as one edit; counted as two replacements it would be
  // 2.
  EXPECT_EQ(editDistance("abc", "acb"), 1);
  EXPECT_EQ(editDistance("", "week"), 4);
}

}  // namespace
}  // namespace blv
