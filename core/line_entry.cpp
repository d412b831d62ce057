// Number reading and line entry of the console conventions (declared in
// number_text.h): the number a text begins with, and what a typed line gives
// for a kind. A typed line is one item; a text item is refused when anything
// but blanks follows its value, a number item when it is not a whole number
// item or does not fit its kind.
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/number_text.h"
#include "core/numeric.h"

namespace blv {

namespace {

bool isIgnored(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text with every blank, tab, line feed and carriage return removed:
// the text itself when it has none, otherwise a copy kept in storage.
std::string_view withoutBlanks(std::string_view text, std::string& storage) {
  std::size_t i = 0;
  while (i < text.size() && !isIgnored(text[i])) ++i;
  if (i == text.size()) return text;
  storage.clear();
  for (char c : text)
    if (!isIgnored(c)) storage.push_back(c);
  return storage;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A literal of sign, digits and point only, with at most 15 digits after any
// leading zeros and 22 after the point, is digits / 10^k of two doubles held
// exactly, and one division rounds that as strtod does: the typed prices of
// a weekly run take this way. nullopt for any other literal.
std::optional<double> exactQuotient(std::string_view literal) {
  constexpr double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::size_t i = 0;
  const bool minus = !literal.empty() && literal[0] == '-';
  if (!literal.empty() && (literal[0] == '-' || literal[0] == '+')) ++i;
  std::uint64_t digits = 0;
  int significant = 0;
  int afterPoint = 0;
  bool point = false;
  for (; i < literal.size(); ++i) {
    const char c = literal[i];
    if (c == '.') {
      point = true;
      continue;
    }
    if (!isDigit(c)) return std::nullopt;
    if (digits != 0 || c != '0') ++significant;
    if (significant > 15) return std::nullopt;
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    if (point) ++afterPoint;
  }
  if (afterPoint >= static_cast<int>(std::size(POWERS))) return std::nullopt;
  const double value = static_cast<double>(digits) / POWERS[afterPoint];
  return minus ? -value : value;
}

// Reads a number from the start of s (blanks already removed). Returns the
// value and how many characters it took; 0 characters when s does not begin
// with a number.
struct Scan {
  double value = 0;
  std::size_t length = 0;
};

Scan scanNumber(std::string_view s) {
  Scan scan;
  std::size_t i = 0;
  if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    int base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    i = 2;
    double value = 0;
    std::size_t start = i;
    while (i < s.size()) {
      int d = hexValue(s[i]);
      if (d < 0 || d >= base) break;
      value = value * base + d;
      ++i;
    }
    if (i == start) return scan;
    // A hexadecimal or octal whole number is a 16-bit pattern when it fits
    // one (&HFFFF is -1), otherwise a 32-bit one.
    if (value <= 65535.0) {
      if (value >= 32768.0) value -= 65536.0;
    } else if (value <= 4294967295.0) {
      if (value >= 2147483648.0) value -= 4294967296.0;
    }
    scan.value = value;
    scan.length = i;
    return scan;
  }
  // The literal is the text's sign, digits and point as they stand, with an
  // exponent written as e and its digits; no string is built without one.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) {
    ++i;
    ++digits;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) {
      ++i;
      ++digits;
    }
  }
  if (digits == 0) return scan;
  const std::string_view mantissa = s.substr(0, i);
  std::string_view exponent;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < s.size() && isDigit(s[j])) {
      ++j;
      ++expDigits;
    }
    // The letter belongs to the number even without digits after it.
    if (expDigits > 0) exponent = s.substr(i + 1, j - i - 1);
    i = j;
  }
  std::optional<double> exact;
  if (exponent.empty()) exact = exactQuotient(mantissa);
  if (exact) {
    scan.value = *exact;
  } else {
    std::string literal(mantissa);
    if (!exponent.empty()) {
      literal.push_back('e');
      literal += exponent;
    }
    scan.value = std::strtod(literal.c_str(), nullptr);
  }
  scan.length = i;
  return scan;
}

// The text item of a typed line: leading blanks and tabs dropped; a value in
// double quotes runs to the next double quote (commas included) or to the end
// of the line; otherwise it runs to the first comma, without trailing blanks.
// nullopt when anything but blanks follows the value.
std::optional<std::string> textItem(std::string_view line) {
  std::size_t first = line.find_first_not_of(" \t");
  std::string_view rest = first == std::string_view::npos ? std::string_view() : line.substr(first);
  std::string_view value;
  std::string_view after;
  if (!rest.empty() && rest[0] == '"') {
    std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) {
      value = rest.substr(1);
    } else {
      value = rest.substr(1, close - 1);
      after = rest.substr(close + 1);
    }
  } else {
    std::size_t comma = rest.find(',');
    value = rest.substr(0, comma);
    if (comma != std::string_view::npos) after = rest.substr(comma);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  }
  if (after.find_first_not_of(' ') != std::string_view::npos) return std::nullopt;
  return std::string(value);
}

}  // namespace

double numberFromText(std::string_view text) {
  std::string storage;
  return scanNumber(withoutBlanks(text, storage)).value;
}

std::optional<double> numberItem(std::string_view text) {
  std::string storage;
  const std::string_view s = withoutBlanks(text, storage);
  if (s.empty()) return 0.0;
  Scan scan = scanNumber(s);
  if (scan.length == 0 || scan.length != s.size()) return std::nullopt;
  return scan.value;
}

LineEntry lineEntry(std::string_view line, LineKind kind) {
  using Outcome = LineEntry::Outcome;
  LineEntry entry;
  if (kind == LineKind::Text) {
    std::optional<std::string> text = textItem(line);
    if (!text) return entry;
    entry.text = std::move(*text);
    entry.outcome = Outcome::Accepted;
    return entry;
  }
  std::optional<double> value = numberItem(line);
  if (!value) return entry;
  if (kind == LineKind::Integer) {
    const double whole = roundHalfEven(*value);
    if (!std::isfinite(whole) || whole < -32768.0 || whole > 32767.0) {
      entry.outcome = Outcome::Overflow;
      return entry;
    }
    entry.integer = toInteger16(whole);
  } else {
    if (!fitsSingle(*value)) {
      entry.outcome = Outcome::Overflow;
      return entry;
    }
    entry.single = toSingleOrOverflow(*value);
  }
  entry.outcome = Outcome::Accepted;
  return entry;
}

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string blanks(int n) {
  return n > 0 ? std::string(static_cast<std::size_t>(n), ' ') : "";
}

}  // namespace blv
