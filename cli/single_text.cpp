/*
 * Turns a single into its shortest round-trip decimal text and back, through the
 * locale-independent std::to_chars and std::from_chars.
 */
#include "cli/single_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace blv {

std::string singleText(float value) {
  // Handled first, so a NaN's sign or payload never shows.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  // The shortest form of a float fits 64 characters easily, so the status goes unread.
  auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

std::optional<float> singleFromText(std::string_view text, std::string& error) {
  float value = 0;
  auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Checked before the range, so "1e99x" is no number while "1e99" is one that does not fit; a
  // leading blank or "+" is refused too.
  if (text.empty() || end != text.data() + text.size() || status == std::errc::invalid_argument) {
    error = "is not a number";
    return std::nullopt;
  }
  if (status == std::errc::result_out_of_range) {
    error = "does not fit a single";
    return std::nullopt;
  }
  return value;
}

}  // namespace blv
