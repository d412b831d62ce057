// Fuzz target of the CSV reader (cli/csv_reader): any bytes as the file that
// import, history, week, init or backtest read.
//
// Promises checked:
// - a text is either refused (CsvError, naming a line of the text) or read
//   into rows of at least one field, on lines in order within the text;
// - read whole, in chunks, and row by row (forEachCsvRow), a text gives the
//   same rows on the same lines, or the same refusal on the same line;
// - the rows written again by the export's writer (csvLine, csvField) read
//   back as the same fields, each row on the line its written form starts on
//   (line breaks inside quoted fields counted);
// - as a table (CsvTable, what every command reads), a text is refused with
//   status 2 and "FILE:LINE: what" naming a line of the text, or has a
//   header naming each column once and rows of the header's width;
// - a field shown in a message (quotedField) is in quotes, holds no control
//   byte and only UTF-8, and reads back (its escapes undone) as the whole
//   field, or as its first QUOTED_CHARACTERS characters followed by "...".
//
// Found (inputs in the corpus, mended in the writer unless told):
// - lost_empty_row.csv: a row of one empty field ("") was written as an
//   empty line, which reads as no row;
// - lost_byte_order_mark.csv: a first field beginning with a byte-order mark
//   was written bare at the start of the file, where the reader skips it;
// - semicolon_header.csv: the target compared the table with the rows read
//   by commas, where the table reads by its header's separator (mended in
//   the target);
// - cut_character.csv: a field whose QUOTED_CHARACTERS-th character is the
//   start of a UTF-8 character cut off by the field's end was shown cut
//   without "..." (mended in quotedField).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_error.h"
#include "cli/csv_reader.h"
#include "core/code_page.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using blv::Utf8Decoder;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when text is UTF-8 and holds no control byte.
bool printable(std::string_view text) {
  Utf8Decoder decoder;
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 32 || byte == 127 || decoder.add(byte) == Utf8Decoder::Step::INVALID) return false;
  }
  return !decoder.pending();
}

void checkQuoted(std::string_view field) {
  const std::string shown = blv::quotedField(field);
  FUZZ_CHECK(printable(shown));
  FUZZ_CHECK(shown.starts_with('"'));
  // The escapes undone, character by character, up to the closing quote.
  std::string read;
  std::size_t characters = 0;
  std::size_t i = 1;
  Utf8Decoder decoder;
  while (i < shown.size() && shown[i] != '"') {
    ++characters;
    if (shown[i] != '\\') {
      const std::size_t start = i;
      while (i < shown.size() &&
             decoder.add(static_cast<std::uint8_t>(shown[i])) == Utf8Decoder::Step::MORE)
        ++i;
      read.append(shown.substr(start, ++i - start));
      continue;
    }
    FUZZ_CHECK(i + 1 < shown.size());
    const char escape = shown[i + 1];
    i += 2;
    if (escape == 'n') {
      read += '\n';
    } else if (escape == 'r') {
      read += '\r';
    } else if (escape == 't') {
      read += '\t';
    } else if (escape == '"' || escape == '\\') {
      read += escape;
    } else {
      FUZZ_CHECK(escape == 'x' && i + 1 < shown.size());
      const int high = hexDigit(shown[i]);
      const int low = hexDigit(shown[i + 1]);
      FUZZ_CHECK(high >= 0 && low >= 0);
      read += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  FUZZ_CHECK(i < shown.size());
  const std::string_view after = std::string_view(shown).substr(i + 1);
  FUZZ_CHECK(characters <= blv::QUOTED_CHARACTERS);
  if (after.empty()) {
    FUZZ_CHECK(read == field);
  } else {
    FUZZ_CHECK(after == "...");
    FUZZ_CHECK(characters == blv::QUOTED_CHARACTERS);
    FUZZ_CHECK(read.size() < field.size() && field.starts_with(read));
  }
}

// The table reads the rows by the separator its header shows.
void checkTable(std::string_view text, int lastLine) {
  std::vector<blv::CsvRow> read;
  const std::vector<blv::CsvRow>* rows = &read;
  try {
    read = blv::readCsv(text, blv::detectSeparator(text));
  } catch (const blv::CsvError&) {
    rows = nullptr;
  }
  try {
    const blv::CsvTable table(text, "fuzz.csv");
    FUZZ_CHECK(rows != nullptr && !rows->empty());
    const std::vector<std::string>& header = table.header();
    FUZZ_CHECK(header == rows->front().fields && table.headerLine() == rows->front().line);
    for (std::size_t i = 0; i < header.size(); ++i) {
      FUZZ_CHECK(std::count(header.begin(), header.end(), header[i]) == 1);
      FUZZ_CHECK(table.column(header[i]) == i);
    }
    FUZZ_CHECK(table.rows().size() + 1 == rows->size());
    for (std::size_t i = 0; i < table.rows().size(); ++i) {
      FUZZ_CHECK(table.rows()[i].fields.strings() == (*rows)[i + 1].fields);
      FUZZ_CHECK(table.rows()[i].line == (*rows)[i + 1].line);
      FUZZ_CHECK(table.rows()[i].fields.size() == header.size());
    }
  } catch (const blv::CliError& refusal) {
    FUZZ_CHECK(refusal.status() == blv::EXIT_BAD_INPUT);
    const std::string_view message = refusal.what();
    FUZZ_CHECK(printable(message));
    FUZZ_CHECK(message.starts_with("fuzz.csv:"));
    std::size_t at = std::string_view("fuzz.csv:").size();
    int line = 0;
    while (at < message.size() && message[at] >= '0' && message[at] <= '9' && line < 1000000)
      line = line * 10 + (message[at++] - '0');
    FUZZ_CHECK(line >= 1 && line <= lastLine);
    FUZZ_CHECK(message.substr(at).starts_with(": ") && message.size() > at + 2);
  }
}

int lineBreaks(std::string_view text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

// The rows of a text, or the line and text of its refusal, as one string.
template <class Read>
std::string readingOf(const Read& read) {
  std::string out;
  try {
    for (const blv::CsvRow& row : read()) {
      out += std::to_string(row.line) + ":";
      for (const std::string& field : row.fields) out += std::to_string(field.size()) + "=" + field;
      out += '\n';
    }
  } catch (const blv::CsvError& refusal) {
    out += "refused " + std::to_string(refusal.line()) + " " + refusal.what();
  }
  return out;
}

void checkReadingsAgree(std::string_view text, char separator) {
  using blv::CsvRow;
  const std::string rowByRow = readingOf([&] {
    std::vector<CsvRow> rows;
    blv::forEachCsvRow(
        text, [&](const CsvRow& row) { rows.push_back(row); }, separator);
    return rows;
  });
  FUZZ_CHECK(readingOf([&] { return blv::readCsv(text, separator); }) == rowByRow);
  FUZZ_CHECK(readingOf([&] { return blv::readCsvInChunks(text, separator, 3); }) == rowByRow);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace blv;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int lastLine = 1 + lineBreaks(text);
  checkReadingsAgree(text, ',');
  if (const char separator = detectSeparator(text); separator != ',')
    checkReadingsAgree(text, separator);
  std::vector<CsvRow> rows;
  try {
    rows = readCsv(text);
  } catch (const CsvError& refusal) {
    FUZZ_CHECK(refusal.line() >= 1 && refusal.line() <= lastLine);
    checkTable(text, lastLine);
    return 0;
  }
  checkTable(text, lastLine);
  int previous = 1;
  for (const CsvRow& row : rows) {
    FUZZ_CHECK(!row.fields.empty());
    for (const std::string& field : row.fields) checkQuoted(field);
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
