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
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/cli_error.h"
#include "cli/command.h"
#include "cli/csv_reader.h"
#include "cli/data_access.h"
#include "cli/folder_calendar.h"
#include "cli/iso_date.h"
#include "cli/output.h"
#include "core/code_page.h"
#include "core/number_text.h"
#include "core/numeric.h"

namespace blv {

namespace {

namespace chr = std::chrono;

// Prices before this year are taken as a mistyped date.
constexpr int EARLIEST_YEAR = 1900;

struct HistoryOptions {
  bool add = false;
  int record = 0;                      // --record 2 or 3: an index's closes
  std::vector<std::string> arguments;  // [STOCK] FILE
  std::string column = "Close";
  // No option is bound to stock or file. The callback fills them from arguments once their count
  // tells which is which, and with --record it later puts the record's own name in stock.
  std::string stock;
  std::string file;
  CsvReading reading;
};

// The day is kept beside the price so that a row can be compared with the one already held for its
// week, whatever the order of the file.
struct Dated {
  chr::sys_days day;
  float price;
};

}  // namespace

// The day is the local one, so that a row dated today is not refused as lying in the future where
// local time is ahead of UTC. tm_year counts from 1900 and tm_mon from 0: 126 and 11 stand for
// December 2026.
chr::sys_days localToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return chr::sys_days{chr::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday};
}

// Works in two passes: the rows are reduced to one price per week, then each slot looks up its
// week. Given mondays must run from slot 1 back to slot 41; an empty list lets the file's latest
// week be slot 1. Problems in the input end in a refusal, so a returned history has all 41 prices.
WeeklyHistory weeklyHistory(std::string_view text, const std::filesystem::path& file,
                            const std::string& column, chr::sys_days today,
                            const std::vector<chr::sys_days>& mondays, CsvReading reading) {
  std::size_t dateAt = 0;
  std::size_t priceAt = 0;
  CsvTable table(
      text, file,
      [&](const CsvTable& t) {
        auto date = t.column("Date");
        auto price = t.column(column);
        auto names = [&] {
          std::string all;
          for (const std::string& name : t.header())
            all += (all.empty() ? "" : ", ") + quotedField(name);
          return all;
        };
        // refuse is relied on not to return: the lines below dereference date and price, and the
        // row loop does the same with day and value after its own refusals.
        if (!date) t.refuse(t.headerLine(), "no Date column (the header has " + names() + ")");
        if (!price)
          t.refuse(t.headerLine(),
                   "no " + quotedField(column) + " column (the header has " + names() + ")");
        dateAt = *date;
        priceAt = *price;
      },
      reading);
  const chr::sys_days earliest{chr::year{EARLIEST_YEAR} / 1 / 1};
  // One order of day and month is settled for the whole column before the loop, so that all its
  // rows are read by the same rule.
  const DateOrder order = table.dateOrder(dateAt, reading.dates, "Date");
  int skipped = 0;

  std::map<chr::sys_days, int> lineOfDay;
  std::map<chr::sys_days, Dated> lastOfWeek;  // by Monday
  for (const CsvRowView row : table.rows()) {
    auto refuse = [&](const std::string& what) { table.refuse(row.line, what); };
    const std::string dateText(row.fields[dateAt]);
    auto day = brokerDate(dateText, order);
    if (!day) refuse(notADate("Date", dateText, order));
    // The date checks stand before the test for a missing price, so even a row that will be
    // skipped must have a date within range.
    if (*day > today) refuse("Date " + dateText + " is after today, " + isoText(today));
    if (*day < earliest) refuse("Date " + dateText + " is before " + std::to_string(EARLIEST_YEAR));
    // A row without a price is skipped before the check for a day named
    // twice: brokers write such a row beside the day's priced one.
    const std::string_view priceText = row.fields[priceAt];
    if (isMissingPrice(priceText)) {
      ++skipped;
      continue;
    }
    // emplace leaves an existing entry alone, so seen still holds the line where the day first
    // came, which the message names.
    auto [seen, fresh] = lineOfDay.emplace(*day, row.line);
    if (!fresh) refuse(dateText + " is also on line " + std::to_string(seen->second));
    // Text that is no number and a number too large for a single end in the same refusal. The
    // range is checked before toSingleOrOverflow is called.
    std::optional<std::string> number = table.numberText(priceText);
    std::optional<double> value = number ? numberItem(*number) : std::nullopt;
    if (!value || !fitsSingle(*value)) refuse(notAPrice(column, priceText, table.decimalComma()));
    Dated dated{*day, toSingleOrOverflow(*value)};
    // The first row of a week is stored and a later day replaces it. With 50 for Friday 2026-12-25
    // followed by 48 for Wednesday 2026-12-23, both fall under Monday 2026-12-21 and 50 stays.
    // Equal days cannot meet here, since lineOfDay has refused them.
    auto [week, added] = lastOfWeek.emplace(mondayOf(*day), dated);
    if (!added && week->second.day < *day) week->second = dated;
  }
  // This must come before begin() and rbegin() are dereferenced below, which an empty map does not
  // allow.
  if (lastOfWeek.empty())
    table.refuse(table.headerLine(), skipped > 0
                                         ? "no prices, only rows without a " + quotedField(column)
                                         : std::string("no prices"));

  const chr::sys_days first = lastOfWeek.begin()->first;
  const chr::sys_days latest = lastOfWeek.rbegin()->first;
  // Slots run newest first. Without a calendar they are latest, latest - 7 days and so on down to
  // latest - 280 days.
  std::vector<chr::sys_days> slots = mondays;
  if (slots.empty())
    for (int k = 0; k < PRICE_SLOTS; ++k) slots.push_back(latest - chr::days{7 * k});
  auto friday = [](chr::sys_days monday) { return isoText(monday + chr::days{4}); };
  // Can only apply with given mondays, as otherwise slots.front() is latest itself. Prices later
  // than slot 1 are no error: the lookup below never reaches them.
  if (latest < slots.front())
    refuseFile(file, "the prices end in the week ending " + friday(latest) +
                         "; the folder's current week, which they must reach, ends " +
                         friday(slots.front()));
  // Counts both end weeks: from Monday 2026-12-07 to Monday 2026-12-21 is 14 days, so 14 / 7 + 1 =
  // 3 weeks. The refusal itself rests on the oldest slot, which must not lie before the first week
  // that has a price.
  auto weeks = (slots.front() - first).count() / 7 + 1;
  if (first > slots.back()) refuseFile(file, std::to_string(weeks) + " weeks found, 41 are needed");

  WeeklyHistory history;
  history.latestMonday = latest;
  history.skipped = skipped;
  // Each slot takes the last price of its week, or of the latest week
  // before it that has one.
  for (int slot = PRICE_SLOTS; slot >= 1; --slot) {
    const chr::sys_days monday = slots[static_cast<std::size_t>(slot - 1)];
    // upper_bound finds the first week after monday, so one step back gives that week itself or
    // the nearest earlier one. The step stays inside the map because first is not later than the
    // oldest slot. The loop goes from slot 41 to slot 1, which puts the carried weeks in order of
    // date.
    auto found = lastOfWeek.upper_bound(monday);
    --found;
    if (found->first != monday) history.carried.push_back(isoText(monday));
    history.prices[slot] = found->second.price;
  }
  return history;
}

namespace {

// The result is a view into the caller's bytes and lasts no longer than they do. A name of 4
// letters in a field of 20 goes from 20 to 12 to 4 in two steps of eight. A name of blanks alone
// becomes empty.
std::string_view trimmed(std::string_view name) {
  std::size_t length = name.size();
  // Eight blanks at a time first: most names are far shorter than the
  // field that holds them.
  while (length >= 8 && std::memcmp(name.data() + length - 8, "        ", 8) == 0) length -= 8;
  while (length > 0 && name[length - 1] == ' ') --length;
  return name.substr(0, length);
}

// The places of a table for `names` names: a power of two, at least twice as many.
std::size_t placesFor(std::size_t names) {
  // For 100 names the size doubles from 16 to 256, as 128 is less than 200. The power of two lets
  // a mask stand in for a division, and the spare places are what ends the search in placeOf.
  std::size_t places = 16;
  while (places < 2 * names) places *= 2;
  return places;
}

}  // namespace

// The index keeps a pointer and reads names through it at each lookup, so the records must outlive
// it and keep their names. mask_ is computed from places_, so places_ has to be declared before it
// in the class.
StockIndex::StockIndex(const std::vector<StockRecord>& records)
    : stocks_(&records), places_(placesFor(records.size())), mask_(places_.size() - 1) {
  addAll(records.size());
}

// Here the names come from market_; nameOf tells the two kinds apart by stocks_, which has to be
// null in this case.
StockIndex::StockIndex(const MarketRecords& records)
    : market_(&records), places_(placesFor(records.size())), mask_(places_.size() - 1) {
  addAll(records.size());
}

void StockIndex::addAll(std::size_t count) {
  // The names are hashed a handful ahead and their places asked of memory
  // at once, so that the misses of a large market's table overlap rather
  // than follow one another.
  constexpr std::size_t AHEAD = 16;
  std::string_view names[AHEAD];
  std::size_t hashes[AHEAD];
  // Starts at the first stock, so the market records before it are not indexed and their names are
  // not found. With no stocks the loop does not run. Indexes count from 0 and records from 1,
  // hence the + 1 below.
  for (std::size_t first = FIRST_STOCK_RECORD - 1; first < count; first += AHEAD) {
    const std::size_t batch = std::min(AHEAD, count - first);
    for (std::size_t k = 0; k < batch; ++k) {
      names[k] = nameOf(static_cast<std::int16_t>(first + k + 1));
      hashes[k] = std::hash<std::string_view>{}(names[k]);
      // The second argument asks for the place with a write in view, since add is about to fill
      // it.
      __builtin_prefetch(&places_[hashes[k] & mask_], 1);
    }
    for (std::size_t k = 0; k < batch; ++k)
      add(names[k], hashes[k], static_cast<std::int16_t>(first + k + 1));
  }
}

std::string_view StockIndex::nameOf(std::int16_t n) const {
  const auto i = static_cast<std::size_t>(n - 1);
  return trimmed(stocks_ ? std::string_view((*stocks_)[i].name) : market_->name(i));
}

// Searches from the name's own place onward, wrapping at the end, until it meets the name or a
// place with record 0, which marks it as empty. The stored 32 bits of the hash are compared first,
// so most other names are ruled out without reading their records. Returning the empty place
// serves both callers: add fills it, and a lookup sees that the name is absent.
std::size_t StockIndex::placeOf(std::string_view name, std::size_t hash) const {
  const auto low = static_cast<std::uint32_t>(hash);
  for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
    const Place& place = places_[at];
    if (place.found.record == 0 || (place.hash == low && nameOf(place.found.record) == name))
      return at;
  }
}

// addAll goes through the records in rising order, so record is the lowest number with the name
// and alsoNamed the next. Further ones are dropped, as two are enough to show that the name is
// ambiguous.
void StockIndex::add(std::string_view name, std::size_t hash, std::int16_t n) {
  Place& place = places_[placeOf(name, hash)];
  if (place.found.record == 0) {
    place.hash = static_cast<std::uint32_t>(hash);
    place.found.record = n;
  } else if (place.found.alsoNamed == 0) {
    place.found.alsoNamed = n;
  }
}

// Hashing and the prefetch are split from the search so that a caller can start several probes
// before finishing them. The name is trimmed as the stored ones are, so padding makes no
// difference, and it still points into the caller's text.
StockIndex::Probe StockIndex::probe(std::string_view name) const {
  Probe probe{trimmed(name), 0};
  probe.hash = std::hash<std::string_view>{}(probe.name);
  __builtin_prefetch(&places_[probe.hash & mask_]);
  return probe;
}

StockIndex::Found StockIndex::find(std::string_view name) const {
  return find(probe(name));
}

// Returns 0 when no stock has the name. A name held by two records is refused rather than settled
// by picking one. Each call builds a whole index, which suits a single lookup.
std::int16_t findStock(const std::vector<StockRecord>& records, std::string_view name) {
  const StockIndex::Found found = StockIndex(records).find(name);
  if (found.alsoNamed != 0)
    throw CliError(EXIT_BAD_INPUT, "records " + std::to_string(found.record) + " and " +
                                       std::to_string(found.alsoNamed) + " are both named " +
                                       cp437ToUtf8(withoutTrailingBlanks(name)));
  return found.record;
}

void setupHistory(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<HistoryOptions>();
  CLI::App* command =
      app.add_subcommand("history", "Set a stock's 41 weekly prices from a CSV of dated prices");
  CLI::Option* add = command->add_flag("--add", options->add, "Append STOCK as a new record");
  command
      ->add_option("--record", options->record,
                   "Set the closes of record 2 (the Dow) or 3 (the S&P 500); no STOCK then")
      ->check(CLI::Range(DOW_RECORD, SP500_RECORD))
      ->type_name("N")
      ->excludes(add);
  command->add_option("--column", options->column, "The price column")
      ->type_name("NAME")
      ->capture_default_str();
  // STOCK is left out with --record; the one argument then is FILE.
  command
      ->add_option(
          "ARGS", options->arguments,
          "The stock's name (none with --record), then the CSV FILE with Date and price columns")
      ->expected(1, 2)
      ->required()
      ->type_name("[STOCK] FILE");
  addCsvReadingOptions(*command, options->reading, true);
  command->callback([options, &context] {
    HistoryOptions& o = *options;
    const bool named = o.arguments.size() == 2;
    if (o.record == 0 && !named)
      throw CliError(EXIT_BAD_INPUT, "history needs STOCK (or --record 2 or 3) and FILE");
    if (o.record != 0 && named)
      throw CliError(EXIT_BAD_INPUT, "--record " + std::to_string(o.record) + " takes no STOCK");
    o.stock = named ? o.arguments.front() : std::string();
    o.file = o.arguments.back();
    // The file is checked here and not by the parser, because ARGS also takes the stock's name.
    if (std::string problem = readableFile()(o.file); !problem.empty())
      throw CliError(EXIT_BAD_INPUT, "FILE: " + problem);
    // The file is read and the name converted before the session is opened, so a mistake in either
    // is reported without touching MARKET.DAT.
    const std::string text = readWholeFile(o.file);
    Cp437Result name = utf8ToCp437(o.stock);
    if (!name.error.empty()) throw CliError(EXIT_BAD_INPUT, "STOCK: " + name.error);
    const std::filesystem::path folder = context.folder();
    MarketSession session(folder);
    std::vector<StockRecord> records = session.readAll();
    // w1 is the folder's current week: the prices are aligned to the
    // calendar, or start one from their latest week where there is none.
    const FolderCalendar calendar = folderCalendar(session);
    warnWhenChangedOutside(calendar);
    std::vector<chr::sys_days> mondays;
    // A slot is known by its Friday and weeklyHistory works by Mondays, hence the 4 days:
    // 2026-12-25 becomes 2026-12-21.
    for (const CalendarSlot& slot : calendar.slots)
      mondays.push_back(chr::sys_days{chr::days{slot.weekEnding.days - 4}});
    WeeklyHistory weekly = weeklyHistory(text, o.file, o.column, localToday(), mondays, o.reading);
    const chr::sys_days slot1 = mondays.empty() ? weekly.latestMonday : mondays.front();
    const chr::sys_days slot41 =
        mondays.empty() ? weekly.latestMonday - chr::days{7 * (PRICE_SLOTS - 1)} : mondays.back();
    JournalRow row;
    row.event = JournalEvent::HISTORY;
    row.detail = o.stock;
    // The row dates the slots only when this command starts the calendar. Where one exists, the
    // prices were fitted to its weeks and the dates stay as they are.
    if (calendar.slots.empty())
      row.weekEnding = Date{static_cast<std::int32_t>(slot1.time_since_epoch().count()) + 4};
    // With --record the number is already known and no name is searched. Otherwise a name held
    // twice is refused here, with --add as well.
    std::int16_t n = o.record != 0 ? 0 : findStock(records, name.bytes);
    StockRecord record;
    // Each branch settles n and record. An existing record is copied whole, so replacing its
    // prices below leaves its other fields as they were.
    if (o.record != 0) {
      n = static_cast<std::int16_t>(o.record);
      if (records.size() < static_cast<std::size_t>(n))
        throw CliError(EXIT_FAILED, marketPath(folder).string() + " has " +
                                        std::to_string(records.size()) +
                                        " records; the market records come first (belvaro init)");
      record = records[static_cast<std::size_t>(n - 1)];
      o.stock = cp437ToUtf8(withoutTrailingBlanks(record.name));
      row.detail = o.stock;
    } else if (o.add) {
      if (n != 0)
        throw CliError(EXIT_BAD_INPUT,
                       "record " + std::to_string(n) + " is already named " + quotedField(o.stock));
      if (records.size() < static_cast<std::size_t>(FIRST_STOCK_RECORD - 1))
        throw CliError(EXIT_FAILED,
                       "MARKET.DAT has fewer than 3 records; the market records come first "
                       "(belvaro init)");
      if (records.size() >= static_cast<std::size_t>(HIGHEST_RECORD))
        throw CliError(EXIT_FAILED, marketPath(folder).string() + " holds " +
                                        std::to_string(HIGHEST_RECORD) +
                                        " records, the most it can");
      // The length is measured in code page 437 bytes, one for each character, not in the UTF-8
      // that was typed. A longer name is refused, so fitText has nothing to cut.
      if (withoutTrailingBlanks(name.bytes).size() > static_cast<std::size_t>(NAME_WIDTH))
        throw CliError(EXIT_BAD_INPUT, "STOCK is longer than 20 characters");
      // The new number is one past the last record; the test against HIGHEST_RECORD above keeps it
      // within what the file can hold.
      n = static_cast<std::int16_t>(records.size() + 1);
      record.name = fitText(name.bytes, NAME_WIDTH);
    } else {
      if (n == 0) throw CliError(EXIT_BAD_INPUT, "no stock is named " + quotedField(o.stock));
      record = records[static_cast<std::size_t>(n - 1)];
    }
    record.prices = weekly.prices;
    std::vector<std::string> warnings = session.replaceRecord(n, record, row);
    // replaceRecord has returned by now, so a CliError from closing joins the warnings instead of
    // hiding that the prices were written.
    try {
      session.close();
    } catch (const CliError& error) {
      warnings.push_back(error.what());
    }
    if (weekly.skipped > 0) warnings.push_back(skippedRowsNote(o.file, weekly.skipped, o.column));
    for (const std::string& monday : weekly.carried)
      warnings.push_back(o.file + ": no prices in the week of " + monday +
                         "; the week before's price is carried");
    // Both ends are turned from Monday to Friday. With slot 1 at Monday 2026-12-21 and no calendar
    // before, the text reads 2026-03-20 (w41) to 2026-12-25 (w1).
    reportStored(o.stock + ": record " + std::to_string(n) + ", 41 weekly prices written to " +
                     marketPath(folder).string() + "\n" + "Weeks ending " +
                     isoText(slot41 + chr::days{4}) + " (w41) to " + isoText(slot1 + chr::days{4}) +
                     " (w1)",
                 warnings);
  });
}

}  // namespace blv
