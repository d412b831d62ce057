/*
 * Checks how numbers become text and how text becomes numbers, for printed values, typed lines and
 * exact single texts. numberText rounds to seven figures and is compared with fixed cases and with
 * referenceNumberText. On the reading side numberFromText takes the leading number and ignores the
 * rest, numberItem refuses a line with anything left over, and lineEntry sorts a typed line into
 * accepted, redo or overflow. singleText and singleFromText form a separate pair that must keep
 * every bit of the tested values.
 */
#include "core/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/number_text_reference.h"

namespace blv {
namespace {

struct SingleCase {
  float value;
  const char* text;
};

TEST(NumberText, SinglesInFixedAndExponentForm) {
  // The first character is a blank or a minus sign. Small values stay in fixed form while their
  // digits fit in seven decimal places: 1E-07 is .0000001, but 1.5E-07 would need eight and takes
  // an exponent. Large ones change form between 9999999 and 1E+07. Of the ties, 12345665 tells the
  // rounding rules apart, since rounding half to even would give 1.234566E+07.
  const SingleCase cases[] = {
      {0.0f, " 0"},
      {12.5f, " 12.5"},
      {0.5f, " .5"},
      {1500.0f, " 1500"},
      {0.0001f, " .0001"},
      {123.45678f, " 123.4568"},
      {1.0e7f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {1.0e-8f, " 1E-08"},
      {0.01234567f, " 1.234567E-02"},
      {2.675f, " 2.675"},
      {-3.0f, "-3"},
      {100.0f, " 100"},
      {1.0e6f, " 1000000"},
      {0.1234567f, " .1234567"},
      {-0.25f, "-.25"},
      {9999999.0f, " 9999999"},
      // Exact ties at the eighth digit round up, whatever the seventh digit.
      {12345665.0f, " 1.234567E+07"},
      {12345675.0f, " 1.234568E+07"},
      {0.001f, " .001"},
      {10.025f, " 10.025"},
      {22.63f, " 22.63"},
      {-21.666666f, "-21.66667"},
      {1.0e-7f, " .0000001"},
      {1.5e-7f, " 1.5E-07"},
      {3.4e38f, " 3.4E+38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(numberText(c.value), c.text);
  }
}

// The text of the conversion compared with the plain one over the singles
// where its paths part (every exponent at the ends of its fractions, both
// signs; the neighbours of each power of ten and of each seven-figure tie;
// the cents a run prints) and a random sample: the quick check of what the
// long tests check for every single.
TEST(NumberText, MatchesThePlainConversionOverASample) {
  std::vector<std::uint32_t> patterns;
  for (std::uint32_t biased = 0; biased < 256; ++biased) {
    // Exponent 0 brings in zero and the denormals, and exponent 255 the infinities and NaNs, so
    // the special forms are compared too.
    for (std::uint32_t fraction : {0u, 1u, 2u, 3u, 0x400000u, 0x7FFFFDu, 0x7FFFFEu, 0x7FFFFFu}) {
      patterns.push_back(biased << 23 | fraction);
    }
  }
  auto withNeighbours = [&](float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    // Tested with != because the bounds wrap round for the value 0: its patterns run 0xFFFFFFFE,
    // 0xFFFFFFFF, 0, 1, 2. A less-than test would end the loop before it began.
    for (std::uint32_t b = bits - 2; b != bits + 3; ++b) patterns.push_back(b);
  };
  for (int power = -45; power <= 38; ++power) {
    withNeighbours(static_cast<float>(std::pow(10.0, power)));
    // 9.9999995 * 10^power: a tie at the eighth figure, which carries into
    // the next power.
    withNeighbours(static_cast<float>(99999995.0 * std::pow(10.0, power - 7)));
    // 1.2345675 * 10^power, a tie that rounds up without a carry into the next power.
    withNeighbours(static_cast<float>(12345675.0 * std::pow(10.0, power - 7)));
  }
  // The step of 7 shares no factor with 100, so all hundred endings of the cents turn up without
  // trying each amount up to 20000.
  for (int cents = 0; cents <= 2000000; cents += 7) {
    withNeighbours(static_cast<float>(cents / 100.0));
  }
  std::mt19937 random(25);
  for (int i = 0; i < 200000; ++i) patterns.push_back(static_cast<std::uint32_t>(random()));
  for (std::uint32_t bits : patterns) {
    // The sign is flipped rather than set, as the random patterns may already carry one; either
    // way both signs are compared.
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      const float value = std::bit_cast<float>(bits ^ sign);
      ASSERT_EQ(numberText(value), referenceNumberText(value)) << std::hex << (bits ^ sign);
    }
  }
}

TEST(NumberText, IntegersAndValuesFromDamagedFiles) {
  EXPECT_EQ(numberText(std::int16_t{0}), " 0");
  EXPECT_EQ(numberText(std::int16_t{4}), " 4");
  // The lowest 16-bit value has no positive counterpart of the same type, so it cannot simply be
  // negated for printing.
  EXPECT_EQ(numberText(std::int16_t{-32768}), "-32768");
  EXPECT_EQ(numberText(std::int16_t{32767}), " 32767");
  EXPECT_EQ(numberText(std::nanf("")), " NaN");
  EXPECT_EQ(numberText(INFINITY), " INF");
  EXPECT_EQ(numberText(-INFINITY), "-INF");
}

struct ReadCase {
  const char* text;
  double value;
};

TEST(NumberFromText, ReadsTheLeadingNumber) {
  // Blanks, tabs and line ends are dropped even between digits, so "1 2" is 12. Reading stops at
  // the first character that cannot continue the number: "1.2.3" gives 1.2, and "abc" gives 0
  // rather than an error. An exponent letter without digits counts for nothing, and &hFFFF is -1
  // because the four hex digits are taken as a signed 16-bit value.
  const ReadCase cases[] = {
      {"12.50 dollars", 12.5},
      {"abc", 0},
      {" - 3", -3},
      {"1,5", 1},
      {"1 2", 12},
      {"", 0},
      {"\t4\r\n2", 42},
      {"1.5E2", 150},
      {"1.5d-1", 0.15},
      {"2e", 2},
      {"&H10", 16},
      {"&hFFFF", -1},
      {"&O17", 15},
      {"&Hxyz", 0},
      {"+.5", 0.5},
      {"2:1", 2},
      {"SPLIT", 0},
      {"1.2.3", 1.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(numberFromText(c.text), c.value);
  }
}

// A typed decimal reads as the nearest double whatever its length: short
// ones (up to 15 digits) and long ones, leading zeros, a point anywhere, a
// sign, compared bit for bit with the C library's reading.
TEST(NumberFromText, DecimalsReadAsTheNearestDouble) {
  std::mt19937_64 random(12);
  for (int i = 0; i < 20000; ++i) {
    SCOPED_TRACE(i);
    std::string literal = i % 3 == 0 ? "-" : i % 3 == 1 ? "+" : "";
    const int length = 1 + static_cast<int>(random() % 19);
    // The point falls before one of the digits, or nowhere when the draw is length or length + 1,
    // so whole numbers are covered as well.
    const int point = static_cast<int>(random() % (length + 2));
    for (int d = 0; d < length; ++d) {
      if (d == point) literal += '.';
      // Either of the first two digits is forced to zero about one time in four, which makes
      // leading zeros common.
      literal += static_cast<char>('0' + (d < 2 && random() % 4 == 0 ? 0 : random() % 10));
    }
    const double read = numberFromText(literal);
    const double expected = std::strtod(literal.c_str(), nullptr);
    // Comparing bits tells -0 from 0, which compare equal as doubles, and shows an error of a
    // single last place.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(expected))
        << literal;
  }
  EXPECT_EQ(std::bit_cast<std::uint64_t>(numberFromText("-0")), std::bit_cast<std::uint64_t>(-0.0));
  // Twenty-five digits, more than the random literals have, of which only three are significant:
  // length alone must not cost precision.
  EXPECT_EQ(numberFromText(".0000000000000000000000123"), 1.23e-23);
}

// Unlike numberFromText, which reads "1,5" as 1, numberItem gives no value when anything but
// blanks follows the number. An empty or blank line still counts as 0.
TEST(NumberItem, RefusesWhatIsNotAWholeNumberItem) {
  EXPECT_EQ(numberItem("12 "), 12.0);
  EXPECT_EQ(numberItem(""), 0.0);
  EXPECT_EQ(numberItem("   "), 0.0);
  EXPECT_EQ(numberItem(" 1 2 "), 12.0);
  EXPECT_EQ(numberItem("&H1F"), 31.0);
  for (const char* refused : {"12a", "3,4", "abc", ".", "-", "1,", "12 x", "&H"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(numberItem(refused).has_value());
  }
}

TEST(LineEntry, OutcomeOfEachTypedLine) {
  using Outcome = LineEntry::Outcome;
  using enum LineEntry::Outcome;
  using enum LineKind;
  struct Case {
    const char* typed;
    LineKind kind;
    Outcome outcome;
    const char* text;  // the accepted text of kind Text
    float number;      // the accepted number of kind Integer or Single
  };
  // Text loses its outer blanks but keeps those inside quotes, and a comma outside quotes, or
  // anything but blanks after the closing quote, asks for the line again. Integers round half to
  // even: 12.5 gives 12 and 13.5 gives 14. The range is judged after rounding, so -32768.5 fits as
  // -32768 while 32767.5 becomes 32768 and overflows. A malformed line is refused before its size
  // matters: "40000,1" is a redo, not an overflow.
  const Case cases[] = {
      {"  Acme Tools  ", Text, Accepted, "Acme Tools", 0},
      {"\t Acme", Text, Accepted, "Acme", 0},
      {"\"Smith, Jones\"", Text, Accepted, "Smith, Jones", 0},
      {"  \"  padded  \"  ", Text, Accepted, "  padded  ", 0},
      {"\"open quote, to the end", Text, Accepted, "open quote, to the end", 0},
      {"", Text, Accepted, "", 0},
      {"   ", Text, Accepted, "", 0},
      {"\"\"", Text, Accepted, "", 0},
      {"Smith, Jones", Text, RedoFromStart, "", 0},
      {"Smith,", Text, RedoFromStart, "", 0},
      {"\"quoted\" tail", Text, RedoFromStart, "", 0},
      {"\"quoted\",", Text, RedoFromStart, "", 0},
      {"12a", Single, RedoFromStart, "", 0},
      {"3,4", Single, RedoFromStart, "", 0},
      {"12,", Single, RedoFromStart, "", 0},
      {"abc", Single, RedoFromStart, "", 0},
      {"12 ", Single, Accepted, "", 12.0f},
      {"", Single, Accepted, "", 0.0f},
      {" - 1 2.5", Single, Accepted, "", -12.5f},
      {"0.1", Single, Accepted, "", 0.1f},
      {"3.4E+38", Single, Accepted, "", 3.4e38f},
      {"1E39", Single, Overflow, "", 0},
      {"-1D39", Single, Overflow, "", 0},
      {"1E400", Single, Overflow, "", 0},
      {"12.5", Integer, Accepted, "", 12},
      {"13.5", Integer, Accepted, "", 14},
      {"12.7", Integer, Accepted, "", 13},
      {"-2.5", Integer, Accepted, "", -2},
      {"", Integer, Accepted, "", 0},
      {"&HFFFF", Integer, Accepted, "", -1},
      {"32767.5", Integer, Overflow, "", 0},
      {"32767.4", Integer, Accepted, "", 32767},
      {"-32768.5", Integer, Accepted, "", -32768},
      {"-32769", Integer, Overflow, "", 0},
      {"40000", Integer, Overflow, "", 0},
      {"1E400", Integer, Overflow, "", 0},
      {"7 x", Integer, RedoFromStart, "", 0},
      {"40000,1", Integer, RedoFromStart, "", 0},
  };
  for (const auto& c : cases) {
    // The kind belongs in the trace because some texts, such as the empty line and 1E400, occur
    // under more than one.
    SCOPED_TRACE(std::string(c.typed) + " of kind " + std::to_string(static_cast<int>(c.kind)));
    const LineEntry entry = lineEntry(c.typed, c.kind);
    EXPECT_EQ(entry.outcome, c.outcome);
    if (c.outcome != Accepted) continue;
    switch (c.kind) {
      case Text:
        EXPECT_EQ(entry.text, c.text);
        break;
      case Integer:
        // The expected number is a float, which holds every 16-bit integer exactly, so the
        // comparison loses nothing.
        EXPECT_EQ(entry.integer, c.number);
        break;
      case Single:
        EXPECT_EQ(entry.single, c.number);
        break;
    }
  }
}

// Only the ASCII letters change here; the byte \x82 passes through as it is. A negative count of
// blanks gives an empty text.
TEST(TextHelpers, UpperCaseAndBlanks) {
  EXPECT_EQ(upperCase("split 2:1 \x82"), "SPLIT 2:1 \x82");
  EXPECT_EQ(blanks(3), "   ");
  EXPECT_EQ(blanks(0), "");
  EXPECT_EQ(blanks(-2), "");
}

// The shortest text reads back as the same bits, and is the typed value of
// a short text at any size: 9E+09 stays 9e+09, not the single's exact
// 8999999488, which a price read back is compared by.
TEST(SingleText, ShortestTextReadsBackAsTheSameSingle) {
  struct Case {
    float value;
    const char* text;
  };
  // Plain digits or an exponent are used, whichever is shorter: 123456792 takes nine characters in
  // full, while 9e+09 beats ten digits. The smallest denormal needs just one figure, since 1e-45
  // lies nearest to it among the singles.
  const Case cases[] = {{0.1f, "0.1"},
                        {12.34f, "12.34"},
                        {0.9f, "0.9"},
                        {-0.0f, "-0"},
                        {0.0f, "0"},
                        {1e-7f, "1e-07"},
                        {9e9f, "9e+09"},
                        {1e11f, "1e+11"},
                        {123456792.0f, "123456792"},
                        {FLT_MAX, "3.4028235e+38"},
                        {std::numeric_limits<float>::denorm_min(), "1e-45"},
                        {std::numeric_limits<float>::infinity(), "inf"},
                        {-std::numeric_limits<float>::infinity(), "-inf"},
                        {std::numeric_limits<float>::quiet_NaN(), "nan"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(singleText(c.value), c.text);
    std::string error;
    auto back = singleFromText(c.text, error);
    ASSERT_TRUE(back);
    // Values would not do here: a NaN is unequal to itself, and -0 equals 0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(c.value));
  }
}

TEST(SingleText, TextsThatAreNoSingle) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The whole text must be the number, so a leading blank that numberFromText would drop is
  // refused. A well-formed number beyond the largest single, about 3.4e38, has an error of its
  // own.
  const Case cases[] = {{"", "is not a number"},
                        {"twelve", "is not a number"},
                        {"12.5x", "is not a number"},
                        {" 12.5", "is not a number"},
                        {"1e39", "does not fit a single"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(singleFromText(c.text, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace blv
