#include "cli/import.h"

#include "cli/cli_error.h"
#include "cli/csv_reader.h"
#include "cli/export.h"
#include "cli/single_text.h"
#include "core/code_page.h"

namespace blv {

namespace {

constexpr int MAX_RECORDS = 32767;

[[noreturn]] void refuse(const std::string& file, int line, const std::string& what) {
  throw CliError(EXIT_BAD_INPUT, file + ":" + std::to_string(line) + ": " + what);
}

}  // namespace

std::vector<StockRecord> importCsv(std::string_view text, const std::string& file) {
  std::vector<CsvRow> rows;
  try {
    rows = readCsv(text);
  } catch (const CsvError& error) {
    refuse(file, error.line(), error.what());
  }
  const std::vector<std::string> header = wideHeader();
  if (rows.empty()) refuse(file, 1, "no header; the first line must be the header");
  if (rows[0].fields != header)
    refuse(file, rows[0].line, "the header must be record,name,purchase_price,...,w41");

  std::vector<StockRecord> records;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const CsvRow& row = rows[i];
    auto bad = [&](const std::string& what) { refuse(file, row.line, what); };
    if (row.fields.size() != header.size())
      bad(std::to_string(row.fields.size()) + " fields, 46 are needed");
    if (records.size() == MAX_RECORDS) bad("more than 32767 records");
    if (row.fields[0] != std::to_string(i))
      bad("record is " + row.fields[0] + ", " + std::to_string(i) + " is next");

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
      if (!value) bad(header[column] + " \"" + row.fields[column] + "\" " + error);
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
  return records;
}

}  // namespace blv
