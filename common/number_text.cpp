// Number text: the exact decimal expansion of the single is taken from the C
// library's conversion with enough digits to be exact (every float has a
// finite decimal expansion of at most 112 significant digits), then rounded
// to 7 significant digits by looking at the first dropped digit only.
#include "common/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace blv {

namespace {

bool isIgnored(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text with every blank, tab, line feed and carriage return removed.
std::string withoutBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!isIgnored(c)) out.push_back(c);
  return out;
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

// Reads a number from the start of s (blanks already removed). Returns the
// value and how many characters it took; 0 characters when s does not begin
// with a number.
struct Scan {
  double value = 0;
  std::size_t length = 0;
};

Scan scanNumber(const std::string& s) {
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
  std::string literal;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) literal.push_back(s[i++]);
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) {
    literal.push_back(s[i++]);
    ++digits;
  }
  if (i < s.size() && s[i] == '.') {
    literal.push_back(s[i++]);
    while (i < s.size() && isDigit(s[i])) {
      literal.push_back(s[i++]);
      ++digits;
    }
  }
  if (digits == 0) return scan;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent.push_back(s[j++]);
    std::size_t expDigits = 0;
    while (j < s.size() && isDigit(s[j])) {
      exponent.push_back(s[j++]);
      ++expDigits;
    }
    // The letter belongs to the number even without digits after it.
    i = j;
    if (expDigits > 0) literal += exponent;
  }
  scan.value = std::strtod(literal.c_str(), nullptr);
  scan.length = i;
  return scan;
}

}  // namespace

std::string numberText(float value) {
  if (std::isnan(value)) return " NaN";
  if (std::isinf(value)) return value < 0 ? "-INF" : " INF";
  std::string text(1, std::signbit(value) && value != 0 ? '-' : ' ');
  if (value == 0) return text + "0";
  // Enough digits for the exact expansion: the integer part's digits plus
  // one decimal digit for every binary digit after the point.
  int binaryExponent = 0;
  std::frexp(value, &binaryExponent);
  int precision = std::min(
      150, 2 + std::max(0, binaryExponent * 30103 / 100000 + 1) + std::max(0, 24 - binaryExponent));
  char buffer[200];
  auto written =
      std::to_chars(buffer, buffer + sizeof buffer - 1, std::fabs(static_cast<double>(value)),
                    std::chars_format::scientific, precision);
  *written.ptr = '\0';
  // buffer: d.ddd...e[+-]XX; only the first eight digits matter.
  std::string digits;
  const char* p = buffer;
  for (; *p && *p != 'e'; ++p)
    if (isDigit(*p) && digits.size() < 8) digits.push_back(*p);
  int exponent10 = std::atoi(p + 1);  // value = d.ddd * 10^exponent10
  std::string d = digits.substr(0, 7);
  if (digits[7] >= '5') {
    int k = 6;
    while (k >= 0 && d[static_cast<std::size_t>(k)] == '9') d[static_cast<std::size_t>(k--)] = '0';
    if (k < 0) {
      d = "1000000";
      ++exponent10;
    } else {
      ++d[static_cast<std::size_t>(k)];
    }
  }
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  int n = static_cast<int>(d.size());
  int e = exponent10 - (n - 1);  // value = D * 10^e
  if (e >= -7 && e <= 7 && e + n <= 7) {
    if (e + n > 0) {
      if (e >= 0) {
        text += d + std::string(static_cast<std::size_t>(e), '0');
      } else {
        text += d.substr(0, static_cast<std::size_t>(e + n)) + "." +
                d.substr(static_cast<std::size_t>(e + n));
      }
    } else {
      text += "." + std::string(static_cast<std::size_t>(-(e + n)), '0') + d;
    }
  } else {
    text += d.substr(0, 1);
    if (n > 1) text += "." + d.substr(1);
    int shown = e + n - 1;
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", shown < 0 ? '-' : '+', std::abs(shown));
    text += exp;
  }
  return text;
}

std::string numberText(std::int16_t value) {
  int v = value;
  std::string text(1, v < 0 ? '-' : ' ');
  return text + std::to_string(std::abs(v));
}

double numberFromText(std::string_view text) {
  return scanNumber(withoutBlanks(text)).value;
}

std::optional<double> numberItem(std::string_view text) {
  std::string s = withoutBlanks(text);
  if (s.empty()) return 0.0;
  Scan scan = scanNumber(s);
  if (scan.length == 0 || scan.length != s.size()) return std::nullopt;
  return scan.value;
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
