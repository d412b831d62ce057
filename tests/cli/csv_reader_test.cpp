#include "cli/csv_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_error.h"

namespace blv {
namespace {

using Fields = std::vector<std::string>;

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
      ADD_FAILURE() << "accepted";
    } catch (const CsvError& error) {
      EXPECT_EQ(error.line(), c.line);
    }
  }
}

TEST(CsvReader, WrittenFieldsReadBack) {
  const Fields fields{"plain",  "with,comma", "with \"quote\"", "two\r\nlines", " lead",
                      "trail ", "",           "\xE2\x99\xA5"};
  std::string line = csvLine(fields);
  EXPECT_EQ(line.substr(0, 6), "plain,");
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
      EXPECT_EQ(error.status(), EXIT_FAILED);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(QuotedField, QuotesEscapesAndCuts) {
  struct Case {
    const char* what;
    std::string field;
    std::string shown;
  };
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
    EXPECT_EQ(table.rows().back().fields, c.lastRow);
  }
  CsvTable forced("Date,Close\n2025-10-09,\"12,5\"\n", "f.csv", {}, CsvReading{true, {}});
  EXPECT_EQ(forced.numberText("12,5"), "12.5");
  EXPECT_EQ(forced.numberText("1.234,5"), std::nullopt);
  EXPECT_EQ(decimalPointText("1,5", false), "1,5");
  EXPECT_EQ(forced.column(" CLOSE "), 1u);
}

}  // namespace
}  // namespace blv
