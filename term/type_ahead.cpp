/*
 * Carries unused keys to the next program as hex text in an environment variable; a text with one
 * bad character is refused whole, so no part of it is passed on.
 */
#include "term/type_ahead.h"

#include <cstdlib>

namespace blv {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string encodeTypeAhead(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  if (bytes.size() > TYPE_AHEAD_LIMIT) bytes = bytes.substr(0, TYPE_AHEAD_LIMIT);
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // A char may be negative, and shifting it would index before DIGITS; as an unsigned byte 0x9b
    // gives 9 and then b.
    const auto byte = static_cast<unsigned char>(c);
    text.push_back(DIGITS[byte >> 4]);
    text.push_back(DIGITS[byte & 15]);
  }
  return text;
}

std::optional<std::string> decodeTypeAhead(std::string_view text) {
  if (text.size() % 2 != 0 || text.size() > TYPE_AHEAD_LIMIT * 2) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

void passTypeAhead(std::string_view bytes) {
  if (bytes.empty()) {
    ::unsetenv(TYPE_AHEAD_VARIABLE);
    return;
  }
  ::setenv(TYPE_AHEAD_VARIABLE, encodeTypeAhead(bytes).c_str(), 1);
}

std::string takeTypeAhead() {
  const char* text = std::getenv(TYPE_AHEAD_VARIABLE);
  if (text == nullptr) return "";
  // Decoded into a string of its own before the variable is removed, since text points into the
  // environment and may not outlive unsetenv.
  std::optional<std::string> bytes = decodeTypeAhead(text);
  ::unsetenv(TYPE_AHEAD_VARIABLE);
  return bytes ? *bytes : "";
}

}  // namespace blv
