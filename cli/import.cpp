// belvaro import: every row checked before anything is written, then
// MARKET.DAT replaced as a whole.
#include "cli/import.h"

#include <memory>

#include "cli/cli_error.h"
#include "cli/command.h"
#include "cli/csv_reader.h"
#include "cli/data_access.h"
#include "cli/export.h"
#include "cli/output.h"
#include "core/code_page.h"
#include "core/number_text.h"

namespace blv {

namespace {

struct ImportOptions {
  std::string file;
};

}  // namespace

std::vector<StockRecord> importCsv(std::string_view text, const std::filesystem::path& file) {
  const std::vector<std::string> header = wideHeader();
  CsvTable table(text, file, [&](const CsvTable& t) {
    if (t.header() != header)
      t.refuse(t.headerLine(), "the header must be record,name,purchase_price,...,w41");
  });

  std::vector<StockRecord> records;
  for (const CsvRow& row : table.rows()) {
    auto bad = [&](const std::string& what) { table.refuse(row.line, what); };
    if (records.size() == static_cast<std::size_t>(HIGHEST_RECORD))
      bad("more than " + std::to_string(HIGHEST_RECORD) + " records");
    const std::string next = std::to_string(records.size() + 1);
    if (row.fields[0] != next)
      bad("record is " + quotedField(row.fields[0]) + ", " + next + " is next");

    auto textField = [&](std::size_t column, int width) {
      Cp437Result converted = utf8ToCp437(row.fields[column]);
      if (!converted.error.empty()) bad(header[column] + ": " + converted.error);
      if (converted.bytes.size() > static_cast<std::size_t>(width))
        bad(header[column] + " is longer than " + std::to_string(width) + " characters");
      return fitText(converted.bytes, width);
    };
    auto number = [&](std::size_t column) {
      std::string error;
      auto value = singleFromText(row.fields[column], error);
      if (!value) bad(header[column] + " " + quotedField(row.fields[column]) + " " + error);
      return *value;
    };
    StockRecord record;
    record.name = textField(1, NAME_WIDTH);
    record.purchasePrice = number(2);
    record.lineOfBusiness = textField(3, LINE_OF_BUSINESS_WIDTH);
    record.earnings = number(4);
    for (int week = 1; week <= PRICE_SLOTS; ++week)
      record.prices[week] = number(4 + static_cast<std::size_t>(week));
    records.push_back(record);
  }
  // The programs take records 1 to 3 as the market; a file without them
  // would be analysed as a market of stocks.
  if (records.size() < static_cast<std::size_t>(FIRST_STOCK_RECORD - 1))
    refuseFile(file, std::to_string(records.size()) +
                         (records.size() == 1 ? " record" : " records") +
                         "; the three market records (advance/decline line, Dow Jones, "
                         "S&P 500) come first");
  return records;
}

void setupImport(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command =
      app.add_subcommand("import", "Replace MARKET.DAT by the records of a wide-form CSV");
  addInputFile(*command, "FILE", options->file, "The CSV file, as export writes it");
  command->callback([options, &context] {
    std::vector<StockRecord> records = importCsv(readWholeFile(options->file), options->file);
    const std::filesystem::path folder = context.folder();
    JournalRow row;
    row.event = JournalEvent::IMPORT;
    row.detail = options->file;
    std::vector<std::string> warnings = replaceMarket(folder, records, row);
    reportStored(
        marketPath(folder).string() + ": " + std::to_string(records.size()) + " records stored",
        warnings);
  });
}

}  // namespace blv
