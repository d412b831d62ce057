// belvaro history: a stock's 41 weekly prices from a CSV of dated prices.
#pragma once

#include <chrono>
#include <filesystem>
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

// Today's date where belvaro runs.
std::chrono::sys_days localToday();

// The 41 weekly prices of a CSV text (CsvTable, read as `reading` says)
// with a "Date" column (brokerDate) and the price column `column`: the last
// price of each ISO week (Monday to Sunday), slot 1 the latest week; a week
// without rows carries the week before's price and is named in `carried`
// ("2024-03-04", its Monday). A row whose price is empty or "null" is
// skipped and counted in `skipped`. A date after `today` or before 1900 is
// refused. Raises CliError (status 2)
// "FILE:LINE: what is wrong", or "FILE: N weeks found, 41 are needed".
// With `mondays` (the Mondays of slots 1 to 41, slot 1 first: the
// folder's calendar), slot k is the price of the k-th of those weeks
// instead, and a CSV that does not reach the week of slot 1 is refused
// (status 2, naming the week it needs and the last one it has).
struct WeeklyHistory {
  PriceSlots prices;
  std::vector<std::string> carried;
  std::chrono::sys_days latestMonday;  // the CSV's latest week
  int skipped = 0;
};
WeeklyHistory weeklyHistory(std::string_view text, const std::filesystem::path& file,
                            const std::string& column, std::chrono::sys_days today = localToday(),
                            const std::vector<std::chrono::sys_days>& mondays = {},
                            CsvReading reading = {});

// The stocks of a market by name (trailing blanks aside, code page 437),
// built once for any number of look-ups. The names are looked at where the
// records hold them: the index is used only while the records are there.
class StockIndex {
 public:
  explicit StockIndex(const std::vector<StockRecord>& records);
  explicit StockIndex(const MarketRecords& records);
  // The stock named `name`: its record number and, when a second stock has
  // the same name (two names the editor cut to the same 20 characters), the
  // first other record so named; record 0 when no stock has the name.
  struct Found {
    std::int16_t record = 0;
    std::int16_t alsoNamed = 0;
  };
  Found find(std::string_view name) const;
  // A name asked for ahead: its place is fetched from memory while other
  // names are looked up, and find(probe) then finds it at once.
  struct Probe {
    std::string_view name;  // trailing blanks aside
    std::size_t hash = 0;
  };
  Probe probe(std::string_view name) const;
  Found find(const Probe& probe) const { return places_[placeOf(probe.name, probe.hash)].found; }

 private:
  // One place of the table: the low half of a name's hash and the stocks
  // so named (record 0: free). The table has at least twice as many places
  // as names, found from the hash onwards, so a look-up reads one or two
  // places and one name; eight bytes a place keep it in the processor's
  // cache for a whole market.
  struct Place {
    std::uint32_t hash = 0;
    Found found;
  };
  void addAll(std::size_t count);
  // Adds record n of that name (trailing blanks aside) and hash.
  void add(std::string_view name, std::size_t hash, std::int16_t n);
  // The place of the name, or the free place where it would go.
  std::size_t placeOf(std::string_view name, std::size_t hash) const;
  // The name of record n, trailing blanks aside.
  std::string_view nameOf(std::int16_t n) const;

  const std::vector<StockRecord>* stocks_ = nullptr;
  const MarketRecords* market_ = nullptr;
  std::vector<Place> places_;
  std::size_t mask_ = 0;
};

// The record number (from FIRST_STOCK_RECORD on) of the stock whose name,
// trailing blanks aside, is `name` in code page 437; 0 when there is none.
// Raises CliError (status 2) when two stocks have that name.
std::int16_t findStock(const std::vector<StockRecord>& records, std::string_view name);

// Adds `history [--add] [--column NAME] STOCK FILE`.
void setupHistory(CLI::App& app, CommandContext& context);

}  // namespace blv
