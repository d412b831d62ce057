#include "tests/support/number_text_reference.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace blv {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// GCC 12 warns falsely (-Wrestrict) about the string sums below in optimised
// builds; the reference stays as it was written.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string referenceNumberText(float value) {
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
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace blv
