// belvaro export: the records of MARKET.DAT as a CSV table.
#include "cli/export.h"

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
    MarketSession session(context.folder());
    const std::vector<StockRecord> records = session.readAll();
    const FolderCalendar calendar = folderCalendar(session);
    session.close();
    warnWhenChangedOutside(calendar);
    std::vector<std::string> weekEndings;
    if (!calendar.slots.empty()) weekEndings = slotLabels(calendar);
    writeOutput(options->output,
                exportCsv(records, options->longForm, weekEndings, options->dated));
  });
}

std::vector<std::string> wideHeader() {
  std::vector<std::string> header{"record", "name", "purchase_price", "line_of_business",
                                  "earnings"};
  for (int week = 1; week <= PRICE_SLOTS; ++week) header.push_back("w" + std::to_string(week));
  return header;
}

std::string exportCsv(const std::vector<StockRecord>& records, bool longForm,
                      const std::vector<std::string>& weekEndings, bool dated) {
  auto weekEnding = [&](int week) {
    return weekEndings.empty() ? std::string() : weekEndings[static_cast<std::size_t>(week - 1)];
  };
  std::vector<std::string> header = wideHeader();
  if (dated && !weekEndings.empty())
    for (int week = 1; week <= PRICE_SLOTS; ++week)
      header[static_cast<std::size_t>(week + 4)] = weekEnding(week);
  std::string out =
      longForm ? csvLine({"record", "name", "week", "week_ending", "value"}) : csvLine(header);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const StockRecord& r = records[i];
    std::string number = std::to_string(i + 1);
    std::string name = cp437ToUtf8(withoutTrailingBlanks(r.name));
    if (longForm) {
      for (int week = 1; week <= PRICE_SLOTS; ++week)
        out += csvLine(
            {number, name, std::to_string(week), weekEnding(week), singleText(r.prices[week])});
      continue;
    }
    std::vector<std::string> row{number, name, singleText(r.purchasePrice),
                                 cp437ToUtf8(withoutTrailingBlanks(r.lineOfBusiness)),
                                 singleText(r.earnings)};
    for (int week = 1; week <= PRICE_SLOTS; ++week) row.push_back(singleText(r.prices[week]));
    out += csvLine(row);
  }
  return out;
}

}  // namespace blv
