/*
 * Checks that exported stock records import again as the same bytes, and that damaged exports are
 * refused with the exact line, column and reason. Records come from randomRecords or are built by
 * hand, go through exportCsv, and are then either read back with importCsv or altered as text
 * first. The refusal cases start from a real export and change one thing, so the message can be
 * traced to that change. The last test covers the wide form whose price columns are named by
 * dates, where the import also yields the week of slot 1.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/export.h"
#include "cli/import.h"
#include "core/number_text.h"
#include "tests/support/bytes.h"

namespace blv {
namespace {

float fromBits(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}

// Random records whose numbers include NaN, both infinities, denormals, both
// zeros and the extremes, and whose texts together hold every code of the
// code page, blanks inside and at the start, and up to the full width.
std::vector<StockRecord> randomRecords(std::mt19937& random, int count) {
  // The value made from 0x00123456 has no exponent bits set, so it is a denormal with many digits
  // to carry, here negative. 0.1f and 12.34f have no exact binary form, so their text has to be
  // precise enough to give the same float back.
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min(),
                            -fromBits(0x00123456),
                            0.0f,
                            -0.0f,
                            FLT_MAX,
                            -FLT_MIN,
                            0.1f,
                            12.34f};
  std::uniform_int_distribution<std::uint32_t> bits;
  std::uniform_int_distribution<int> byte(0, 255);
  auto number = [&]() {
    // About one number in four is a special. The rest are arbitrary bit patterns, which random
    // bits alone would seldom make zero or infinite.
    std::uint32_t pick = bits(random) % 4;
    if (pick == 0) return specials[bits(random) % std::size(specials)];
    float value = fromBits(bits(random));
    // Any NaN is written as nan and read back as the one quiet NaN.
    return std::isnan(value) ? std::numeric_limits<float>::quiet_NaN() : value;
  };
  // Counts on from one text to the next, not per text, since a single field is too short for all
  // 256 codes. Once they are used up, the bytes are random.
  int nextCode = 0;
  auto text = [&](int width) {
    std::string t;
    // The remainder is taken of width + 1, so that both the empty text and the full width can come
    // up.
    int length = static_cast<int>(bits(random) % static_cast<std::uint32_t>(width + 1));
    for (int i = 0; i < length; ++i)
      t.push_back(static_cast<char>(nextCode < 256 ? nextCode++ : byte(random)));
    return fitText(t, width);
  };
  std::vector<StockRecord> records;
  for (int i = 0; i < count; ++i) {
    StockRecord r;
    r.name = text(NAME_WIDTH);
    r.purchasePrice = number();
    r.lineOfBusiness = text(LINE_OF_BUSINESS_WIDTH);
    r.earnings = number();
    for (int slot = 1; slot <= PRICE_SLOTS; ++slot) r.prices[slot] = number();
    records.push_back(r);
  }
  return records;
}

// The import of text refuses it as bad input, with message.
void expectImportRefused(const std::string& text, const std::string& message) {
  try {
    importCsv(text, "x.csv");
    ADD_FAILURE() << "accepted";
  } catch (const CliError& error) {
    EXPECT_EQ(error.status(), EXIT_BAD_INPUT);
    EXPECT_EQ(std::string(error.what()), message);
  }
}

TEST(ExportImport, RoundTripGivesTheSameBytes) {
  std::mt19937 random(14);
  std::vector<StockRecord> records = randomRecords(random, 40);
  std::string csv = exportCsv(records, false);
  // The records are compared as bytes, not as floats: NaN never equals itself, and -0 equals +0,
  // so comparing values would fail on good data and miss a lost sign.
  EXPECT_EQ(marketBytes(importCsv(csv, "x.csv")), marketBytes(records));
}

TEST(ExportImport, WideAndLongForms) {
  StockRecord r;
  r.name = fitText("ACME, \"THE\" CO", NAME_WIDTH);
  r.lineOfBusiness = fitText("Tools", LINE_OF_BUSINESS_WIDTH);
  r.purchasePrice = 10.5f;
  // Each price equals its slot number, so a column out of place shows in the text.
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot) r.prices[slot] = static_cast<float>(slot);
  std::string wide = exportCsv({r}, false);
  EXPECT_EQ(wide.substr(0, wide.find("\r\n")),
            "record,name,purchase_price,line_of_business,earnings,w1,w2,w3,w4,w5,w6,w7,w8,w9,w10,"
            "w11,w12,w13,w14,w15,w16,w17,w18,w19,w20,w21,w22,w23,w24,w25,w26,w27,w28,w29,w30,w31,"
            "w32,w33,w34,w35,w36,w37,w38,w39,w40,w41");
  EXPECT_NE(wide.find("\r\n1,\"ACME, \"\"THE\"\" CO\",10.5,Tools,0,1,2,3,"), std::string::npos);
  std::string longForm = exportCsv({r}, true);
  // The inner find gives the end of the header. Searching from 2 past it finds the end of the
  // first row, so both lines are compared. Without a calendar the week_ending field is empty.
  EXPECT_EQ(longForm.substr(0, longForm.find("\r\n", longForm.find("\r\n") + 2)),
            "record,name,week,week_ending,value\r\n1,\"ACME, \"\"THE\"\" CO\",1,,1");
  // One header line and one line for each of the 41 slots of the single record.
  EXPECT_EQ(std::count(longForm.begin(), longForm.end(), '\n'), 42);
  // With the folder's calendar: the long form's dates, the dated wide form.
  std::vector<std::string> weeks;
  // Names like d7 are no dates. The export writes the given texts as they are, so these make it
  // plain which slot a column belongs to.
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot) weeks.push_back("d" + std::to_string(slot));
  std::string datedLong = exportCsv({r}, true, weeks);
  // Slot, its week and its price, in that order: the last row of the record carries 41, d41 and
  // 41.
  EXPECT_NE(datedLong.find("\r\n1,\"ACME, \"\"THE\"\" CO\",41,d41,41\r\n"), std::string::npos);
  std::string dated = exportCsv({r}, false, weeks, true);
  EXPECT_EQ(dated.substr(0, dated.find(",d3,")),
            "record,name,purchase_price,line_of_business,earnings,d1,d2");
  EXPECT_EQ(exportCsv({r}, false, weeks), wide);  // the plain wide form is unchanged
}

TEST(ExportImport, RefusalsNameTheLine) {
  StockRecord r;
  r.name = fitText("ACME", NAME_WIDTH);
  std::string good = exportCsv({r, r}, false);
  std::string header = good.substr(0, good.find("\r\n") + 2);
  // Cuts out the first data row with its CRLF, so that rows can be joined to the header again
  // freely.
  std::string row1 =
      good.substr(header.size(), good.find("\r\n", header.size()) + 2 - header.size());
  // Works on a copy and changes the first match. A text that isn't found makes string::replace
  // throw, so a case can't pass unaltered without notice.
  auto replaced = [&](std::string row, const std::string& from, const std::string& to) {
    row.replace(row.find(from), from.size(), to);
    return row;
  };
  // The first "1," is the record number at the start of the row, so this is a valid second record.
  std::string row2 = replaced(row1, "1,", "2,");
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"no header", "", "x.csv:1: no header"},
      {"wrong header", replaced(header, "earnings", "eps") + row1,
       "x.csv:1: the header must be record,name,purchase_price,...,w41"},
      {"a field short", header + replaced(row1, ",0\r\n", "\r\n"),
       "x.csv:2: 45 fields, the header has 46"},
      {"record out of order", header + row2, "x.csv:2: record is \"2\", 1 is next"},
      {"not a number", header + row1 + replaced(row2, ",0,", ",abc,"),
       "x.csv:3: purchase_price \"abc\" is not a number"},
      {"too large for a single", header + replaced(row1, ",0,", ",1e39,"),
       "x.csv:2: purchase_price \"1e39\" does not fit a single"},
      {"empty number", header + replaced(row1, ",0,", ",,"),
       "x.csv:2: purchase_price \"\" is not a number"},
      {"name too long", header + replaced(row1, "ACME", "ABCDEFGHIJKLMNOPQRSTU"),
       "x.csv:2: name is longer than 20 characters"},
      {"not in the code page", header + replaced(row1, "ACME", "AC\xE2\x82\xAC"),
       "x.csv:2: name: U+20AC is not in code page 437"},
      {"not UTF-8", header + replaced(row1, "ACME", "AC\xFF"), "x.csv:2: name: not UTF-8"},
      {"stray quote", header + "\n\n" + replaced(row1, "ACME", "AC\"ME"),
       "x.csv:4: a quote out of place or not closed"},
      {"a column named twice", "record,price,price\r\n",
       "x.csv:1: the column \"price\" is named twice (columns 2 and 3)"},
      {"a long field, cut", header + replaced(row1, ",0,", "," + std::string(100000, '7') + "x,"),
       "x.csv:2: purchase_price \"" + std::string(40, '7') + "\"... is not a number"},
      {"control bytes escaped", header + replaced(row1, ",0,", ",\"\x1B[2J\r\n\","),
       "x.csv:2: purchase_price \"\\x1B[2J\\r\\n\" is not a number"},
      {"a header only", header,
       "x.csv: 0 records; the three market records (advance/decline line, Dow Jones, S&P 500) "
       "come first"},
      {"two records", header + row1 + row2,
       "x.csv: 2 records; the three market records (advance/decline line, Dow Jones, S&P 500) "
       "come first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectImportRefused(c.text, c.message);
  }
}

}  // namespace
}  // namespace blv

namespace blv {
namespace {

// The dated wide form reads back as the same bytes and dates slot 1 by its
// first price column; dates the journal cannot hold for an import (one
// date for slot 1, the others a week apart) are refused naming the column.
TEST(ExportImport, DatedWideForm) {
  std::mt19937 random(20);
  const std::vector<StockRecord> records = randomRecords(random, 5);
  std::vector<std::string> weeks;
  // Slot 1 is the Friday 2026-12-25 and each later slot is 7 days earlier, down to 2026-03-20 in
  // slot 41.
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot)
    weeks.push_back(dateText(addDays(*dateFromText("2026-12-25"), -7 * (slot - 1))));
  const std::string dated = exportCsv(records, false, weeks, true);
  std::optional<Date> weekEnding;
  EXPECT_EQ(marketBytes(importCsv(dated, "x.csv", {}, &weekEnding)), marketBytes(records));
  // Stops the test before an empty optional is dereferenced.
  ASSERT_TRUE(weekEnding);
  EXPECT_EQ(dateText(*weekEnding), "2026-12-25");
  // weekEnding still holds the date from the import above, so this also checks that a plain import
  // clears it.
  importCsv(exportCsv(records, false, weeks), "x.csv", {}, &weekEnding);
  EXPECT_FALSE(weekEnding) << "the plain form dates nothing";

  auto withWeek = [&](int slot, const std::string& name) {
    std::vector<std::string> changed = weeks;
    changed[static_cast<std::size_t>(slot - 1)] = name;
    return exportCsv(records, false, changed, true);
  };
  std::vector<std::string> gap = weeks;
  // From slot 3 on, each date moves one more week back. Slots 1 and 2 stay on 12-25 and 12-18, and
  // slot 3 becomes 12-04 where 12-11 was due. Five columns come before the prices, so slot 3 is
  // column 8.
  for (std::size_t k = 2; k < gap.size(); ++k)
    gap[k] = dateText(addDays(*dateFromText(weeks[k]), -7));
  const std::string consecutive =
      "; the price columns' dates must be consecutive weeks, the latest first (the plain form, "
      "export without --dated, imports without dates)";
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  // The week due is worked out from the column before it. In the reversed list, column 6 is
  // 2026-03-20, so column 7 should fall in the week ending 2026-03-13 but holds 2026-03-27.
  const Case cases[] = {
      {"a week skipped", exportCsv(records, false, gap, true),
       "x.csv:1: column 8 \"2026-12-04\" is not in the week ending 2026-12-11, the week before "
       "column 7's" +
           consecutive},
      {"a week run twice", withWeek(2, "2026-12-25"),
       "x.csv:1: column 7 \"2026-12-25\" is not in the week ending 2026-12-18, the week before "
       "column 6's" +
           consecutive},
      {"a date the journal cannot hold", withWeek(1, "1899-12-29"),
       "x.csv:1: column 6 \"1899-12-29\" is before 1900"},
      {"a slot name among dates", withWeek(3, "w3"),
       "x.csv:1: column 8 \"w3\" is not a date YYYY-MM-DD"},
      {"the latest last", exportCsv(records, false, {weeks.rbegin(), weeks.rend()}, true),
       "x.csv:1: column 7 \"2026-03-27\" is not in the week ending 2026-03-13, the week before "
       "column 6's" +
           consecutive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectImportRefused(c.text, c.message);
  }
  // Any day of a week stands for it, as --week-ending takes it.
  std::vector<std::string> mondays;
  // Four days before each Friday is the Monday of the same week. 2026-12-21 must therefore still
  // give the week ending 2026-12-25.
  for (const std::string& friday : weeks)
    mondays.push_back(dateText(addDays(*dateFromText(friday), -4)));
  importCsv(exportCsv(records, false, mondays, true), "x.csv", {}, &weekEnding);
  EXPECT_EQ(dateText(*weekEnding), "2026-12-25");
}

}  // namespace
}  // namespace blv
