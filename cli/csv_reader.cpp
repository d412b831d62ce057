// CSV through libcsv, one byte at a time.
//
// The parser is fed byte by byte so that the line of every byte is known
// when libcsv reports a field or a row: a row starts on the line where it
// ends, less the line breaks inside its fields. libcsv runs strict (a quote
// inside an unquoted field, or one left open at the end, is an error) and
// with no blanks trimmed.
#include "cli/csv_reader.h"

#include <csv.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace blv {

namespace {

struct Collector {
  std::vector<CsvRow> rows;
  CsvRow current;
  int line = 1;            // the line of the byte being fed
  int breaksInFields = 0;  // line breaks inside the current row's fields
};

void fieldDone(void* data, std::size_t length, void* self) {
  auto& c = *static_cast<Collector*>(self);
  std::string field(static_cast<const char*>(data), data ? length : 0);
  c.breaksInFields += static_cast<int>(std::count(field.begin(), field.end(), '\n'));
  c.current.fields.push_back(std::move(field));
}

void rowDone(int, void* self) {
  auto& c = *static_cast<Collector*>(self);
  c.current.line = c.line - c.breaksInFields;
  c.rows.push_back(std::move(c.current));
  c.current = CsvRow{};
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

[[noreturn]] void refuse(Parser& parser, int line) {
  int error = csv_error(parser.get());
  std::string what =
      error == CSV_EPARSE ? "a quote out of place or not closed" : std::string(csv_strerror(error));
  throw CsvError(line, what);
}

}  // namespace

std::vector<CsvRow> readCsv(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Parser parser;
  Collector c;
  for (char byte : text) {
    if (csv_parse(parser.get(), &byte, 1, fieldDone, rowDone, &c) != 1) refuse(parser, c.line);
    if (byte == '\n') ++c.line;
  }
  if (!text.empty() && text.back() == '\n') --c.line;
  if (csv_fini(parser.get(), fieldDone, rowDone, &c) != 0) refuse(parser, c.line);
  return std::move(c.rows);
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return all.str();
}

std::string csvField(std::string_view field) {
  bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
               (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quote) return std::string(field);
  std::string out(field.size() * 2 + 2, '\0');
  out.resize(csv_write(out.data(), out.size(), field.data(), field.size()));
  return out;
}

std::string csvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += csvField(fields[i]);
  }
  return line + "\r\n";
}

}  // namespace blv
