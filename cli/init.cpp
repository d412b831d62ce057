// belvaro init: records 1 to 3 of a new MARKET.DAT from dated CSV files.
//
// The advance/decline line is built week by week with the weekly run's own
// rule (advanceDecline, rollAdvanceDecline), so that the first typed week
// continues it exactly as if every week before had been typed. The indexes
// take the last close of each week, as history does. All three files must
// end in the same week: that week is slot 1, and the journal row written
// with the file starts the folder's calendar there. The file is written
// whole, beside its place, and renamed in only once complete; a folder
// that already has a MARKET.DAT is never touched.
#include "cli/init.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/command.h"
#include "cli/csv_reader.h"
#include "cli/data_access.h"
#include "cli/iso_date.h"
#include "cli/output.h"
#include "core/code_page.h"
#include "core/number_text.h"
#include "core/runtime_error.h"
#include "data/journal.h"
#include "data/sample_market.h"
#include "rules/market_summary.h"

namespace blv {

namespace fs = std::filesystem;
namespace chr = std::chrono;

namespace {

// Either the three files are given or sample is set, never both: setupInit ties the options
// together that way.
struct InitOptions {
  std::string advanceDecline;
  std::string dow;
  std::string sp500;
  bool sample = false;
  CsvReading reading;  // of all three files
};

// A count of stocks: a whole number the run's 16-bit entry takes, not below 0.
std::optional<std::int16_t> countOf(const CsvTable& table, std::string_view text) {
  // numberText applies the file's own decimal mark first; a field it cannot take gives no value
  // here, and the caller words the refusal.
  std::optional<std::string> number = table.numberText(text);
  std::optional<double> value = number ? numberItem(*number) : std::nullopt;
  // The floor comparison turns away fractions such as 12.5, and the range test must come before
  // the cast below, which 32768 would not fit.
  if (text.empty() || !value || *value != std::floor(*value) || *value < 0 || *value > 32767)
    return std::nullopt;
  return static_cast<std::int16_t>(*value);
}

// The folder's new MARKET.DAT, written whole and journaled as one change;
// returns the warnings of what failed after it was stored.
std::vector<std::string> writeNewMarket(const fs::path& folder,
                                        const std::vector<StockRecord>& records,
                                        const JournalRow& row) {
  const fs::path path = marketPath(folder);
  MarketFile file(path);
  // Tells a failure of open() itself from a later one: only after open() has succeeded may the
  // handler remove the file at path.
  bool opened = false;
  try {
    file.open();
    opened = true;
    // Checked under the lock: a file another command created meanwhile stays.
    if (file.length() != 0)
      throw CliError(EXIT_FAILED,
                     path.string() + " already exists; init starts a folder without one");
    // From here to commitReplacement the new records are only pending. The journal row is handed
    // over before the commit, so that records and row belong to one change.
    file.beginReplacement();
    for (std::size_t i = 0; i < records.size(); ++i) {
      StockRecord record = records[i];
      file.writeRecord(static_cast<std::int16_t>(i + 1), record, records[i].prices);
    }
    file.journalReplacement(row);
    file.commitReplacement();
  } catch (const RuntimeError& error) {
    // With no replacement pending and a file that is not empty, the commit had already put the
    // records in place. The failure came afterwards, so it is returned as a warning and the new
    // file is kept.
    if (opened && !file.replacing() && file.length() != 0)
      return {std::string(fileFailure(path, error).what()) + " (after the records were stored)"};
    // The empty file open() made for the lock goes with the failure.
    file.abandonReplacement();
    // A failed removal is ignored so that the error reported is the one that stopped the write.
    if (opened) {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
    throw fileFailure(path, error);
  }
  // The records are stored by now, so a failure to close is a warning too and not a refusal.
  try {
    file.close();
  } catch (const RuntimeError& error) {
    return {fileFailure(path, error).what()};
  }
  return {};
}

std::string nextSteps(const fs::path& folder) {
  const std::string d = "belvaro -d " + folder.string();
  return "Next: add each stock from a CSV of its daily or weekly prices (Date and Close columns),\n"
         "  " +
         d +
         " history --add NAME PRICES.csv\n"
         "then, each week, run the week from a CSV of the stocks' prices (name,price):\n"
         "  " +
         d + " week --advancing N --declining N --dow CLOSE --sp500 CLOSE WEEK.csv";
}

// A folder for a new MARKET.DAT: made when missing; one that holds a
// MARKET.DAT (or a link of that name) is never started again.
void startFolder(const fs::path& folder) {
  // symlink_status looks at the link itself, so even a link whose target is gone counts as
  // existing. An error from this look is not examined: create_directories sets the variable anew.
  std::error_code error;
  if (fs::exists(fs::symlink_status(marketPath(folder), error)))
    throw CliError(EXIT_FAILED, marketPath(folder).string() +
                                    " already exists; init starts a folder without one");
  fs::create_directories(folder, error);
  if (error)
    throw CliError(EXIT_FAILED, "cannot create " + folder.string() + ": " + error.message());
}

// Reads and checks all three files, then makes the folder, writes the records and reports. Any
// refusal of the input comes before startFolder, so it leaves no new market file behind. Both
// index files are read by their Close column, with no calendar given, so each ends in its own
// latest week.
void initFromFiles(const InitOptions& o, const fs::path& folder) {
  const AdvanceDeclineHistory line = advanceDeclineHistory(
      readWholeFile(o.advanceDecline), o.advanceDecline, localToday(), o.reading);
  const WeeklyHistory dow =
      weeklyHistory(readWholeFile(o.dow), o.dow, "Close", localToday(), {}, o.reading);
  const WeeklyHistory sp500 =
      weeklyHistory(readWholeFile(o.sp500), o.sp500, "Close", localToday(), {}, o.reading);
  // Slot 1 must mean the same week in all three records, since the journal row dates them
  // together. The Mondays are compared, so a file ending on a Wednesday agrees with one ending on
  // the Friday of that week.
  if (line.latest != dow.latestMonday || line.latest != sp500.latestMonday)
    throw CliError(EXIT_BAD_INPUT, "the files end in different weeks: " + o.advanceDecline +
                                       " in the week of " + isoText(line.latest) + ", " + o.dow +
                                       " of " + isoText(dow.latestMonday) + ", " + o.sp500 +
                                       " of " + isoText(sp500.latestMonday) +
                                       "; they must end in the same week");

  startFolder(folder);

  // The journal's week is the Friday that ends the latest week.
  const Date friday{
      static_cast<std::int32_t>((line.latest + chr::days{4}).time_since_epoch().count())};
  // For a latest week starting Monday 2024-03-04, friday is 2024-03-08, and that is the date the
  // journal row carries.
  JournalRow row;
  row.event = JournalEvent::IMPORT;
  row.weekEnding = friday;
  row.runAt = localTimestampNow();
  row.detail = "init from " + o.advanceDecline + ", " + o.dow + ", " + o.sp500;
  // Starts with what writeNewMarket could not finish after storing; the notes about skipped rows
  // and carried weeks are added behind it, so the user sees them all in one report.
  std::vector<std::string> warnings =
      writeNewMarket(folder, marketRecords(line.line, dow.prices, sp500.prices), row);
  // Adds one warning for each week without a row, naming its Monday; what says how that file's gap
  // was filled.
  auto carried = [&](const std::string& file, const std::vector<std::string>& weeks,
                     const char* what) {
    for (const std::string& monday : weeks)
      warnings.push_back(file + ": no row in the week of " + monday + "; " + what);
  };
  if (dow.skipped > 0) warnings.push_back(skippedRowsNote(o.dow, dow.skipped, "Close"));
  if (sp500.skipped > 0) warnings.push_back(skippedRowsNote(o.sp500, sp500.skipped, "Close"));
  carried(o.advanceDecline, line.carried, "the line stays as the week before");
  carried(o.dow, dow.carried, "the week before's close is carried");
  carried(o.sp500, sp500.carried, "the week before's close is carried");
  reportStored("Wrote " + marketPath(folder).string() +
                   ": the market records, slot 1 the week ending " + dateText(friday) + "\n" +
                   "  1 Advance/Decline Line   16 weeks, now " + singleText(line.line[1]) + "\n" +
                   "  2 Dow Jones Industrial   41 weeks, last close " + singleText(dow.prices[1]) +
                   "\n" + "  3 Standard & Poors 500   41 weeks, last close " +
                   singleText(sp500.prices[1]) + "\n" + nextSteps(folder),
               warnings);
}

// startFolder has to come first: replaceMarket is the call for replacing a market, so the refusal
// of a folder that already has one is made here. No journal row with a week is passed, unlike in
// initFromFiles.
void initSample(const fs::path& folder) {
  startFolder(folder);
  const std::vector<StockRecord> records = sampleRecords();
  std::vector<std::string> warnings = replaceMarket(folder, records);
  reportStored("Wrote " + marketPath(folder).string() + ": the sample market, " +
                   std::to_string(records.size()) + " records\n" + "Next: belvaro -d " +
                   folder.string() + " to open the menu, or signals",
               warnings);
}

}  // namespace

// Works in two passes: the rows are gathered by the Monday of their week, in whatever order the
// file has them, then the line is rolled forward from the oldest week to the latest. The refusals
// must throw, because the optional values are read straight after them.
AdvanceDeclineHistory advanceDeclineHistory(std::string_view text, const fs::path& file,
                                            chr::sys_days today, CsvReading reading) {
  std::size_t dateAt = 0;
  std::size_t advancingAt = 0;
  std::size_t decliningAt = 0;
  // The column positions are found while the table checks its header, before any row is read; the
  // rows below then use them as plain indexes.
  CsvTable table(
      text, file,
      [&](const CsvTable& t) {
        auto date = t.column("date");
        auto advancing = t.column("advancing");
        auto declining = t.column("declining");
        if (!date || !advancing || !declining)
          t.refuse(t.headerLine(), "the header needs date, advancing and declining columns");
        dateAt = *date;
        advancingAt = *advancing;
        decliningAt = *declining;
      },
      reading);
  // One day and month order is settled for the whole column, so a date such as 03/04/2024 is read
  // the same way in every row.
  const DateOrder order = table.dateOrder(dateAt, reading.dates, "date");
  struct Week {
    std::int16_t advancing;
    std::int16_t declining;
    int line;
  };
  // The map keeps its keys sorted, so its two ends are the first and the latest week even when the
  // file lists the newest first.
  std::map<chr::sys_days, Week> weeks;  // by Monday
  for (const CsvRowView row : table.rows()) {
    auto refuse = [&](const std::string& what) { table.refuse(row.line, what); };
    const std::string dateText(row.fields[dateAt]);
    auto day = brokerDate(dateText, order);
    if (!day) refuse(notADate("date", dateText, order));
    if (*day > today) refuse("date " + dateText + " is after today, " + isoText(today));
    auto advancing = countOf(table, row.fields[advancingAt]);
    if (!advancing)
      refuse("advancing " + quotedField(row.fields[advancingAt]) +
             " is not a whole number from 0 to 32767");
    auto declining = countOf(table, row.fields[decliningAt]);
    if (!declining)
      refuse("declining " + quotedField(row.fields[decliningAt]) +
             " is not a whole number from 0 to 32767");
    // emplace leaves an existing entry alone, so seen is the earlier row and its line can be
    // named. 2024-03-05 and 2024-03-08 both fall under Monday 2024-03-04, and the second is
    // refused.
    auto [seen, fresh] = weeks.emplace(mondayOf(*day), Week{*advancing, *declining, row.line});
    if (!fresh)
      refuse(dateText + " is in the same week as line " + std::to_string(seen->second.line) +
             "; one row per week");
  }
  if (weeks.empty()) table.refuse(table.headerLine(), "no weeks");
  const chr::sys_days first = weeks.begin()->first;
  const chr::sys_days latest = weeks.rbegin()->first;
  // Counts calendar weeks from first to latest, gaps included, not rows: Mondays 2024-01-01 and
  // 2024-04-15 are 105 days apart, which makes 105 / 7 + 1 = 16.
  const auto count = (latest - first).count() / 7 + 1;
  if (count < LINE_WEEKS)
    refuseFile(file, std::to_string(count) + " weeks found, " + std::to_string(LINE_WEEKS) +
                         " are needed");

  AdvanceDeclineHistory history;
  history.latest = latest;
  // Steps through each Monday and not through the map, so that a missing week still takes a slot.
  // The order must be oldest first, as each new value builds on the one before.
  for (chr::sys_days monday = first; monday <= latest; monday += chr::days{7}) {
    auto found = weeks.find(monday);
    std::int16_t advancing = 0;
    std::int16_t declining = 0;
    if (found != weeks.end()) {
      advancing = found->second.advancing;
      declining = found->second.declining;
    } else if (latest - monday < chr::days{7 * LINE_WEEKS}) {
      // Only gaps that still show in the line are named: the oldest of 16 slots lies 105 days
      // before the latest week, under the limit of 112. An older gap has been rolled out of the
      // slots.
      history.carried.push_back(isoText(monday));
    }
    // The new value is worked out from the line as it stands before the roll shifts it. A missing
    // week goes in with 0 advancing and 0 declining.
    try {
      rollAdvanceDecline(history.line, advanceDecline(history.line, advancing, declining).newValue);
    } catch (const RuntimeError&) {
      refuseFile(file, "the line overflows in the week of " + isoText(monday));
    }
  }
  return history;
}

// The order of the result is the order of the record numbers: writeNewMarket stores the first
// element as record 1. Purchase price and earnings are not set here and keep the defaults of
// StockRecord.
std::vector<StockRecord> marketRecords(const PriceSlots& line, const PriceSlots& dow,
                                       const PriceSlots& sp500) {
  auto record = [](const char* name, const char* lineOfBusiness, const PriceSlots& prices) {
    StockRecord r;
    r.name = fitText(name, NAME_WIDTH);
    r.lineOfBusiness = fitText(lineOfBusiness, LINE_OF_BUSINESS_WIDTH);
    r.prices = prices;
    return r;
  };
  return {record("Advance/Decline Line", "Cumulative advances less declines", line),
          record("Dow Jones Industrial", "Market index of 30 industrial stocks", dow),
          record("Standard & Poors 500", "Market index of 500 stocks", sp500)};
}

void setupInit(CLI::App& app, CommandContext& context) {
  // Shared with the callback, which runs after this function has returned and reads the values
  // parsed by then. The context is held by reference and must outlive the app's parsing.
  auto options = std::make_shared<InitOptions>();
  CLI::App* command = app.add_subcommand(
      "init", "Start a data folder: the market records from CSVs of dated figures");
  CLI::Option* line =
      command
          ->add_option("--advance-decline", options->advanceDecline,
                       "CSV with date, advancing and declining: one row per week, 16 weeks or more")
          ->check(readableFile())
          ->type_name("FILE");
  CLI::Option* dow =
      command
          ->add_option("--dow", options->dow,
                       "CSV with Date and Close of the Dow Jones Industrial Average, "
                       "daily or weekly, 41 weeks or more")
          ->check(readableFile())
          ->type_name("FILE");
  CLI::Option* sp500 =
      command
          ->add_option("--sp500", options->sp500,
                       "CSV with Date and Close of the Standard & Poors 500, 41 weeks or more")
          ->check(readableFile())
          ->type_name("FILE");
  CLI::Option* sample =
      command->add_flag("--sample", options->sample, "Write the sample market instead");
  // Each file option demands the other two, so one of them alone is refused by the parser. That is
  // why the callback can test advanceDecline alone to learn whether any were given.
  line->needs(dow, sp500);
  dow->needs(line, sp500);
  sp500->needs(line, dow);
  sample->excludes(line, dow, sp500);
  addCsvReadingOptions(*command, options->reading, true);
  command->callback([options, &context] {
    const InitOptions& o = *options;
    if (!o.sample && o.advanceDecline.empty())
      throw CliError(EXIT_BAD_INPUT,
                     "init needs --advance-decline, --dow and --sp500 (or --sample)");
    // Asked for only once the options are known to be complete, since this call allows a missing
    // folder to be created.
    const fs::path folder = context.folder(MissingFolder::CREATE);
    if (o.sample) {
      initSample(folder);
    } else {
      initFromFiles(o, folder);
    }
  });
}

}  // namespace blv
