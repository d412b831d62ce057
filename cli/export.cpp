// belvaro export: the records of MARKET.DAT as a CSV table.
#include "cli/export.h"

#include <algorithm>
#include <memory>

#include "cli/command.h"
#include "cli/csv_reader.h"
#include "cli/data_access.h"
#include "cli/folder_calendar.h"
#include "cli/output.h"
#include "core/code_page.h"
#include "core/number_text.h"

namespace blv {

namespace {

struct ExportOptions {
  bool longForm = false;
  bool dated = false;
  std::string output = "-";
};

}  // namespace

void setupExport(CLI::App& app, CommandContext& context) {
  // The flags are bound to fields of this object and the callback runs after setupExport has
  // returned, so the callback holds a share of it. The context is captured by reference and must
  // outlive the parse.
  auto options = std::make_shared<ExportOptions>();
  CLI::App* command = app.add_subcommand("export", "MARKET.DAT as CSV (UTF-8, with a header)");
  CLI::Option* longForm =
      command->add_flag("--long", options->longForm,
                        "One row per record and week: record,name,week,week_ending,value");
  command
      ->add_flag("--dated", options->dated,
                 "Name the price columns by the weeks' dates (from the journal) instead of w1 ... "
                 "w41; import reads the plain form")
      ->excludes(longForm);
  addOutputOption(*command, options->output, "Write to FILE instead of standard output");
  command->callback([options, &context] {
    // The file is read whole in one pass, as a snapshot that takes no lock,
    // and let go before the rows are written.
    MarketSession session(context.folder(), MarketAccess::READ);
    // folderCalendar asks the session for its hash, path and mode, so it comes before the bytes
    // are taken and the session is closed.
    const FolderCalendar calendar = folderCalendar(session);
    const std::vector<std::uint8_t> bytes = session.takeAllBytes();
    session.close();
    warnWhenChangedOutside(calendar);
    std::vector<std::string> weekEndings;
    // Without a calendar slotLabels would give w1 to w41, which would land in the week_ending
    // column as if they were dates. The list stays empty instead, and ExportRows takes that as no
    // calendar.
    if (!calendar.slots.empty()) weekEndings = slotLabels(calendar);
    const ExportRows rows(options->longForm, weekEndings, options->dated);
    OutputStream out(options->output);
    out.text() += rows.header();
    StockRecord record;
    RecordBytes one;
    // Each step copies a full RECORD_LENGTH bytes, so bytes must hold whole records. The offset
    // and the record number advance together: offset 0 is record 1, offset RECORD_LENGTH record 2.
    for (std::size_t at = 0, number = 1; at < bytes.size(); at += RECORD_LENGTH, ++number) {
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), RECORD_LENGTH, one.begin());
      decodeRecordInto(one, record);
      rows.append(out.text(), static_cast<int>(number), record);
      out.pieceDone();
    }
    out.finish();
  });
}

std::vector<std::string> wideHeader() {
  std::vector<std::string> header{"record", "name", "purchase_price", "line_of_business",
                                  "earnings"};
  for (int week = 1; week <= PRICE_SLOTS; ++week) header.push_back("w" + std::to_string(week));
  return header;
}

namespace {

// writeSingleText returns the length it wrote, and append takes just that many characters of the
// buffer.
void appendSingle(std::string& out, float value) {
  char text[LONGEST_SINGLE_TEXT];
  out.append(text, writeSingleText(value, text));
}

}  // namespace

ExportRows::ExportRows(bool longForm, const std::vector<std::string>& weekEndings, bool dated)
    : longForm_(longForm) {
  // Weeks count from 1 and the vector from 0. A list that is not empty must therefore hold an
  // entry for each of the PRICE_SLOTS weeks.
  auto weekEnding = [&](int week) {
    return weekEndings.empty() ? std::string() : weekEndings[static_cast<std::size_t>(week - 1)];
  };
  std::vector<std::string> header = wideHeader();
  // Five columns stand before the prices, so week 1 is at index 5 (1 + 4) and week 41 at index 45.
  // Without a calendar the names w1 to w41 stay, even when dated is set.
  if (dated && !weekEndings.empty())
    for (int week = 1; week <= PRICE_SLOTS; ++week)
      header[static_cast<std::size_t>(week + 4)] = weekEnding(week);
  header_ =
      longForm ? csvLine({"record", "name", "week", "week_ending", "value"}) : csvLine(header);
  if (!longForm) return;
  // These middle fields are the same for every record, so they are formed once here; week 1 might
  // give ",1,2026-12-25,". Both commas are included, so append can put the value straight after.
  for (int week = 1; week <= PRICE_SLOTS; ++week) {
    std::string field = "," + std::to_string(week) + ",";
    appendCsvField(field, weekEnding(week));
    weekFields_.push_back(field + ",");
  }
}

void ExportRows::append(std::string& out, int number, const StockRecord& r) const {
  // Numbers never need quotes; texts go through the CSV writer's field rule.
  std::string start = std::to_string(number) + ",";
  appendCsvField(start, cp437ToUtf8(withoutTrailingBlanks(r.name)));
  // In the long form the number and name in start are repeated on each of the record's 41 rows.
  if (longForm_) {
    for (int week = 1; week <= PRICE_SLOTS; ++week) {
      out += start;
      out += weekFields_[static_cast<std::size_t>(week - 1)];
      appendSingle(out, r.prices[week]);
      out += "\r\n";
    }
    return;
  }
  out += start;
  out += ',';
  appendSingle(out, r.purchasePrice);
  out += ',';
  appendCsvField(out, cp437ToUtf8(withoutTrailingBlanks(r.lineOfBusiness)));
  out += ',';
  appendSingle(out, r.earnings);
  for (int week = 1; week <= PRICE_SLOTS; ++week) {
    out += ',';
    appendSingle(out, r.prices[week]);
  }
  out += "\r\n";
}

// Builds the whole table in one string, where the command hands its stream one record at a time.
// Both go through ExportRows, so a change to the row format reaches both.
std::string exportCsv(const std::vector<StockRecord>& records, bool longForm,
                      const std::vector<std::string>& weekEndings, bool dated) {
  const ExportRows rows(longForm, weekEndings, dated);
  std::string out = rows.header();
  for (std::size_t i = 0; i < records.size(); ++i)
    rows.append(out, static_cast<int>(i + 1), records[i]);
  return out;
}

}  // namespace blv
