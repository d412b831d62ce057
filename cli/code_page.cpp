// The code page table of the screen, with code 0 given a glyph of its own.
#include "cli/code_page.h"

#include <array>
#include <cstdio>
#include <map>

#include "screen/screen.h"

namespace blv {

namespace {

constexpr char32_t NULL_SYMBOL = 0x2400;

char32_t glyphOf(std::uint8_t code) {
  return code == 0 ? NULL_SYMBOL : cp437ToUnicode(code);
}

// The reverse table is built from glyphOf on the first call and kept, so both directions follow
// the same mapping and a change to glyphOf changes both. emplace keeps the lowest code if two ever
// shared a glyph.
const std::map<char32_t, std::uint8_t>& codesByGlyph() {
  static const auto table = [] {
    std::map<char32_t, std::uint8_t> t;
    for (int code = 0; code < 256; ++code)
      t.emplace(glyphOf(static_cast<std::uint8_t>(code)), static_cast<std::uint8_t>(code));
    return t;
  }();
  return table;
}

}  // namespace

std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  for (char byte : bytes) appendUtf8(out, glyphOf(static_cast<std::uint8_t>(byte)));
  return out;
}

// Conversion stops at the first sequence it refuses. The bytes converted before it stay in the
// result, so error has to be looked at before bytes is used.
Cp437Result utf8ToCp437(std::string_view text) {
  Cp437Result result;
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the sequence length: 0xE2 >> 4 is 14, so three bytes. A
    // continuation byte in lead position, such as 0x80, matches nothing and gets 0.
    int length = lead < 0x80         ? 1
                 : (lead >> 5) == 6  ? 2
                 : (lead >> 4) == 14 ? 3
                 : (lead >> 3) == 30 ? 4
                                     : 0;
    // Only the payload bits of the lead byte are kept, and each later byte adds six more: E2 82 AC
    // goes 0x2, 0x82, 0x20AC.
    char32_t cp = length == 1   ? lead
                  : length == 2 ? lead & 0x1F
                  : length == 3 ? lead & 0x0F
                                : lead & 0x07;
    // Checked before the loop so that a sequence cut off by the end of the text is never read past
    // it.
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next >> 6) != 2) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Overlong forms and surrogates are not UTF-8.
    static const char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (cp < SMALLEST[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
      valid = false;
    if (!valid) {
      result.error = "not UTF-8";
      return result;
    }
    auto found = codesByGlyph().find(cp);
    if (found == codesByGlyph().end()) {
      char what[64];
      std::snprintf(what, sizeof what, "U+%04X is not in code page 437", static_cast<unsigned>(cp));
      result.error = what;
      return result;
    }
    result.bytes.push_back(static_cast<char>(found->second));
    i += static_cast<std::size_t>(length);
  }
  return result;
}

std::string withoutTrailingBlanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

}  // namespace blv
