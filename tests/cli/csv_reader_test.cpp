/*
 * Drives the CSV layer with small literal texts and checks the rows, line numbers and refusal
 * messages that come back. It starts at the row parser, goes on to the table built on it, then to
 * the file reader and the quoting of fields for messages. Many tests loop over a local table of
 * cases, with SCOPED_TRACE naming the one that failed. The later tests take one reading as the
 * reference for others: readingOf turns a result or a thrown CsvError into a Reading, and
 * expectSame compares two of them, so that reading in chunks can be held against reading in one
 * piece.
 */
#include "cli/csv_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_error.h"

namespace blv {
namespace {

using Fields = std::vector<std::string>;

// An expected row. The line is the one the row starts on, counted from 1, and line breaks inside
// quoted fields count too.
struct Row {
  int line;
  Fields fields;
};

TEST(CsvReader, ReadsTheFormsOfTheStandard) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {"plain rows", "a,b\n1,2\n", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"quotes", "\"a\",\"b c\"\n", {{1, {"a", "b c"}}}},
      {"doubled quotes", "\"say \"\"hi\"\"\",x\n", {{1, {"say \"hi\"", "x"}}}},
      {"comma inside quotes", "\"1,5\",2\n", {{1, {"1,5", "2"}}}},
      {"line break inside quotes",
       "\"two\nlines\",x\nnext,y\n",
       {{1, {"two\nlines", "x"}}, {3, {"next", "y"}}}},
      {"CRLF", "a,b\r\n1,2\r\n", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"CRLF inside quotes", "\"a\r\nb\",c\r\nd,e\r\n", {{1, {"a\r\nb", "c"}}, {3, {"d", "e"}}}},
      {"byte-order mark", "\xEF\xBB\xBFname,price\n", {{1, {"name", "price"}}}},
      {"no final line break", "a,b\n1,2", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
      {"empty fields", "a,,\n", {{1, {"a", "", ""}}}},
      {"blanks kept", " a , b \n", {{1, {" a ", " b "}}}},
      {"blank lines are no rows", "a\n\n\nb\n", {{1, {"a"}}, {4, {"b"}}}},
      {"UTF-8 kept as bytes", "\xE2\x98\xBA,\xC3\xA9\n", {{1, {"\xE2\x98\xBA", "\xC3\xA9"}}}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CsvRow> rows = readCsv(c.text);
    // The loop indexes both lists by one count, so a difference in size has to end the test here.
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].line, c.rows[i].line);
      EXPECT_EQ(rows[i].fields, c.rows[i].fields);
    }
  }
}

TEST(CsvReader, RefusesMalformedQuotesWithTheirLine) {
  struct Case {
    const char* what;
    std::string text;
    int line;
  };
  const Case cases[] = {
      {"quote inside an unquoted field", "a,b\nx\"y,z\n", 2},
      {"text after a closing quote", "a\n\"x\"y,z\n", 2},
      {"quote never closed", "a\nb\n\"open,\nstill\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      readCsv(c.text);
      // Reached only if nothing was thrown. An exception of another type passes the handler below
      // and fails the test by itself.
      ADD_FAILURE() << "accepted";
    } catch (const CsvError& error) {
      EXPECT_EQ(error.line(), c.line);
    }
  }
}

TEST(CsvReader, WrittenFieldsReadBack) {
  // The fields cover what a writer can lose: the separator, quotes, a line break, blanks at either
  // end, an empty field and bytes beyond ASCII.
  const Fields fields{"plain",  "with,comma", "with \"quote\"", "two\r\nlines", " lead",
                      "trail ", "",           "\xE2\x99\xA5"};
  std::string line = csvLine(fields);
  EXPECT_EQ(line.substr(0, 6), "plain,");
  // csvLine ends its line itself, so two copies joined must read as two rows.
  std::vector<CsvRow> rows = readCsv(line + line);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].fields, fields);
  EXPECT_EQ(rows[1].fields, fields);
  EXPECT_EQ(rows[1].line, 3);
}

TEST(CsvTable, RefusesTheFormsNoCommandCanRead) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"empty", "", "t.csv:1: no header"},
      {"blank lines only", "\n\n", "t.csv:1: no header"},
      {"a column named twice", "a,b,a\n1,2,3\n",
       "t.csv:1: the column \"a\" is named twice (columns 1 and 3)"},
      {"an empty name twice", "a,,\n", "t.csv:1: the column \"\" is named twice (columns 2 and 3)"},
      {"the header after blank lines", "\n\nx,x\n",
       "t.csv:3: the column \"x\" is named twice (columns 1 and 2)"},
      {"a row short", "a,b\n1,2\n3\n", "t.csv:3: 1 fields, the header has 2"},
      {"a row long", "a,b\n1,2,3\n", "t.csv:2: 3 fields, the header has 2"},
      {"a stray quote", "a\nx\"y\n", "t.csv:2: a quote out of place or not closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      CsvTable table(c.text, "t.csv");
      ADD_FAILURE() << "accepted";
    } catch (const CliError& error) {
      EXPECT_EQ(error.status(), EXIT_BAD_INPUT);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(CsvTable, TheHeaderIsCheckedBeforeTheRows) {
  int checked = 0;
  CsvTable table("\r\nname,price\r\nx,1\r\ny,2\r\n", "t.csv", [&](const CsvTable& t) {
    ++checked;
    EXPECT_EQ(t.headerLine(), 2);
  });
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(table.column("price"), 1u);
  EXPECT_EQ(table.column("split"), std::nullopt);
  ASSERT_EQ(table.rows().size(), 2u);
  EXPECT_EQ(table.rows()[1].line, 4);
  try {
    CsvTable("a\n1,2\n", "t.csv", [](const CsvTable& t) { t.refuse(t.headerLine(), "no b"); });
    ADD_FAILURE() << "accepted";
  } catch (const CliError& error) {
    EXPECT_EQ(std::string(error.what()), "t.csv:1: no b");
  }
}

TEST(CsvTable, AFileThatCannotBeReadIsAFailureWithItsReason) {
  struct Case {
    const char* what;
    std::filesystem::path path;
    std::string message;
  };
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  // The folder differs from the missing file in that Linux lets a directory be opened for reading
  // and fails the read itself, so the second case covers that later step.
  const Case cases[] = {
      {"missing", "/nonexistent/p.csv",
       "/nonexistent/p.csv: cannot read: No such file or directory"},
      {"a folder", folder, folder.string() + ": cannot read: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      CsvTable::read(c.path);
      ADD_FAILURE() << "accepted";
    } catch (const CliError& error) {
      // A file that cannot be read has its own status, apart from EXIT_BAD_INPUT for a text that
      // is read and then refused.
      EXPECT_EQ(error.status(), EXIT_FAILED);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// The whole of a file, whatever its size says: read by its size, a pipe
// (no size) read to its end.
TEST(ReadWholeFile, ReadsEveryByteToTheEnd) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("blv_whole_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The pattern repeats after 23 bytes, which divides no power of two, so a block lost, doubled or
  // swapped changes the text. Byte 65536 is 'j' (65536 % 23 = 9), not the 'a' of byte 0.
  auto bytes = [](std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
    return text;
  };
  // Sizes on both sides of 65536 test the edge of a 64 KiB block, 0 an empty file, and 300000 a
  // text of more than four such blocks. "wb" truncates, so one file name serves them all.
  for (std::size_t size : {0UL, 1UL, 65535UL, 65536UL, 65537UL, 300000UL}) {
    SCOPED_TRACE(size);
    const std::string text = bytes(size);
    const std::filesystem::path file = folder / "f.csv";
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    EXPECT_EQ(readWholeFile(file), text);
  }
  const std::filesystem::path pipe = folder / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string text = bytes(200000);
  // Opening a pipe for writing waits until a reader opens it, so the writer needs its own thread
  // while readWholeFile reads in this one.
  std::thread writer([&] {
    const int fd = ::open(pipe.c_str(), O_WRONLY);
    // A write may take fewer bytes than offered, so the position moves on by what was taken. If
    // the open failed, the loop is skipped.
    for (std::size_t at = 0; fd >= 0 && at < text.size();) {
      const ssize_t put =
          ::write(fd, text.data() + at, std::min<std::size_t>(4096, text.size() - at));
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    // Closing the last writing end is what gives the reader its end of file. Without it
    // readWholeFile would wait on.
    if (fd >= 0) ::close(fd);
  });
  // EXPECT rather than ASSERT, because the join below must still be reached: destroying a joinable
  // std::thread ends the program. The thread also uses text and pipe by reference.
  EXPECT_EQ(readWholeFile(pipe), text);
  writer.join();
  std::filesystem::remove_all(folder);
}

TEST(QuotedField, QuotesEscapesAndCuts) {
  struct Case {
    const char* what;
    std::string field;
    std::string shown;
  };
  // The NUL case gives its length, as a plain literal would stop at the zero byte. Quotes and
  // backslashes get a backslash, and other control bytes and invalid UTF-8 become \xNN. The dots
  // of a cut stand outside the closing quote, so they can't be taken for part of the field.
  const Case cases[] = {
      {"plain", "abc", "\"abc\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line breaks and tab", "a\r\nb\tc", "\"a\\r\\nb\\tc\""},
      {"escape sequence", "\x1B[2J", "\"\\x1B[2J\""},
      {"NUL and DEL", std::string("a\0b\x7F", 4), "\"a\\x00b\\x7F\""},
      {"UTF-8 kept", "\xE2\x82\xAC", "\"\xE2\x82\xAC\""},
      {"not UTF-8", "\xFF\xC3", "\"\\xFF\\xC3\""},
      {"40 characters whole", std::string(40, 'x'), "\"" + std::string(40, 'x') + "\""},
      {"41 characters cut", std::string(41, 'x'), "\"" + std::string(40, 'x') + "\"..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(quotedField(c.field), c.shown);
  }
  // The cut counts characters, not bytes.
  std::string accents;
  // Fifty characters of two bytes each make 100 bytes. The cut after 40 characters keeps 80 bytes
  // and splits none of them.
  for (int i = 0; i < 50; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(quotedField(accents), "\"" + accents.substr(0, 80) + "\"...");
}

}  // namespace
}  // namespace blv

namespace blv {
namespace {

// The separator is the header's; a table of ';' or tab with a number like
// 12,34 reads its numbers with a decimal comma, and a point there is none.
TEST(CsvTable, BrokerSeparatorsAndDecimalCommas) {
  struct Case {
    const char* what;
    std::string text;
    char separator;
    bool decimalComma;
    std::vector<std::string> lastRow;
  };
  // Separators inside quotes must not sway the choice: the header "a,b,c";d holds more commas than
  // semicolons and is still split at ';'.
  const Case cases[] = {
      {"export's plain CSV, a ';' in a name",
       "record,name,w1\r\n1,\"a;b\",1.5\r\n",
       ',',
       false,
       {"1", "a;b", "1.5"}},
      {"semicolons, decimal commas",
       "Date;Close\n09.10.2025;12,5\n",
       ';',
       true,
       {"09.10.2025", "12,5"}},
      {"semicolons, points", "Date;Close\n2025-10-09;12.5\n", ';', false, {"2025-10-09", "12.5"}},
      {"tabs with a comma in a quoted name",
       "Name\tClose\n\"A, Inc\"\t3,25\n",
       '\t',
       true,
       {"A, Inc", "3,25"}},
      {"commas in quotes of the header only", "\"a,b,c\";d\n1;2\n", ';', false, {"1", "2"}},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "Date\tClose\n1\t2\n",
       '\t',
       false,
       {"1", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CsvTable table(c.text, "f.csv");
    EXPECT_EQ(table.separator(), c.separator);
    EXPECT_EQ(table.decimalComma(), c.decimalComma);
    EXPECT_EQ(table.rows().back().fields.strings(), c.lastRow);
  }
  // Here the decimal comma is asked for, since a table separated by commas doesn't suggest one.
  // "12,5" becomes "12.5", while "1.234,5" gives no number because of its point.
  CsvTable forced("Date,Close\n2025-10-09,\"12,5\"\n", "f.csv", {}, CsvReading{true, {}});
  EXPECT_EQ(forced.numberText("12,5"), "12.5");
  EXPECT_EQ(forced.numberText("1.234,5"), std::nullopt);
  EXPECT_EQ(decimalPointText("1,5", false), "1,5");
  // Column names match without regard to case or to blanks around them.
  EXPECT_EQ(forced.column(" CLOSE "), 1u);
}

}  // namespace
}  // namespace blv

namespace blv {
namespace {

// What a text reads as: its rows, or the line and text of its refusal.
struct Reading {
  // After a refusal the rows are empty and refusedAt holds the line. A refusedAt of 0 means the
  // text was accepted, as lines start at 1.
  std::vector<CsvRow> rows;
  int refusedAt = 0;
  std::string refusal;
};

template <class Read>
Reading readingOf(const Read& read) {
  Reading reading;
  try {
    // If read throws, this assignment never happens, so rows parsed before the refusal don't show
    // in the result.
    reading.rows = read();
  } catch (const CsvError& error) {
    reading.refusedAt = error.line();
    reading.refusal = error.what();
  }
  return reading;
}

// The rows handed on one at a time, line by line: the reading every other
// must agree with.
Reading rowByRow(std::string_view text, char separator) {
  return readingOf([&] {
    // Local to the lambda on purpose of the comparison: when a later row is refused, the rows
    // already handed on are dropped, just as with the readers that return a whole vector.
    std::vector<CsvRow> rows;
    forEachCsvRow(
        text, [&](const CsvRow& row) { rows.push_back(row); }, separator);
    return rows;
  });
}

void expectSame(const Reading& got, const Reading& want) {
  EXPECT_EQ(got.refusedAt, want.refusedAt);
  EXPECT_EQ(got.refusal, want.refusal);
  // In a helper, ASSERT leaves just the helper. That is enough here to keep the loop from indexing
  // past the shorter list.
  ASSERT_EQ(got.rows.size(), want.rows.size());
  for (std::size_t i = 0; i < got.rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(got.rows[i].line, want.rows[i].line);
    EXPECT_EQ(got.rows[i].fields, want.rows[i].fields);
  }
}

// Short texts of the bytes that matter (separators, blanks, quotes, CR, LF,
// a byte-order mark): read whole, and in chunks however they fall, they
// read as line by line, refusals and their lines alike.
TEST(CsvReader, ChunksReadAsLineByLine) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(20251009);
  const std::string bytes[] = {"a", "bc", ",", ";", "\t", " ", "\r", "\n", "\r\n", "\"", "\n\n"};
  for (int n = 0; n < 600; ++n) {
    const bool quotes = n % 3 == 0;
    std::string text = n % 7 == 0 ? "\xEF\xBB\xBF" : "";
    const int pieces = static_cast<int>(random() % 40);
    for (int i = 0; i < pieces; ++i) {
      const std::string& piece = bytes[random() % (quotes ? 11 : 10)];
      text += piece;
    }
    // The mark comes every 7 texts and this separator every 4. The two share no factor, so 28
    // texts in a row hold each pairing of them.
    const char separator = n % 4 == 1 ? ';' : ',';
    // PrintToString escapes the control bytes, which would be unreadable in the trace otherwise.
    SCOPED_TRACE(::testing::PrintToString(text));
    const Reading want = rowByRow(text, separator);
    expectSame(readingOf([&] { return readCsv(text, separator); }), want);
    for (unsigned chunks : {2U, 3U, 7U}) {
      SCOPED_TRACE(std::to_string(chunks) + " chunks");
      expectSame(readingOf([&] { return readCsvInChunks(text, separator, chunks); }), want);
    }
  }
}

// A table large enough to be read in chunks: its rows, their lines and its
// first refusal are those of the one-parser reading, wherever the chunks
// fall (the bad rows in the first, a middle and the last of them).
TEST(CsvTable, ALargeTableReadsAsByOneParser) {
  struct Case {
    const char* what;
    bool mark;
    const char* lineEnd;
    int blankEvery;  // a blank line after every that many rows
    int crEvery;     // a row ended by a lone CR every that many
    bool finalBreak;
    std::vector<int> badRows;  // rows (from 0) with a field too few
    bool semicolons;           // separated by ';', decimal commas
  };
  // A good row with a bare line feed is 18 bytes, so the plain text comes to about 720000 bytes.
  const int rowCount = 40000;
  const int r = rowCount;
  // what, mark, line end, blank lines, lone CRs, final break, bad rows, ';'
  const Case cases[] = {
      {"plain", false, "\n", 0, 0, true, {}, false},
      {"byte-order mark, CRLF", true, "\r\n", 0, 0, true, {}, false},
      {"blank lines, no final line feed", false, "\n", 7, 0, false, {}, false},
      {"lone CRs and CRLF blank lines", false, "\r\n", 5, 9, true, {}, false},
      {"a bad row in the first chunk", false, "\n", 0, 0, true, {1}, false},
      {"in a middle chunk, blank lines", false, "\n", 3, 0, true, {r / 2}, false},
      {"in the last, no final line feed", false, "\n", 0, 0, false, {r - 1}, false},
      {"the first in file order of two", false, "\n", 0, 0, true, {r / 2 + 1, r - 2}, false},
      {"semicolons, decimal commas, CRLF", true, "\r\n", 0, 0, true, {r / 3}, true},
      {"semicolons, decimal commas", false, "\n", 0, 0, true, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* sep = c.semicolons ? ";" : ",";
    std::string text = c.mark ? "\xEF\xBB\xBF" : "";
    text += std::string("record") + sep + "price" + sep + "split" + c.lineEnd;
    int line = 2;
    int firstBadLine = 0;
    int lastLine = 0;
    for (int row = 0; row < rowCount; ++row) {
      char buffer[64];
      const bool bad = std::find(c.badRows.begin(), c.badRows.end(), row) != c.badRows.end();
      // A good row ends in a separator and so has an empty third field. A bad row leaves that
      // separator out and has two fields.
      std::snprintf(buffer, sizeof buffer, "STOCK %05d%s%s%s", row, sep,
                    c.semicolons ? "14,5" : "14.5", bad ? "" : sep);
      text += buffer;
      if (bad && firstBadLine == 0) firstBadLine = line;
      lastLine = line;
      const bool cr = c.crEvery > 0 && row % c.crEvery == 0;
      if (row + 1 < rowCount || c.finalBreak) text += cr ? "\r" : c.lineEnd;
      if (!cr) ++line;
      if (c.blankEvery > 0 && row % c.blankEvery == 0 && row + 1 < rowCount) {
        text += c.lineEnd;
        ++line;
      }
    }
    const char separator = c.semicolons ? ';' : ',';
    // The parsers don't compare row widths, so bad rows read normally here. Their refusal comes
    // from CsvTable below.
    expectSame(readingOf([&] { return readCsv(text, separator); }),
               readingOf([&] { return readCsvInChunks(text, separator, 1); }));
    try {
      CsvTable table(text, "big.csv");
      EXPECT_EQ(firstBadLine, 0) << "accepted";
      ASSERT_EQ(table.rows().size(), static_cast<std::size_t>(rowCount));
      EXPECT_EQ(table.header(), (Fields{"record", "price", "split"}));
      EXPECT_EQ(table.rows().front().line, 2);
      EXPECT_EQ(table.rows().back().line, lastLine);
      EXPECT_EQ(table.rows().back().fields.strings(),
                (Fields{"STOCK 39999", c.semicolons ? "14,5" : "14.5", ""}));
      // Every row, over the chunks the table keeps, as one parser reads it.
      Reading kept;
      for (const CsvRowView row : table.rows())
        kept.rows.push_back({row.line, row.fields.strings()});
      Reading whole = readingOf([&] { return readCsvInChunks(text, separator, 1); });
      ASSERT_FALSE(whole.rows.empty());
      // The table keeps its header apart from its rows, while the parser returns it as the first
      // row. It has to go before the two are compared.
      whole.rows.erase(whole.rows.begin());
      expectSame(kept, whole);
      EXPECT_EQ(table.decimalComma(), c.semicolons);
    } catch (const CliError& error) {
      EXPECT_EQ(std::string(error.what()),
                "big.csv:" + std::to_string(firstBadLine) + ": 2 fields, the header has 3");
    }
  }
}

}  // namespace
}  // namespace blv
