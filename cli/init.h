// belvaro init: a data folder started from the market's dated figures.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "cli/history.h"
#include "data/market_file.h"

namespace CLI {
class App;
}

namespace blv {

struct CommandContext;

// The weeks of the advance/decline line the weekly run keeps (slots 1 to 16).
constexpr int LINE_WEEKS = 16;

// The advance/decline line of a CSV text (CsvTable, read as `reading`
// says) with date (brokerDate), advancing and declining columns, one row
// per ISO week: slot 1
// the latest week, each week the week before's value plus advancing less
// declining, from 0 before the first row, formed as the weekly run forms
// it; slots 17 to 41 are 0. A week without a row adds nothing and is named
// in `carried`. `latest` is the Monday of the latest week. Raises CliError
// (status 2) "FILE:LINE: what is wrong", or "FILE: N weeks found, 16 are
// needed".
struct AdvanceDeclineHistory {
  PriceSlots line;
  std::chrono::sys_days latest;
  std::vector<std::string> carried;
};
AdvanceDeclineHistory advanceDeclineHistory(std::string_view text,
                                            const std::filesystem::path& file,
                                            std::chrono::sys_days today = localToday(),
                                            CsvReading reading = {});

// Records 1 to 3 from the line and the two indexes' weekly closes.
std::vector<StockRecord> marketRecords(const PriceSlots& line, const PriceSlots& dow,
                                       const PriceSlots& sp500);

// Adds `init (--advance-decline FILE --dow FILE --sp500 FILE | --sample)`.
void setupInit(CLI::App& app, CommandContext& context);

}  // namespace blv
