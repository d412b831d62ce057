// Weekly prices from daily (or weekly) rows.
//
// Rows are gathered by the Monday of their ISO week; within a week the row
// of the latest date gives the price. The weeks run back from the latest
// week in the file; an empty week takes the price of the week before it,
// which is always there because the earliest week of the file has rows.
#include "cli/history.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

#include "cli/cli_error.h"
#include "cli/csv_reader.h"
#include "core/code_page.h"
#include "core/number_text.h"
#include "core/numeric.h"

namespace blv {

namespace {

namespace chr = std::chrono;

[[noreturn]] void refuse(const std::string& file, int line, const std::string& what) {
  throw CliError(EXIT_BAD_INPUT, file + ":" + std::to_string(line) + ": " + what);
}

// YYYY-MM-DD as a day, or nothing.
std::optional<chr::sys_days> isoDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  chr::year_month_day day{chr::year{std::stoi(text.substr(0, 4))},
                          chr::month{static_cast<unsigned>(std::stoi(text.substr(5, 2)))},
                          chr::day{static_cast<unsigned>(std::stoi(text.substr(8, 2)))}};
  if (!day.ok()) return std::nullopt;
  return chr::sys_days{day};
}

chr::sys_days mondayOf(chr::sys_days day) {
  return day - (chr::weekday{day} - chr::Monday);
}

std::string isoText(chr::sys_days day) {
  chr::year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

struct Dated {
  chr::sys_days day;
  float price;
};

}  // namespace

WeeklyHistory weeklyHistory(std::string_view text, const std::string& file,
                            const std::string& column) {
  std::vector<CsvRow> rows;
  try {
    rows = readCsv(text);
  } catch (const CsvError& error) {
    refuse(file, error.line(), error.what());
  }
  if (rows.empty()) refuse(file, 1, "no header");
  const auto& header = rows[0].fields;
  auto dateColumn = std::find(header.begin(), header.end(), "Date");
  auto priceColumn = std::find(header.begin(), header.end(), column);
  if (dateColumn == header.end()) refuse(file, rows[0].line, "no Date column");
  if (priceColumn == header.end()) refuse(file, rows[0].line, "no " + column + " column");
  auto dateAt = static_cast<std::size_t>(dateColumn - header.begin());
  auto priceAt = static_cast<std::size_t>(priceColumn - header.begin());

  std::map<chr::sys_days, int> lineOfDay;
  std::map<chr::sys_days, Dated> lastOfWeek;  // by Monday
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const CsvRow& row = rows[i];
    if (row.fields.size() != header.size())
      refuse(file, row.line,
             std::to_string(row.fields.size()) + " fields, the header has " +
                 std::to_string(header.size()));
    auto day = isoDate(row.fields[dateAt]);
    if (!day) refuse(file, row.line, "Date \"" + row.fields[dateAt] + "\" is not YYYY-MM-DD");
    auto [seen, fresh] = lineOfDay.emplace(*day, row.line);
    if (!fresh)
      refuse(file, row.line,
             row.fields[dateAt] + " is also on line " + std::to_string(seen->second));
    const std::string& priceText = row.fields[priceAt];
    std::optional<double> value = numberItem(priceText);
    if (priceText.empty() || !value || !fitsSingle(*value))
      refuse(file, row.line, column + " \"" + priceText + "\" is not a price");
    Dated dated{*day, toSingleOrOverflow(*value)};
    auto [week, added] = lastOfWeek.emplace(mondayOf(*day), dated);
    if (!added && week->second.day < *day) week->second = dated;
  }
  if (lastOfWeek.empty()) refuse(file, rows[0].line, "no prices");

  chr::sys_days first = lastOfWeek.begin()->first;
  chr::sys_days latest = lastOfWeek.rbegin()->first;
  auto weeks = (latest - first).count() / 7 + 1;
  if (weeks < PRICE_SLOTS)
    throw CliError(EXIT_BAD_INPUT,
                   file + ": " + std::to_string(weeks) + " weeks found, 41 are needed");

  WeeklyHistory history;
  float carried = 0;
  std::vector<std::pair<chr::sys_days, float>> byWeek;  // oldest first
  for (chr::sys_days monday = first; monday <= latest; monday += chr::days{7}) {
    auto found = lastOfWeek.find(monday);
    if (found != lastOfWeek.end()) carried = found->second.price;
    byWeek.emplace_back(monday, carried);
    if (found == lastOfWeek.end() && latest - monday < chr::days{7 * PRICE_SLOTS})
      history.carried.push_back(isoText(monday));
  }
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot)
    history.prices[slot] = byWeek[byWeek.size() - static_cast<std::size_t>(slot)].second;
  return history;
}

std::int16_t findStock(const std::vector<StockRecord>& records, std::string_view name) {
  std::string wanted = withoutTrailingBlanks(name);
  std::int16_t found = 0;
  for (std::size_t i = FIRST_STOCK_RECORD - 1; i < records.size(); ++i) {
    if (withoutTrailingBlanks(records[i].name) != wanted) continue;
    if (found != 0)
      throw CliError(EXIT_BAD_INPUT, "records " + std::to_string(found) + " and " +
                                         std::to_string(i + 1) + " are both named " +
                                         cp437ToUtf8(wanted));
    found = static_cast<std::int16_t>(i + 1);
  }
  return found;
}

}  // namespace blv
