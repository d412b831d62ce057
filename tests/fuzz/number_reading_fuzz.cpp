// Fuzz target of the number reading of typed entries (core/number_text.h:
// numberFromText, numberItem, lineEntry): any typed line.
//
// Promises checked:
// - the number reading and the line parser take the same decision: a line
//   is a number item exactly when lineEntry of kind Integer and of kind
//   Single does not ask to redo it from the start, and then numberFromText
//   reads the same value from it;
// - an accepted Integer is the value rounded half to even and within 16 bits,
//   and Overflow is given exactly when that is not so; an accepted Single is
//   the value rounded to a single, finite, and Overflow exactly when the
//   single would not be;
// - a decimal literal (blanks anywhere, sign, digits, point, exponent E or
//   D) reads as strtod reads it: the fast division of the reading rounds as
//   the correctly rounded conversion does;
// - a Text line is accepted exactly when only blanks follow its value, and
//   the value stands in the line where the reading took it from.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/number_text.h"
#include "core/numeric.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using blv::LineEntry;
using blv::LineKind;

bool same(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The line without blanks, tabs, CR and LF, when what is left is wholly a
// decimal literal, with D as exponent letter made E; nullopt otherwise.
std::optional<std::string> decimalLiteral(std::string_view line) {
  std::string s;
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') s.push_back(c);
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) ++digits;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && isDigit(s[i]); ++i) ++digits;
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    s[i++] = 'e';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) ++exponentDigits;
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  return s;
}

void checkNumber(std::string_view line) {
  const std::optional<double> item = blv::numberItem(line);
  const LineEntry integer = blv::lineEntry(line, LineKind::Integer);
  const LineEntry single = blv::lineEntry(line, LineKind::Single);
  FUZZ_CHECK(item.has_value() == (integer.outcome != LineEntry::Outcome::RedoFromStart));
  FUZZ_CHECK(item.has_value() == (single.outcome != LineEntry::Outcome::RedoFromStart));
  if (!item) return;
  const double value = *item;
  FUZZ_CHECK(same(blv::numberFromText(line), value));

  const double whole = blv::roundHalfEven(value);
  const bool fitsInteger = std::isfinite(whole) && whole >= -32768.0 && whole <= 32767.0;
  FUZZ_CHECK((integer.outcome == LineEntry::Outcome::Accepted) == fitsInteger);
  if (fitsInteger) FUZZ_CHECK(integer.integer == static_cast<std::int16_t>(whole));

  const bool fitsSingle = std::isfinite(value) && std::isfinite(static_cast<float>(value));
  FUZZ_CHECK((single.outcome == LineEntry::Outcome::Accepted) == fitsSingle);
  if (fitsSingle) FUZZ_CHECK(single.single == static_cast<float>(value));

  if (const std::optional<std::string> literal = decimalLiteral(line))
    FUZZ_CHECK(same(value, std::strtod(literal->c_str(), nullptr)));
}

void checkText(std::string_view line) {
  const LineEntry entry = blv::lineEntry(line, LineKind::Text);
  const std::size_t first = std::min(line.find_first_not_of(" \t"), line.size());
  const std::string_view rest = line.substr(first);
  const bool quoted = !rest.empty() && rest[0] == '"';
  std::string_view after;
  if (quoted) {
    const std::size_t close = rest.find('"', 1);
    if (close != std::string_view::npos) after = rest.substr(close + 1);
  } else {
    const std::size_t comma = rest.find(',');
    if (comma != std::string_view::npos) after = rest.substr(comma);
  }
  const bool onlyBlanksAfter = after.find_first_not_of(' ') == std::string_view::npos;
  FUZZ_CHECK((entry.outcome == LineEntry::Outcome::Accepted) == onlyBlanksAfter);
  if (entry.outcome != LineEntry::Outcome::Accepted) return;
  if (quoted) {
    FUZZ_CHECK(rest.substr(1, entry.text.size()) == entry.text);
    FUZZ_CHECK(entry.text.find('"') == std::string::npos);
  } else {
    FUZZ_CHECK(rest.starts_with(entry.text));
    FUZZ_CHECK(rest.substr(entry.text.size()).find_first_not_of(' ') == std::string_view::npos);
    FUZZ_CHECK(!entry.text.ends_with(' '));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  checkNumber(line);
  checkText(line);
  return 0;
}
