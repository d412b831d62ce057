// Reading and writing CSV (RFC 4180) through libcsv.
//
// A file is read whole into rows of fields. Every row knows the line of the
// file it starts on, counted from 1, so that a refusal can name FILE:LINE
// even after fields with line breaks inside quotes. A UTF-8 byte-order mark
// at the start is skipped; CRLF and LF end rows alike; the last row needs no
// line break; blank lines are no rows. Spaces are part of a field.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace blv {

struct CsvRow {
  int line = 0;  // the line the row starts on
  std::vector<std::string> fields;
};

// A CSV text that is not well formed (a stray or unclosed quote).
class CsvError : public std::runtime_error {
 public:
  CsvError(int line, const std::string& what) : std::runtime_error(what), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// The rows of a CSV text; raises CsvError at the first malformed row.
std::vector<CsvRow> readCsv(std::string_view text);

// The whole of a file; raises std::runtime_error when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);

// A field as written to a CSV line: in quotes, quotes doubled, when it holds
// a comma, a quote or a line break, or begins or ends with a blank.
std::string csvField(std::string_view field);

// The fields joined by commas, each through csvField, ended by CRLF.
std::string csvLine(const std::vector<std::string>& fields);

}  // namespace blv
