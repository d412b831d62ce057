// belvaro import: every row checked before anything is written, then
// MARKET.DAT replaced as a whole.
#include "cli/import.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "cli/cli_error.h"
#include "cli/command.h"
#include "cli/csv_reader.h"
#include "cli/data_access.h"
#include "cli/export.h"
#include "cli/iso_date.h"
#include "cli/output.h"
#include "core/code_page.h"
#include "core/number_text.h"

namespace blv {

namespace {

struct ImportOptions {
  std::string file;
  CsvReading reading;
};

}  // namespace

namespace {

// The rows of a wide-form CSV checked and encoded as they come, so that
// only the bytes of the new MARKET.DAT are kept: the checks of a CsvTable
// (a header, no column named twice, as many fields as the header) and the
// import's own, at the first row that fails them.
class ImportRows {
 public:
  ImportRows(const std::filesystem::path& file, CsvReading reading)
      : file_(file), reading_(reading), mark_(',', reading.decimalComma) {
    // Room for the most records a file holds, had at once: grown by doubling,
    // the bytes would be copied from block to block, and each block left
    // behind stays in the heap (main.cpp keeps it whole), so that a full
    // file would cost twice its size. Only the pages written become resident.
    bytes_.reserve(static_cast<std::size_t>(HIGHEST_RECORD) * RECORD_LENGTH);
  }

  // Where the reading of the file puts its separator, before the first row.
  char* separator() { return &separator_; }

  void operator()(const CsvRow& row) {
    if (!headerSeen_) {
      headerSeen_ = true;
      mark_ = DecimalMark(separator_, reading_.decimalComma);
      checkHeader(row);
      return;
    }
    add(row);
  }
  // Takes a CsvError of the reading as the refusal of its line.
  template <typename Read>
  std::string read(Read reading, std::optional<Date>* weekEnding) {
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
    if (weekEnding) *weekEnding = weekEnding_;
    return std::move(bytes_);
  }

 private:
  static constexpr std::size_t FIRST_PRICE_COLUMN = 5;

  static std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
  }
  static bool isDate(std::string_view text) {
    return brokerDate(trimmed(text), DateOrder::DAY_FIRST) ||
           brokerDate(trimmed(text), DateOrder::MONTH_FIRST);
  }

  void checkHeader(const CsvRow& row) {
    const std::vector<std::string>& names = row.fields;
    auto named = [&](std::size_t i) { return columnKey(names[i]) == header_[i]; };
    bool dated = names.size() == header_.size();
    for (std::size_t i = 0; i < FIRST_PRICE_COLUMN && dated; ++i) dated = named(i);
    if (dated && std::any_of(names.begin() + FIRST_PRICE_COLUMN, names.end(),
                             [](const std::string& name) { return isDate(name); })) {
      checkDatedColumns(row);
      return;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (columnKey(names[j]) == columnKey(names[i]))
          refuseAt(file_, row.line,
                   "the column " + quotedField(names[i]) + " is named twice (columns " +
                       std::to_string(j + 1) + " and " + std::to_string(i + 1) + ")");
    bool plain = names.size() == header_.size();
    for (std::size_t i = 0; i < names.size() && plain; ++i) plain = named(i);
    if (!plain) refuseAt(file_, row.line, "the header must be record,name,purchase_price,...,w41");
  }

  // The price columns named by their weeks' dates, as export --dated names
  // them: the journal dates the slots of an import by slot 1's week alone,
  // so the dates must be consecutive weeks, the latest first.
  void checkDatedColumns(const CsvRow& row) {
    const std::vector<std::string>& names = row.fields;
    DateOrderEvidence evidence;
    if (reading_.dates == DateOrder::UNKNOWN)
      for (std::size_t i = FIRST_PRICE_COLUMN; i < names.size(); ++i)
        evidence.add(trimmed(names[i]));
    const DateOrder order =
        fileDateOrder(evidence, reading_.dates, file_, row.line, "the price columns' dates");
    Date previous;
    for (std::size_t i = FIRST_PRICE_COLUMN; i < names.size(); ++i) {
      const std::string column = "column " + std::to_string(i + 1);
      const std::optional<std::chrono::sys_days> day = brokerDate(trimmed(names[i]), order);
      if (!day) refuseAt(file_, row.line, notADate(column, names[i], order));
      // The journal keeps the dates of the years 1900 on, as history takes them.
      if (*day < std::chrono::sys_days{std::chrono::year{1900} / 1 / 1})
        refuseAt(file_, row.line, column + " " + quotedField(names[i]) + " is before 1900");
      const Date week =
          weekEndingNamed(Date{static_cast<std::int32_t>(day->time_since_epoch().count())});
      if (i == FIRST_PRICE_COLUMN) {
        weekEnding_ = week;
      } else if (week != addDays(previous, -7)) {
        refuseAt(file_, row.line,
                 column + " " + quotedField(names[i]) + " is not in the week ending " +
                     dateText(addDays(previous, -7)) + ", the week before column " +
                     std::to_string(i) +
                     "'s; the price columns' dates must be consecutive weeks, the latest "
                     "first (the plain form, export without --dated, imports without dates)");
      }
      previous = week;
    }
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
      const std::string& field = row.fields[column];
      std::string error;
      std::optional<float> value;
      if (mark_.asWritten()) {
        value = singleFromText(field, error);
      } else if (const std::optional<std::string> text = mark_.numberText(field)) {
        value = singleFromText(*text, error);
      } else {
        error = "is not " + numberForm(mark_.decimalComma());
      }
      if (!value) bad(header_[column] + " " + quotedField(field) + " " + error);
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
  const CsvReading reading_;
  char separator_ = ',';
  DecimalMark mark_;
  std::optional<Date> weekEnding_;
  const std::vector<std::string> header_ = wideHeader();
  bool headerSeen_ = false;
  int count_ = 0;
  StockRecord record_;
  std::string bytes_;
};

}  // namespace

std::vector<StockRecord> importCsv(std::string_view text, const std::filesystem::path& file,
                                   CsvReading reading, std::optional<Date>* weekEnding) {
  const std::string bytes = ImportRows(file, reading)
                                .read(
                                    [&](ImportRows& rows) {
                                      *rows.separator() = detectSeparator(text);
                                      forEachCsvRow(text, std::ref(rows), *rows.separator());
                                    },
                                    weekEnding);
  std::vector<StockRecord> records;
  for (std::size_t at = 0; at < bytes.size(); at += RECORD_LENGTH) {
    RecordBytes record;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), RECORD_LENGTH, record.begin());
    records.push_back(decodeRecord(record));
  }
  return records;
}

std::string importCsvFile(const std::filesystem::path& file, CsvReading reading,
                          std::optional<Date>* weekEnding) {
  return ImportRows(file, reading)
      .read([&](ImportRows& rows) { forEachCsvRowOfFile(file, std::ref(rows), rows.separator()); },
            weekEnding);
}

void setupImport(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<ImportOptions>();
  CLI::App* command =
      app.add_subcommand("import", "Replace MARKET.DAT by the records of a wide-form CSV");
  addInputFile(*command, "FILE", options->file,
               "The CSV file, as export (or export --dated) writes it");
  addCsvReadingOptions(*command, options->reading, true);
  command->callback([options, &context] {
    std::optional<Date> weekEnding;
    const std::string bytes = importCsvFile(options->file, options->reading, &weekEnding);
    const std::filesystem::path folder = context.folder();
    JournalRow row;
    row.event = JournalEvent::IMPORT;
    // A dated import dates every slot; a plain one leaves the calendar.
    row.weekEnding = weekEnding;
    row.detail = options->file;
    std::vector<std::string> warnings = replaceMarketBytes(folder, bytes, row);
    reportStored(marketPath(folder).string() + ": " + std::to_string(bytes.size() / RECORD_LENGTH) +
                     " records stored",
                 warnings);
  });
}

}  // namespace blv
