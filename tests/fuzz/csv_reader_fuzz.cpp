// Fuzz target of the CSV reader (cli/csv_reader): any bytes as the file that
// import, history, week, init or backtest read.
//
// Promises checked:
// - a text is either refused (CsvError, naming a line of the text) or read
//   into rows of at least one field, on lines in order within the text;
// - the rows written again by the export's writer (csvLine, csvField) read
//   back as the same fields, each row on the line its written form starts on
//   (line breaks inside quoted fields counted).
//
// Found (inputs in the corpus, mended in the writer):
// - lost_empty_row.csv: a row of one empty field ("") was written as an
//   empty line, which reads as no row;
// - lost_byte_order_mark.csv: a first field beginning with a byte-order mark
//   was written bare at the start of the file, where the reader skips it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv_reader.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

int lineBreaks(std::string_view text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace blv;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int lastLine = 1 + lineBreaks(text);
  std::vector<CsvRow> rows;
  try {
    rows = readCsv(text);
  } catch (const CsvError& refusal) {
    FUZZ_CHECK(refusal.line() >= 1 && refusal.line() <= lastLine);
    return 0;
  }
  int previous = 1;
  for (const CsvRow& row : rows) {
    FUZZ_CHECK(!row.fields.empty());
    FUZZ_CHECK(row.line >= previous && row.line <= lastLine);
    previous = row.line;
  }

  std::string written;
  std::vector<int> startLines;
  int line = 1;
  for (const CsvRow& row : rows) {
    const std::string one = csvLine(row.fields);
    FUZZ_CHECK(one.ends_with("\r\n"));
    startLines.push_back(line);
    line += lineBreaks(one);
    written += one;
  }
  std::vector<CsvRow> again;
  bool refused = false;
  try {
    again = readCsv(written);
  } catch (const CsvError&) {
    refused = true;
  }
  FUZZ_CHECK(!refused);
  FUZZ_CHECK(again.size() == rows.size());
  for (std::size_t i = 0; i < std::min(again.size(), rows.size()); ++i) {
    FUZZ_CHECK(again[i].fields == rows[i].fields);
    FUZZ_CHECK(again[i].line == startLines[i]);
  }
  return 0;
}
