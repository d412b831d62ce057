// belvaro week: the weekly run from a CSV of this week's prices.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv_reader.h"
#include "cli/data_access.h"
#include "data/market_file.h"

namespace CLI {
class App;
}

namespace blv {

struct CommandContext;

// Adds `week --advancing N --declining N --dow X --sp500 X [--backup]
// [--dry-run] [--week-ending DATE] [-o FILE] PRICES`.
void setupWeek(CLI::App& app, CommandContext& context);

// The four market figures, as written on the command line.
struct WeekFigures {
  std::string advancing;
  std::string declining;
  std::string dow;
  std::string sp500;
};

// What is typed for one stock: its price, after a split its divisor first.
struct StockEntry {
  std::int16_t record = 0;
  std::string price;
  std::optional<std::string> split;
};

// What is wrong with a figure as the run would read it (a whole number from
// -32768 to 32767 when `integer`, else a single): empty when nothing is.
std::string figureProblem(const std::string& text, bool integer);

// Checks the figures as the run would read them; raises CliError (status 2)
// naming the option and what is wrong.
void checkFigures(const WeekFigures& figures);

// Checks --dow and --sp500 against the index records (2 and 3) of `records`
// by the entry check; raises CliError (status 2) naming the option and the
// record when a close would make its figures overflow.
void checkIndexCloses(const WeekFigures& figures, const MarketRecords& records);

// The entries of a prices CSV text (CsvTable, read as `reading` says; the
// numbers handed on with a decimal point) for the stocks of `records`, one per
// stock in record order, every row checked first; raises CliError (status
// 2) "FILE:LINE: what is wrong", or "FILE: no row for ..." with the names of
// the stocks without one.
std::vector<StockEntry> weekEntries(std::string_view text, const std::filesystem::path& file,
                                    const MarketRecords& records, CsvReading reading = {});

// The same for records held decoded (a market built by hand).
std::vector<StockEntry> weekEntries(std::string_view text, const std::filesystem::path& file,
                                    const std::vector<StockRecord>& records,
                                    CsvReading reading = {});
void checkIndexCloses(const WeekFigures& figures, const std::vector<StockRecord>& records);

// MARKET.DAT as the weekly run is expected to write it from `figures` and
// `entries` (weekEntries' for `records`, one per stock): each record rolled
// as the run rolls it, after a split adjusted as the run adjusts it; formed
// in place of `records`' bytes. Nothing where a record is not formed so (a
// figure or entry the run would not take, a roll that overflows): a
// forecast, never a check; what the run writes may differ.
std::optional<std::vector<std::uint8_t>> expectedWeek(MarketRecords records,
                                                      const WeekFigures& figures,
                                                      const std::vector<StockEntry>& entries);

// The keys the run reads: the backup answer, the four figures, the key
// after the market summaries, then each stock's entries.
std::string weekKeys(const WeekFigures& figures, const std::vector<StockEntry>& entries,
                     bool backup);

// Creates the transcript file at `wanted`, or when that exists at the first
// free name with -2, -3 ... before its extension; returns its descriptor and
// sets `path`.
int createTranscript(const std::filesystem::path& wanted, std::filesystem::path& path);

// week-YYYY-MM-DD.txt for today's local date.
std::string defaultTranscriptName();

// Runs `program` in `folder` with the keys as its input and its output to
// `transcript`; returns its exit status. A lock descriptor of 0 or more is
// handed to it (LOCK_FD_VARIABLE), so the lock holds across its start.
int runAnalysis(const std::filesystem::path& program, const std::filesystem::path& folder,
                const std::string& keys, int transcript, int lockDescriptor = -1);

}  // namespace blv
