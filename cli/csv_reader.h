// Reading and writing CSV (RFC 4180) through libcsv, and the table every
// command reads its input file as.
//
// A text is read into rows of fields, all at once or one row after the
// other. Every row knows the line of the file it starts on, counted from 1,
// so that a refusal can name FILE:LINE even after fields with line breaks
// inside quotes. A UTF-8 byte-order mark at the start is skipped; CRLF and
// LF end rows alike; the last row needs no line break; blank lines are no
// rows. Spaces are part of a field.
//
// Broker files come separated by commas, semicolons or tabs, the latter two
// often with decimal commas; a table finds its separator in its header line
// and names its columns without regard to case or surrounding blanks.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/iso_date.h"

namespace blv {

struct CsvRow {
  int line = 0;  // the line the row starts on
  std::vector<std::string> fields;
};

// The fields of a row kept flat in a table's storage, each a view of its
// bytes there: valid while the table lives.
class CsvFields {
 public:
  CsvFields() = default;
  CsvFields(const char* bytes, const std::size_t* bounds, std::size_t count)
      : bytes_(bytes), bounds_(bounds), count_(count) {}
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::string_view operator[](std::size_t i) const {
    return {bytes_ + bounds_[i], bounds_[i + 1] - bounds_[i]};
  }
  // The fields as strings of their own.
  std::vector<std::string> strings() const;

 private:
  const char* bytes_ = nullptr;
  const std::size_t* bounds_ = nullptr;  // count_ + 1: field i is [bounds_[i], bounds_[i + 1])
  std::size_t count_ = 0;
};

// A row of a table: its line and its fields.
struct CsvRowView {
  int line = 0;  // the line the row starts on
  CsvFields fields;
};

// Rows kept flat: the bytes of all their fields in one buffer, the fields'
// bounds in one array and per row its line and first field, so that a
// table of many rows costs a few blocks of memory, not one per row. A
// table read in chunks keeps one of these per chunk.
struct CsvRowStore {
  struct Row {
    std::size_t first = 0;  // its first field in bounds
    int line = 0;           // counted from the line before the store's first
  };
  std::string bytes;
  std::vector<std::size_t> bounds{0};  // field i is [bounds[i], bounds[i + 1])
  std::vector<Row> rows;
  int lineBefore = 0;  // the line before the store's first

  CsvRowView row(std::size_t i) const {
    const std::size_t end = i + 1 < rows.size() ? rows[i + 1].first : bounds.size() - 1;
    return {rows[i].line + lineBefore,
            CsvFields(bytes.data(), bounds.data() + rows[i].first, end - rows[i].first)};
  }
};

class CsvRowIterator;

// The rows of a table, in order, over the stores they are kept in.
class CsvRows {
 public:
  CsvRows() = default;
  // The rows of `stores` (kept where they are while the rows are used:
  // moving their vector keeps them), without the first `skip` of them.
  CsvRows(const std::vector<CsvRowStore>& stores, std::size_t skip);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  CsvRowView operator[](std::size_t i) const {
    i += skip_;
    for (std::size_t k = 0; k < storeCount_; ++k) {
      if (i < stores_[k].rows.size()) return stores_[k].row(i);
      i -= stores_[k].rows.size();
    }
    return {};
  }
  CsvRowView front() const { return (*this)[0]; }
  CsvRowView back() const { return (*this)[size_ - 1]; }
  CsvRowIterator begin() const;
  CsvRowIterator end() const;

 private:
  const CsvRowStore* stores_ = nullptr;
  std::size_t storeCount_ = 0;
  std::size_t skip_ = 0;
  std::size_t size_ = 0;
};

class CsvRowIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = CsvRowView;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = CsvRowView;
  CsvRowIterator(const CsvRows& rows, std::size_t at) : rows_(rows), at_(at) {}
  CsvRowView operator*() const { return rows_[at_]; }
  CsvRowIterator& operator++() {
    ++at_;
    return *this;
  }
  bool operator==(const CsvRowIterator& other) const { return at_ == other.at_; }

 private:
  CsvRows rows_;
  std::size_t at_;
};

inline CsvRowIterator CsvRows::begin() const {
  return {*this, 0};
}
inline CsvRowIterator CsvRows::end() const {
  return {*this, size_};
}

// A CSV text that is not well formed (a stray or unclosed quote).
class CsvError : public std::runtime_error {
 public:
  CsvError(int line, const std::string& what) : std::runtime_error(what), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// The rows of a CSV text; raises CsvError at the first malformed row. A
// large text without a quote is read in chunks on several threads.
std::vector<CsvRow> readCsv(std::string_view text, char separator = ',');
// The same rows, the text cut into `chunks` chunks at line feeds when it
// holds no quote (one parser otherwise, and for 1): what readCsv does with
// the chunks it chooses.
std::vector<CsvRow> readCsvInChunks(std::string_view text, char separator, unsigned chunks);

// The same rows handed to `row` one at a time, in order, without keeping
// them: the row's storage is used again for the next one. Raises CsvError at
// the first malformed row, after the rows before it have been handed on.
void forEachCsvRow(std::string_view text, const std::function<void(const CsvRow&)>& row,
                   char separator = ',');
// The rows of a file the same way, read in blocks: the file is never held
// whole. Raises CliError (status 1, "FILE: cannot read: reason") when it
// cannot be read to its end, and CsvError as forEachCsvRow. Separated by
// commas; with `separator`, by detectSeparator's of the file's first block
// (which holds the header line), set there before the first row is handed on.
void forEachCsvRowOfFile(const std::filesystem::path& path,
                         const std::function<void(const CsvRow&)>& row, char* separator = nullptr);

// The separator of a text: of ',', ';' and tab the one found most often,
// outside quotes, in its first line (the header); ',' when none is there,
// so that a file of one column, and every file export writes, reads as
// plain CSV.
char detectSeparator(std::string_view text);

// A column name as compared: without surrounding blanks, in lower case.
std::string columnKey(std::string_view name);

// A number field as the numbers reader takes it (a decimal point), or
// nothing when the field cannot be a number of a file with decimal commas
// (it holds a point, which there groups thousands). Without decimal commas
// the field is as it is.
std::optional<std::string> decimalPointText(std::string_view field, bool decimalComma);

// A price field that holds no price: empty or null (any case, blanks
// aside), as brokers write the rows of a holiday. Such rows are skipped
// and counted.
bool isMissingPrice(std::string_view field);

// What standard error is told of skipped rows: "FILE: 3 rows without a
// Close (null or empty) skipped".
std::string skippedRowsNote(const std::filesystem::path& file, int count, std::string_view column);

// The refusals of a broker's field, the same for every command:
// `Date "x" is not a date YYYY-MM-DD` (dateForm's) and
// `Close "x" is not a price (a number like 12.34)` (numberForm's).
std::string notADate(std::string_view column, std::string_view text, DateOrder order);
std::string notAPrice(std::string_view column, std::string_view text, bool decimalComma);
// How a number is written, for a refusal: "a number like 12.34".
std::string numberForm(bool decimalComma);

// The order of a file's dates (DateOrderEvidence::order); a file whose
// dates cannot tell is refused (CliError status 2) "FILE:LINE: COLUMN: the
// dates read day-first and month-first alike; give --date-format ...".
DateOrder fileDateOrder(const DateOrderEvidence& evidence, DateOrder given,
                        const std::filesystem::path& file, int line, std::string_view column);

// The decimal mark of a file read row by row, which cannot look at all its
// numbers first as a CsvTable does: --decimal-comma says so; in a file
// separated by ';' or tab the first number with a comma (12,34) or a point
// (12.34) tells, and every later number must be written alike.
class DecimalMark {
 public:
  DecimalMark(char separator, bool decimalComma)
      : open_(!decimalComma && separator != ','), comma_(decimalComma) {}
  // The number field with a decimal point for numberItem, or nothing when
  // it cannot be a number of this file.
  std::optional<std::string> numberText(std::string_view field);
  bool decimalComma() const { return comma_; }
  // Every field is its own number text: a file of decimal points, known.
  bool asWritten() const { return !open_ && !comma_; }

 private:
  bool open_;  // not told yet
  bool comma_;
};

// The whole of a file; raises CliError (status 1, "FILE: cannot read: reason")
// when it cannot be read to its end: a read that fails partway is a failure,
// never the end of the file.
std::string readWholeFile(const std::filesystem::path& path);

// How a broker's file is read beyond its separator.
struct CsvReading {
  // Numbers have a decimal comma: given by --decimal-comma, else found in a
  // file separated by ';' or tab whose fields hold a number like 12,34.
  bool decimalComma = false;
  // --date-format: which number of a date like 09.10.2025 is the day.
  DateOrder dates = DateOrder::UNKNOWN;
};

// A CSV file as a table: a header naming each column once, then rows with as
// many fields as the header. The separator is detectSeparator's. Every
// refusal is CliError status 2 "FILE:LINE: what", the line that of the row.
class CsvTable {
 public:
  // Checks the header (at least one, no name twice), then `checkHeader` on
  // it, then that every row has the header's number of fields.
  using HeaderCheck = std::function<void(const CsvTable&)>;
  CsvTable(std::string_view text, std::filesystem::path file, const HeaderCheck& checkHeader = {},
           CsvReading reading = {});
  // The table of a file read with readWholeFile.
  static CsvTable read(const std::filesystem::path& file, const HeaderCheck& checkHeader = {},
                       CsvReading reading = {});

  const std::filesystem::path& file() const { return file_; }
  const std::vector<std::string>& header() const { return header_; }
  int headerLine() const { return headerLine_; }
  // The rows after the header, valid while the table lives.
  CsvRows rows() const { return {stores_, 1}; }
  // The column with this name (columnKey alike), if the header has it.
  std::optional<std::size_t> column(std::string_view name) const;
  char separator() const { return separator_; }
  bool decimalComma() const { return decimalComma_; }
  // The text of a number field for numberItem (decimalPointText), or
  // nothing when it cannot be a number of this file.
  std::optional<std::string> numberText(std::string_view field) const {
    return decimalPointText(field, decimalComma_);
  }
  // How a number of this file is written, for a refusal: "a number like 12.34".
  std::string numberForm() const { return blv::numberForm(decimalComma_); }
  // The order of the dates in the column `at`, named `name` in a refusal
  // (fileDateOrder at the header).
  DateOrder dateOrder(std::size_t at, DateOrder given, std::string_view name) const;
  [[noreturn]] void refuse(int line, const std::string& what) const;

 private:
  std::filesystem::path file_;
  std::vector<std::string> header_;
  int headerLine_ = 1;
  std::vector<CsvRowStore> stores_;  // the header the first store's first row
  char separator_ = ',';
  bool decimalComma_ = false;
};

// A field as written to a CSV line: in quotes, quotes doubled, when it holds
// a comma, a quote or a line break, or begins or ends with a blank, or
// begins with a byte-order mark.
std::string csvField(std::string_view field);
// Appends csvField(field) to out.
void appendCsvField(std::string& out, std::string_view field);

// The fields joined by commas, each through csvField, ended by CRLF; a
// single empty field is written "" so that the line is not blank.
std::string csvLine(const std::vector<std::string>& fields);

}  // namespace blv
