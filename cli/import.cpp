// belvaro import: every row checked before anything is written, then
// MARKET.DAT replaced as a whole.
#include "cli/import.h"

#include <algorithm>
#include <functional>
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

namespace {

// The rows of a wide-form CSV checked and encoded as they come, so that
// only the bytes of the new MARKET.DAT are kept: the checks of a CsvTable
// (a header, no column named twice, as many fields as the header) and the
// import's own, at the first row that fails them.
class ImportRows {
 public:
  explicit ImportRows(const std::filesystem::path& file) : file_(file) {}

  void operator()(const CsvRow& row) {
    if (!headerSeen_) {
      headerSeen_ = true;
      checkHeader(row);
      return;
    }
    add(row);
  }
  // Takes a CsvError of the reading as the refusal of its line.
  template <typename Read>
  std::string read(Read reading) {
    try {
      reading(*this);
    } catch (const CsvError& error) {
      refuseAt(file_, error.line(), error.what());
    }
    if (!headerSeen_) refuseAt(file_, 1, "no header");
    // The programs take records 1 to 3 as the market; a file without them
    // would be analysed as a market of stocks.
    if (count_ < FIRST_STOCK_RECORD - 1)
      refuseFile(file_, std::to_string(count_) + (count_ == 1 ? " record" : " records") +
                            "; the three market records (advance/decline line, Dow Jones, "
                            "S&P 500) come first");
    return std::move(bytes_);
  }

 private:
  void checkHeader(const CsvRow& row) {
    const std::vector<std::string>& names = row.fields;
    for (std::size_t i = 0; i < names.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (names[j] == names[i])
          refuseAt(file_, row.line,
                   "the column " + quotedField(names[i]) + " is named twice (columns " +
                       std::to_string(j + 1) + " and " + std::to_string(i + 1) + ")");
    if (names != header_)
      refuseAt(file_, row.line, "the header must be record,name,purchase_price,...,w41");
  }

  void add(const CsvRow& row) {
    auto bad = [&](const std::string& what) { refuseAt(file_, row.line, what); };
    if (row.fields.size() != header_.size())
      bad(std::to_string(row.fields.size()) + " fields, the header has " +
          std::to_string(header_.size()));
    if (count_ == HIGHEST_RECORD) bad("more than " + std::to_string(HIGHEST_RECORD) + " records");
    const std::string next = std::to_string(count_ + 1);
    if (row.fields[0] != next)
      bad("record is " + quotedField(row.fields[0]) + ", " + next + " is next");

    auto textField = [&](std::size_t column, int width) {
      Cp437Result converted = utf8ToCp437(row.fields[column]);
      if (!converted.error.empty()) bad(header_[column] + ": " + converted.error);
      if (converted.bytes.size() > static_cast<std::size_t>(width))
        bad(header_[column] + " is longer than " + std::to_string(width) + " characters");
      return fitText(converted.bytes, width);
    };
    auto number = [&](std::size_t column) {
      std::string error;
      auto value = singleFromText(row.fields[column], error);
      if (!value) bad(header_[column] + " " + quotedField(row.fields[column]) + " " + error);
      return *value;
    };
    record_.name = textField(1, NAME_WIDTH);
    record_.purchasePrice = number(2);
    record_.lineOfBusiness = textField(3, LINE_OF_BUSINESS_WIDTH);
    record_.earnings = number(4);
    for (int week = 1; week <= PRICE_SLOTS; ++week)
      record_.prices[week] = number(4 + static_cast<std::size_t>(week));
    const RecordBytes encoded = encodeRecord(record_);
    bytes_.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    ++count_;
  }

  const std::filesystem::path& file_;
  const std::vector<std::string> header_ = wideHeader();
  bool headerSeen_ = false;
  int count_ = 0;
  StockRecord record_;
  std::string bytes_;
};

}  // namespace

std::vector<StockRecord> importCsv(std::string_view text, const std::filesystem::path& file) {
  const std::string bytes =
      ImportRows(file).read([&](ImportRows& rows) { forEachCsvRow(text, std::ref(rows)); });
  std::vector<StockRecord> records;
  for (std::size_t at = 0; at < bytes.size(); at += RECORD_LENGTH) {
    RecordBytes record;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), RECORD_LENGTH, record.begin());
    records.push_back(decodeRecord(record));
  }
  return records;
}

std::string importCsvFile(const std::filesystem::path& file) {
  return ImportRows(file).read(
      [&](ImportRows& rows) { forEachCsvRowOfFile(file, std::ref(rows)); });
}

void setupImport(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command =
      app.add_subcommand("import", "Replace MARKET.DAT by the records of a wide-form CSV");
  addInputFile(*command, "FILE", options->file, "The CSV file, as export writes it");
  command->callback([options, &context] {
    const std::string bytes = importCsvFile(options->file);
    const std::filesystem::path folder = context.folder();
    JournalRow row;
    row.event = JournalEvent::IMPORT;
    row.detail = options->file;
    std::vector<std::string> warnings = replaceMarketBytes(folder, bytes, row);
    reportStored(marketPath(folder).string() + ": " + std::to_string(bytes.size() / RECORD_LENGTH) +
                     " records stored",
                 warnings);
  });
}

}  // namespace blv
