// The two files a backtest reads: the market's weeks and the stocks' dated
// closes, each turned into one value per week.
//
// A week is an ISO week (Monday to Sunday) and is named by its Monday; any
// day of it may stand as its date. Both readers refuse what they cannot use
// with CliError (status 2) "FILE:LINE: what is wrong" and keep nothing of a
// file they refuse.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv_reader.h"

namespace blv {

// One week of the market as the weekly run is given it.
struct MarketWeek {
  std::int16_t advancing = 0;
  std::int16_t declining = 0;
  float dow = 0;
  float sp500 = 0;
};

// The market's weeks, one for every week from the first to the last.
struct MarketWeeks {
  std::chrono::sys_days firstMonday;
  std::vector<MarketWeek> weeks;
  int skipped = 0;  // rows without a dow or sp500 (null or empty)
};

// A stock's closes, one for every week from its first to its last: the last
// close of each week, as the single the weekly run stores and as the number
// the typed text reads as (the recommendation's drop tests read that).
struct StockCloses {
  std::string name;
  std::chrono::sys_days firstMonday;
  std::vector<float> closes;
  std::vector<double> typed;
  // The Mondays of the weeks with no close of their own, which carry the
  // close of the week before.
  std::vector<std::chrono::sys_days> carried;
};

// Both files are read as a broker writes them, as `reading` and the file
// say (the separator, decimal commas, dates with a time of day, day-first
// or month-first dates): the reading of every command's CSV.
//
// The weeks of a market CSV text with the columns date, advancing,
// declining, dow and sp500 (in any order and case; other columns are not
// read). The counts are whole numbers from 0 to 32767, the indexes numbers
// that fit a single; a row whose dow or sp500 is null or empty is skipped
// and counted. Refused: a malformed row, a field that cannot be read, a
// second row in one week, a week missing between the first and the last,
// no rows.
MarketWeeks readMarketWeeks(std::string_view text, const std::string& file,
                            CsvReading reading = {});

// The stocks of a prices CSV text with the columns date, name and close,
// daily or weekly rows in any order, in the order their names first appear.
// A close is a number above 0 that fits a single; a row whose close is null
// or empty is skipped and counted in `skipped`. Refused: a malformed row, a
// field that cannot be read, a name that is empty or not UTF-8 text, one
// stock twice on one date, no rows.
std::vector<StockCloses> readStockCloses(std::string_view text, const std::string& file,
                                         CsvReading reading = {}, int* skipped = nullptr);

}  // namespace blv
