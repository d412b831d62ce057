// CSV through libcsv, one line at a time.
//
// The parser is fed one line (up to and including its line feed) at a time,
// so that the line being fed is known when libcsv reports a field or a row:
// a row starts on the line where it ends, less the line breaks inside its
// fields. The fields of a row are kept in strings that the next row uses
// again, so a long file costs no allocation per row. libcsv runs strict (a quote
// inside an unquoted field, or one left open at the end, is an error) and
// with no blanks trimmed.
#include "cli/csv_reader.h"

#include <csv.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <vector>

#include "cli/cli_error.h"

namespace blv {

namespace {

struct Collector {
  const std::function<void(const CsvRow&)>* row = nullptr;
  CsvRow current;
  std::size_t fieldCount = 0;  // fields of the current row so far
  int line = 1;                // the line being fed
  int breaksInFields = 0;      // line breaks inside the current row's fields
};

void fieldDone(void* data, std::size_t length, void* self) {
  auto& c = *static_cast<Collector*>(self);
  std::string_view field(static_cast<const char*>(data), data ? length : 0);
  c.breaksInFields += static_cast<int>(std::count(field.begin(), field.end(), '\n'));
  if (c.fieldCount == c.current.fields.size()) c.current.fields.emplace_back();
  c.current.fields[c.fieldCount++].assign(field);
}

void rowDone(int, void* self) {
  auto& c = *static_cast<Collector*>(self);
  c.current.line = c.line - c.breaksInFields;
  c.current.fields.resize(c.fieldCount);
  (*c.row)(c.current);
  c.fieldCount = 0;
  c.breaksInFields = 0;
}

int noBlanks(unsigned char) {
  return 0;
}

class Parser {
 public:
  Parser() {
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0)
      throw std::runtime_error("the CSV reader could not start");
    csv_set_space_func(&parser_, noBlanks);
  }
  ~Parser() { csv_free(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  csv_parser* get() { return &parser_; }

 private:
  csv_parser parser_{};
};

[[noreturn]] void malformed(Parser& parser, int line) {
  int error = csv_error(parser.get());
  std::string what =
      error == CSV_EPARSE ? "a quote out of place or not closed" : std::string(csv_strerror(error));
  throw CsvError(line, what);
}

// Feeds the parser a text in pieces, one line at a time, counting lines.
class Feed {
 public:
  explicit Feed(const std::function<void(const CsvRow&)>& row, char separator = ',') {
    c_.row = &row;
    csv_set_delim(parser_.get(), static_cast<unsigned char>(separator));
  }
  void add(std::string_view text) {
    if (first_) {
      first_ = false;
      if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    }
    if (!text.empty()) endsWithBreak_ = text.back() == '\n';
    while (!text.empty()) {
      const std::size_t lineFeed = text.find('\n');
      const std::size_t length = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
      if (csv_parse(parser_.get(), text.data(), length, fieldDone, rowDone, &c_) != length)
        malformed(parser_, c_.line);
      text.remove_prefix(length);
      if (lineFeed != std::string_view::npos) ++c_.line;
    }
  }
  void finish() {
    if (endsWithBreak_) --c_.line;
    if (csv_fini(parser_.get(), fieldDone, rowDone, &c_) != 0) malformed(parser_, c_.line);
  }

 private:
  Parser parser_;
  Collector c_;
  bool first_ = true;
  bool endsWithBreak_ = false;
};

CliError cannotRead(const std::filesystem::path& path, int error) {
  return CliError(EXIT_FAILED, path.string() + ": cannot read: " + systemReason(error));
}

}  // namespace

void forEachCsvRow(std::string_view text, const std::function<void(const CsvRow&)>& row,
                   char separator) {
  Feed feed(row, separator);
  feed.add(text);
  feed.finish();
}

void forEachCsvRowOfFile(const std::filesystem::path& path,
                         const std::function<void(const CsvRow&)>& row, char* separator) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw cannotRead(path, errno);
  // The descriptor is closed whatever ends the reading: a refused row too.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The parser is made once the first block shows the separator.
  std::optional<Feed> feed;
  auto start = [&](std::string_view first) {
    if (separator) *separator = detectSeparator(first);
    feed.emplace(row, separator ? *separator : ',');
  };
  std::vector<char> block(64 * 1024);
  for (;;) {
    ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw cannotRead(path, errno);
    if (got == 0) break;
    const std::string_view text(block.data(), static_cast<std::size_t>(got));
    if (!feed) start(text);
    feed->add(text);
  }
  if (!feed) start({});
  feed->finish();
}

std::vector<CsvRow> readCsv(std::string_view text, char separator) {
  std::vector<CsvRow> rows;
  forEachCsvRow(
      text, [&](const CsvRow& row) { rows.push_back(row); }, separator);
  return rows;
}

char detectSeparator(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n') break;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas && tabs > semicolons) return '\t';
  return ',';
}

std::string columnKey(std::string_view name) {
  const auto first = name.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

std::optional<std::string> decimalPointText(std::string_view field, bool decimalComma) {
  std::string text(field);
  if (!decimalComma) return text;
  if (text.find('.') != std::string::npos) return std::nullopt;
  if (auto comma = text.find(','); comma != std::string::npos && text.rfind(',') == comma)
    text[comma] = '.';
  return text;
}

namespace {

// A field that can only be a number with a decimal comma: 12,34 or -0,5.
bool decimalCommaNumber(std::string_view field) {
  const auto first = field.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  field = field.substr(first, field.find_last_not_of(' ') - first + 1);
  if (field.starts_with('-') || field.starts_with('+')) field.remove_prefix(1);
  const auto comma = field.find(',');
  if (comma == std::string_view::npos || comma == 0 || comma + 1 == field.size()) return false;
  for (std::size_t i = 0; i < field.size(); ++i)
    if (i != comma && (field[i] < '0' || field[i] > '9')) return false;
  return true;
}

}  // namespace

bool isMissingPrice(std::string_view field) {
  // Without a string of its own: the backtest asks this of a million rows.
  const auto first = field.find_first_not_of(" \t");
  if (first == std::string_view::npos) return true;
  field = field.substr(first, field.find_last_not_of(" \t") - first + 1);
  return field.size() == 4 && (field[0] | 0x20) == 'n' && (field[1] | 0x20) == 'u' &&
         (field[2] | 0x20) == 'l' && (field[3] | 0x20) == 'l';
}

std::string skippedRowsNote(const std::filesystem::path& file, int count, std::string_view column) {
  return file.string() + ": " + std::to_string(count) + (count == 1 ? " row" : " rows") +
         " without a " + std::string(column) + " (null or empty) skipped";
}

std::string notADate(std::string_view column, std::string_view text, DateOrder order) {
  return std::string(column) + " " + quotedField(text) + " is not a date " + dateForm(order);
}

std::string numberForm(bool decimalComma) {
  return decimalComma ? "a number with a decimal comma like 12,34" : "a number like 12.34";
}

std::string notAPrice(std::string_view column, std::string_view text, bool decimalComma) {
  return std::string(column) + " " + quotedField(text) + " is not a price (" +
         numberForm(decimalComma) + ")";
}

DateOrder fileDateOrder(const DateOrderEvidence& evidence, DateOrder given,
                        const std::filesystem::path& file, int line, std::string_view column) {
  try {
    return evidence.order(given);
  } catch (const std::invalid_argument& error) {
    refuseAt(file, line, std::string(column) + ": " + error.what());
  }
}

std::optional<std::string> DecimalMark::numberText(std::string_view field) {
  if (open_) {
    if (decimalCommaNumber(field)) {
      open_ = false;
      comma_ = true;
    } else if (field.find('.') != std::string_view::npos) {
      open_ = false;
    }
  }
  return decimalPointText(field, comma_);
}

std::string readWholeFile(const std::filesystem::path& path) {
  auto cannot = [&](int error) { return cannotRead(path, error); };
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw cannot(errno);
  std::string all;
  constexpr std::size_t BLOCK = 64 * 1024;
  for (;;) {
    const std::size_t had = all.size();
    all.resize(had + BLOCK);
    ssize_t got = ::read(fd, all.data() + had, BLOCK);
    if (got < 0 && errno == EINTR) {
      all.resize(had);
      continue;
    }
    if (got < 0) {
      int error = errno;
      ::close(fd);
      throw cannot(error);
    }
    all.resize(had + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  ::close(fd);
  return all;
}

CsvTable::CsvTable(std::string_view text, std::filesystem::path file,
                   const HeaderCheck& checkHeader, CsvReading reading)
    : file_(std::move(file)), separator_(detectSeparator(text)) {
  std::vector<CsvRow> all;
  try {
    all = readCsv(text, separator_);
  } catch (const CsvError& error) {
    refuse(error.line(), error.what());
  }
  if (all.empty()) refuse(1, "no header");
  header_ = std::move(all.front().fields);
  headerLine_ = all.front().line;
  for (std::size_t i = 0; i < header_.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (columnKey(header_[j]) == columnKey(header_[i]))
        refuse(headerLine_, "the column " + quotedField(header_[i]) + " is named twice (columns " +
                                std::to_string(j + 1) + " and " + std::to_string(i + 1) + ")");
  if (checkHeader) checkHeader(*this);
  // The rows where they were read, without the header: not held twice.
  all.erase(all.begin());
  rows_ = std::move(all);
  decimalComma_ = reading.decimalComma;
  for (const CsvRow& row : rows_) {
    if (row.fields.size() != header_.size())
      refuse(row.line, std::to_string(row.fields.size()) + " fields, the header has " +
                           std::to_string(header_.size()));
    if (separator_ != ',' && !decimalComma_)
      decimalComma_ = std::any_of(row.fields.begin(), row.fields.end(),
                                  [](const std::string& f) { return decimalCommaNumber(f); });
  }
}

CsvTable CsvTable::read(const std::filesystem::path& file, const HeaderCheck& checkHeader,
                        CsvReading reading) {
  return CsvTable(readWholeFile(file), file, checkHeader, reading);
}

std::optional<std::size_t> CsvTable::column(std::string_view name) const {
  const std::string key = columnKey(name);
  for (std::size_t i = 0; i < header_.size(); ++i)
    if (columnKey(header_[i]) == key) return i;
  return std::nullopt;
}

DateOrder CsvTable::dateOrder(std::size_t at, DateOrder given, std::string_view name) const {
  DateOrderEvidence evidence;
  if (given == DateOrder::UNKNOWN)
    for (const CsvRow& row : rows_) evidence.add(row.fields[at]);
  return fileDateOrder(evidence, given, file_, headerLine_, name);
}

void CsvTable::refuse(int line, const std::string& what) const {
  refuseAt(file_, line, what);
}

void appendCsvField(std::string& out, std::string_view field) {
  // A byte-order mark opening the first field of a file would be skipped
  // when read back, so a field beginning with one is quoted too.
  bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
               (!field.empty() && (field.front() == ' ' || field.back() == ' ')) ||
               field.starts_with("\xEF\xBB\xBF");
  if (!quote) {
    out += field;
    return;
  }
  const std::size_t at = out.size();
  out.resize(at + field.size() * 2 + 2);
  out.resize(at + csv_write(out.data() + at, field.size() * 2 + 2, field.data(), field.size()));
}

std::string csvField(std::string_view field) {
  std::string out;
  appendCsvField(out, field);
  return out;
}

std::string csvLine(const std::vector<std::string>& fields) {
  // A row of one empty field as an empty line would be read as no row.
  if (fields.size() == 1 && fields[0].empty()) return "\"\"\r\n";
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    appendCsvField(line, fields[i]);
  }
  return line + "\r\n";
}

}  // namespace blv
