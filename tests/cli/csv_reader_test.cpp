#include "cli/csv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace blv
