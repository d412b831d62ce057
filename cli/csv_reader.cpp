// CSV through libcsv, read in two ways that give the same rows and lines.
//
// Rows handed on one at a time (forEachCsvRow) are fed to the parser one
// line (up to and including its line feed) at a time, so that the line being
// fed is known when libcsv reports a row: a row starts on the line where it
// ends, less the line breaks inside its fields. Their fields are kept in
// strings that the next row uses again, so a long file costs no allocation
// per row.
//
// Rows kept (readCsv, CsvTable) are built flat where they stay (CsvRowStore:
// the fields' bytes in one buffer, their bounds in one array, room for all
// of them made at once), from one call of the parser over the whole text,
// which reports every line break outside quotes (CSV_REPALL_NL), those of
// blank lines too: a row starts on the line after every line feed before
// it, inside fields or not. libcsv does not say where a text it refuses goes
// wrong, so a refused text is read again line by line for the refusal and
// its line.
//
// A large text without a quote is cut after line feeds into chunks that
// parsers of their own read at once on several threads. Without quotes every
// line feed ends a row or a blank line, so a parser starting after one is
// where the single parser would be, and no field holds a line break: a
// chunk's rows are the whole text's, their lines counted from the chunk's
// first line and their order that of the chunks. A text with a quote is read
// by one parser.
//
// libcsv runs strict (a quote inside an unquoted field, or one left open at
// the end, is an error) and with no blanks trimmed.
#include "cli/csv_reader.h"

#include <csv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "cli/cli_error.h"
#include "cli/slices.h"

namespace blv {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// Below this a text is read by one parser: threads cost more than they give.
constexpr std::size_t CHUNKED_LEAST = 128 * 1024;
constexpr std::size_t CHUNK_LEAST = 64 * 1024;
// Rows kept flat cost a few blocks of memory per chunk, so more chunks
// contend little for the address space: a table of 32,764 rows was read
// faster in eight chunks than in four, on a loaded machine too.
constexpr unsigned MOST_CHUNKS = 8;

std::string_view fieldText(const void* data, std::size_t length) {
  return {static_cast<const char*>(data), data ? length : 0};
}

int lineBreaks(std::string_view field) {
  return static_cast<int>(std::count(field.begin(), field.end(), '\n'));
}

// Rows handed to a callback one at a time, in the same storage.
struct Handing {
  explicit Handing(const std::function<void(const CsvRow&)>& to) : row(&to) {}
  int line = 1;            // the line being fed
  int breaksInFields = 0;  // line breaks inside the current row's fields
  const std::function<void(const CsvRow&)>* row = nullptr;
  CsvRow current;
  std::size_t fieldCount = 0;  // fields of the current row so far

  static void field(void* data, std::size_t length, void* self) {
    auto& c = *static_cast<Handing*>(self);
    const std::string_view text = fieldText(data, length);
    c.breaksInFields += lineBreaks(text);
    if (c.fieldCount == c.current.fields.size()) c.current.fields.emplace_back();
    c.current.fields[c.fieldCount++].assign(text);
  }
  static void rowEnd(int, void* self) {
    auto& c = *static_cast<Handing*>(self);
    c.current.line = c.line - c.breaksInFields;
    c.current.fields.resize(c.fieldCount);
    (*c.row)(c.current);
    c.fieldCount = 0;
    c.breaksInFields = 0;
  }
};

// Rows kept flat where they are read, from a parser that reports every
// line break outside quotes (CSV_REPALL_NL), blank lines too. A row starts
// on the line after every line feed before it, those inside the fields of
// the rows before it included.
struct Keeping {
  // Without quotes no field holds a line break: none is looked for.
  Keeping(CsvRowStore& into, bool quotes) : store(&into), breaksInside(quotes) {}
  int line = 1;            // the line the next row starts on
  int breaksInFields = 0;  // line breaks inside the open row's fields
  CsvRowStore* store = nullptr;
  bool open = false;  // a row is being read
  bool breaksInside = true;

  static void field(void* data, std::size_t length, void* self) {
    auto& c = *static_cast<Keeping*>(self);
    CsvRowStore& store = *c.store;
    if (!c.open) {
      store.rows.push_back({store.bounds.size() - 1, c.line});
      c.open = true;
    }
    const std::string_view text = fieldText(data, length);
    if (c.breaksInside) c.breaksInFields += lineBreaks(text);
    store.bytes.append(text);
    store.bounds.push_back(store.bytes.size());
  }
  // Ends a row, or a blank line (no field), at `end`: its CR or LF, or -1
  // at the end of the text.
  static void rowEnd(int end, void* self) {
    auto& c = *static_cast<Keeping*>(self);
    c.open = false;
    c.line += c.breaksInFields + (end == '\n' ? 1 : 0);
    c.breaksInFields = 0;
  }
};

int noBlanks(unsigned char) {
  return 0;
}

class Parser {
 public:
  explicit Parser(char separator, unsigned char options = 0) {
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI | options) != 0)
      throw std::runtime_error("the CSV reader could not start");
    csv_set_space_func(&parser_, noBlanks);
    csv_set_delim(&parser_, static_cast<unsigned char>(separator));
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

// Feeds the parser a text in pieces, one line at a time, counting lines,
// for rows handed on one at a time.
class Feed {
 public:
  Feed(const std::function<void(const CsvRow&)>& row, char separator)
      : parser_(separator), c_(row) {}
  void add(std::string_view text) {
    if (first_) {
      first_ = false;
      if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
    }
    if (!text.empty()) endsWithBreak_ = text.back() == '\n';
    while (!text.empty()) {
      const auto* lineFeed = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
      const std::size_t length =
          lineFeed ? static_cast<std::size_t>(lineFeed - text.data()) + 1 : text.size();
      if (csv_parse(parser_.get(), text.data(), length, Handing::field, Handing::rowEnd, &c_) !=
          length)
        malformed(parser_, c_.line);
      text.remove_prefix(length);
      if (lineFeed) ++c_.line;
    }
  }
  void finish() {
    if (endsWithBreak_) --c_.line;
    if (csv_fini(parser_.get(), Handing::field, Handing::rowEnd, &c_) != 0)
      malformed(parser_, c_.line);
  }

 private:
  Parser parser_;
  Handing c_;
  bool first_ = true;
  bool endsWithBreak_ = false;
};

// Reads `text` whole into `keeping`: libcsv's error, CSV_SUCCESS when none.
int keepRows(std::string_view text, char separator, Keeping& keeping) {
  Parser parser(separator, CSV_REPALL_NL);
  if (csv_parse(parser.get(), text.data(), text.size(), Keeping::field, Keeping::rowEnd,
                &keeping) != text.size() ||
      csv_fini(parser.get(), Keeping::field, Keeping::rowEnd, &keeping) != 0)
    return csv_error(parser.get());
  return CSV_SUCCESS;
}

// The refusal of a text that libcsv refused read whole, with its line: that
// of the reading line by line, the rows before it unused. Only a reading
// that ran out of memory once could pass the second time.
[[noreturn]] void refuseMalformed(std::string_view text, char separator, int error) {
  forEachCsvRow(
      text, [](const CsvRow&) {}, separator);
  throw CsvError(1, csv_strerror(error));
}

// Room in `store` for the rows of a text, made at once and touched only as
// far as the rows go, where growing storage would be copied into fresh
// memory again and again. No more rows than the text has CRs and line feeds
// and one; no more fields than rows and separators; no more bytes in them
// than in the text. Room beyond that is never touched, so costs no memory.
void makeRoom(CsvRowStore& store, std::string_view text, char separator) {
  std::size_t ends = 0;
  std::size_t separators = 0;
  for (const char c : text) {
    ends += static_cast<std::size_t>(c == '\n') + static_cast<std::size_t>(c == '\r');
    separators += static_cast<std::size_t>(c == separator);
  }
  store.rows.reserve(ends + 1);
  store.bounds.reserve(ends + 1 + separators + 1);
  store.bytes.reserve(text.size());
}

// The rows of a text, kept in stores of their own that hold at least a
// row each. Read in `chunks` chunks when the text holds no quote, else by
// one parser.
std::vector<CsvRowStore> keptRows(std::string_view text, char separator, unsigned chunks) {
  std::string_view body = text;
  if (body.starts_with(BYTE_ORDER_MARK)) body.remove_prefix(BYTE_ORDER_MARK.size());
  const bool quotes = std::memchr(body.data(), '"', body.size()) != nullptr;
  std::vector<std::string_view> parts;
  for (std::size_t at = 0, k = 1; !quotes && chunks > 1 && at < body.size(); ++k) {
    std::size_t end = body.size();
    if (k < chunks) {
      const std::size_t cut = std::max(at, body.size() / chunks * k);
      const auto* lineFeed =
          static_cast<const char*>(std::memchr(body.data() + cut, '\n', body.size() - cut));
      if (lineFeed) end = static_cast<std::size_t>(lineFeed - body.data()) + 1;
    }
    parts.push_back(body.substr(at, end - at));
    at = end;
  }
  std::vector<CsvRowStore> stores;
  if (parts.size() <= 1) {
    CsvRowStore& store = stores.emplace_back();
    makeRoom(store, body, separator);
    Keeping keeping(store, quotes);
    if (const int error = keepRows(body, separator, keeping); error != CSV_SUCCESS)
      refuseMalformed(text, separator, error);
  } else {
    stores.resize(parts.size());
    std::vector<int> lineFeeds(parts.size(), 0);
    std::vector<int> errors(parts.size(), CSV_SUCCESS);
    inSlices(static_cast<unsigned>(parts.size()), [&](unsigned slice) {
      makeRoom(stores[slice], parts[slice], separator);
      Keeping keeping(stores[slice], false);
      errors[slice] = keepRows(parts[slice], separator, keeping);
      lineFeeds[slice] = keeping.line - 1;
    });
    for (const int error : errors)
      if (error != CSV_SUCCESS) refuseMalformed(text, separator, error);
    int lineBefore = 0;  // the line before the chunk's first
    for (std::size_t k = 0; k < stores.size(); ++k) {
      stores[k].lineBefore = lineBefore;
      lineBefore += lineFeeds[k];
    }
  }
  std::erase_if(stores, [](const CsvRowStore& store) { return store.rows.empty(); });
  return stores;
}

std::vector<CsvRow> rowsOf(const std::vector<CsvRowStore>& stores) {
  const CsvRows all(stores, 0);
  std::vector<CsvRow> rows;
  rows.reserve(all.size());
  for (const CsvRowView row : all) rows.push_back({row.line, row.fields.strings()});
  return rows;
}

unsigned chunksOf(std::string_view text) {
  return text.size() < CHUNKED_LEAST ? 1 : sliceCount(text.size(), CHUNK_LEAST, MOST_CHUNKS);
}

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
  return rowsOf(keptRows(text, separator, chunksOf(text)));
}

std::vector<CsvRow> readCsvInChunks(std::string_view text, char separator, unsigned chunks) {
  return rowsOf(keptRows(text, separator, chunks));
}

std::vector<std::string> CsvFields::strings() const {
  std::vector<std::string> fields;
  fields.reserve(count_);
  for (std::size_t i = 0; i < count_; ++i) fields.emplace_back((*this)[i]);
  return fields;
}

CsvRows::CsvRows(const std::vector<CsvRowStore>& stores, std::size_t skip)
    : stores_(stores.data()), storeCount_(stores.size()), skip_(skip) {
  for (const CsvRowStore& store : stores) size_ += store.rows.size();
  size_ = size_ > skip ? size_ - skip : 0;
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
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Room for the size the file has now and one byte more, so that a file
  // that stays as it is is read by one read and its end seen by the next;
  // the reading goes on to the end however the file changes meanwhile.
  struct stat status {};
  std::size_t room = 64 * 1024;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
    room = static_cast<std::size_t>(status.st_size) + 1;
  std::string all(room, '\0');
  std::size_t had = 0;
  for (;;) {
    if (had == all.size()) all.resize(all.size() * 2);
    const ssize_t got = ::read(fd, all.data() + had, all.size() - had);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw cannot(errno);
    if (got == 0) break;
    had += static_cast<std::size_t>(got);
  }
  all.resize(had);
  return all;
}

CsvTable::CsvTable(std::string_view text, std::filesystem::path file,
                   const HeaderCheck& checkHeader, CsvReading reading)
    : file_(std::move(file)), separator_(detectSeparator(text)) {
  try {
    stores_ = keptRows(text, separator_, chunksOf(text));
  } catch (const CsvError& error) {
    refuse(error.line(), error.what());
  }
  if (stores_.empty()) refuse(1, "no header");
  const CsvRowView first = stores_.front().row(0);
  header_ = first.fields.strings();
  headerLine_ = first.line;
  for (std::size_t i = 0; i < header_.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (columnKey(header_[j]) == columnKey(header_[i]))
        refuse(headerLine_, "the column " + quotedField(header_[i]) + " is named twice (columns " +
                                std::to_string(j + 1) + " and " + std::to_string(i + 1) + ")");
  if (checkHeader) checkHeader(*this);
  decimalComma_ = reading.decimalComma;
  for (const CsvRowView row : rows()) {
    if (row.fields.size() != header_.size())
      refuse(row.line, std::to_string(row.fields.size()) + " fields, the header has " +
                           std::to_string(header_.size()));
    if (separator_ != ',' && !decimalComma_)
      for (std::size_t i = 0; i < row.fields.size() && !decimalComma_; ++i)
        decimalComma_ = decimalCommaNumber(row.fields[i]);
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
    for (const CsvRowView row : rows()) evidence.add(row.fields[at]);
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
