// Number text and number reading over many random singles and random lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <regex>
#include <string>

#include "core/number_text.h"

namespace blv {
namespace {

float randomFiniteSingle(std::mt19937& rng) {
  for (;;) {
    std::uint32_t bits = static_cast<std::uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (std::isfinite(f)) return f;
  }
}

TEST(NumberProperties, NumberTextReadsBackWithinSevenDigitRounding) {
  std::mt19937 rng(20261223);
  for (int i = 0; i < 200000; ++i) {
    float x = randomFiniteSingle(rng);
    std::string text = numberText(x);
    double back = numberFromText(text);
    if (x == 0) {
      EXPECT_EQ(back, 0.0) << text;
      continue;
    }
    double magnitude = std::floor(std::log10(std::fabs(static_cast<double>(x))));
    // Half a unit of the seventh significant digit, allowing for the carry
    // into the next power of ten.
    double tolerance = 0.5 * std::pow(10.0, magnitude - 6) * (1 + 1e-9);
    ASSERT_LE(std::fabs(back - static_cast<double>(x)), tolerance) << x << " -> " << text;
    ASSERT_LE(text.size(), 14u) << text;
    ASSERT_TRUE(text[0] == ' ' || text[0] == '-') << text;
  }
}

// An independent statement of what one number item of line input is: blanks
// anywhere, then a decimal number or a &H / &O whole number, nothing else.
bool isNumberItem(const std::string& line) {
  std::string s;
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s.push_back(c);
  static const std::regex decimal(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([EeDd][+-]?[0-9]*)?)");
  static const std::regex based(R"(&[Hh][0-9A-Fa-f]+|&[Oo][0-7]+)");
  return s.empty() || std::regex_match(s, decimal) || std::regex_match(s, based);
}

TEST(NumberProperties, LineInputAcceptsExactlyTheNumberItems) {
  std::mt19937 rng(7);
  const std::string alphabet = "0123456789 .,+-eEdDhHoO&a\t";
  for (int i = 0; i < 50000; ++i) {
    std::string line;
    int length = static_cast<int>(rng() % 8);
    for (int k = 0; k < length; ++k) line.push_back(alphabet[rng() % alphabet.size()]);
    ASSERT_EQ(numberItem(line).has_value(), isNumberItem(line)) << '"' << line << '"';
  }
}

}  // namespace
}  // namespace blv
