// The table holds each code's glyph as a text spells it (code 0 the symbol
// for null); a cell differs only in showing code 0 as a blank. The reverse
// table is the same pairs sorted by code point: no two codes share a glyph.
#include "core/code_page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace blv {

namespace {

// Glyphs of code page 437, codes 0 to 255.
constexpr char32_t GLYPHS[256] = {
    0x2400, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0};

static_assert(GLYPHS[0] == NULL_SYMBOL);

constexpr char32_t BLANK = 0x0020;

}  // namespace

char32_t cp437ToUnicode(std::uint8_t code) {
  return code == 0 ? BLANK : GLYPHS[code];
}

std::string_view cp437Utf8(std::uint8_t code) {
  // Built once: the glyphs are printed for every character of a transcript.
  static const auto table = [] {
    std::array<std::string, 256> t;
    for (int c = 0; c < 256; ++c)
      appendUtf8(t[static_cast<std::size_t>(c)], cp437ToUnicode(static_cast<std::uint8_t>(c)));
    return t;
  }();
  return table[code];
}

int cp437FromUnicode(char32_t codePoint) {
  static const auto table = [] {
    std::array<std::pair<char32_t, int>, 256> t{};
    for (int code = 0; code < 256; ++code) t[static_cast<std::size_t>(code)] = {GLYPHS[code], code};
    std::sort(t.begin(), t.end());
    return t;
  }();
  auto search = [](char32_t cp) {
    auto it = std::lower_bound(table.begin(), table.end(), std::pair<char32_t, int>{cp, 0});
    return it != table.end() && it->first == cp ? it->second : -1;
  };
  // The ASCII code points, most of any name, looked up once each.
  static const auto ascii = [&] {
    std::array<std::int16_t, 128> t{};
    for (char32_t cp = 0; cp < 128; ++cp) t[cp] = static_cast<std::int16_t>(search(cp));
    return t;
  }();
  return codePoint < ascii.size() ? ascii[codePoint] : search(codePoint);
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t utf8Length(std::string_view text) {
  // Every byte but a continuation byte (10xxxxxx) starts a character; eight
  // bytes are looked at in one word, their continuation bytes counted by
  // the bits that are 1 in bit 7 and 0 in bit 6.
  constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
  std::size_t continuations = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    continuations += static_cast<std::size_t>(std::popcount(word & ~(word << 1) & HIGH));
  }
  for (; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++continuations;
  return text.size() - continuations;
}

Utf8Decoder::Step Utf8Decoder::add(std::uint8_t byte) {
  if (remaining_ > 0) {
    if (byte < lowest_ || byte > highest_) {
      remaining_ = 0;
      return Step::INVALID;
    }
    codePoint_ = (codePoint_ << 6) | static_cast<char32_t>(byte & 0x3F);
    lowest_ = 0x80;
    highest_ = 0xBF;
    return --remaining_ == 0 ? Step::CHARACTER : Step::MORE;
  }
  lowest_ = 0x80;
  highest_ = 0xBF;
  if (byte < 0x80) {
    codePoint_ = byte;
    return Step::CHARACTER;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    remaining_ = 1;
    codePoint_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    remaining_ = 2;
    codePoint_ = byte & 0x0F;
    if (byte == 0xE0) lowest_ = 0xA0;   // below: a shorter form exists
    if (byte == 0xED) highest_ = 0x9F;  // above: the surrogates
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    remaining_ = 3;
    codePoint_ = byte & 0x07;
    if (byte == 0xF0) lowest_ = 0x90;   // below: a shorter form exists
    if (byte == 0xF4) highest_ = 0x8F;  // above: beyond U+10FFFF
  } else {
    // A continuation byte, or a lead byte of forms that are never the
    // shortest (C0, C1) or reach beyond U+10FFFF (F5 to FF).
    return Step::INVALID;
  }
  return Step::MORE;
}

void appendCp437AsUtf8(std::string& out, std::string_view bytes) {
  // Each code's UTF-8 bytes formed once: a name is then a few copies.
  struct Encoded {
    std::array<char, 4> bytes{};
    std::uint8_t size = 0;
  };
  static const auto encodings = [] {
    std::array<Encoded, 256> table{};
    std::string one;
    for (std::size_t code = 0; code < table.size(); ++code) {
      one.clear();
      appendUtf8(one, GLYPHS[code]);
      table[code].size = static_cast<std::uint8_t>(one.copy(table[code].bytes.data(), 4));
    }
    return table;
  }();
  for (char byte : bytes) {
    const Encoded& e = encodings[static_cast<std::uint8_t>(byte)];
    out.append(e.bytes.data(), e.size);
  }
}

std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  appendCp437AsUtf8(out, bytes);
  return out;
}

Cp437Result utf8ToCp437(std::string_view text) {
  Cp437Result result;
  Utf8Decoder decoder;
  for (char c : text) {
    const Utf8Decoder::Step step = decoder.add(static_cast<std::uint8_t>(c));
    if (step == Utf8Decoder::Step::MORE) continue;
    if (step == Utf8Decoder::Step::INVALID) {
      result.error = "not UTF-8";
      return result;
    }
    const int code = cp437FromUnicode(decoder.codePoint());
    if (code < 0) {
      char what[64];
      std::snprintf(what, sizeof what, "U+%04X is not in code page 437",
                    static_cast<unsigned>(decoder.codePoint()));
      result.error = what;
      return result;
    }
    result.bytes.push_back(static_cast<char>(code));
  }
  if (decoder.pending()) result.error = "not UTF-8";
  return result;
}

std::string withoutTrailingBlanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

}  // namespace blv
