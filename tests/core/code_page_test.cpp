/*
 * Checks the conversions between code page 437 bytes, Unicode code points and UTF-8, and the
 * byte-wise decoder for UTF-8. Fixed cases sit at the edges of blocks and encoded lengths, while
 * the C library's iconv and a plain count of lead bytes serve as independent references. Whole
 * texts go through utf8ToCp437, which gives back bytes and an error text; single bytes go through
 * Utf8Decoder, which keeps an unfinished character between calls.
 */
#include "core/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace blv {
namespace {

// Starts from an empty string because appendUtf8 adds to what is there, so the result is the
// encoding of this one code point.
std::string utf8Of(char32_t codePoint) {
  std::string out;
  appendUtf8(out, codePoint);
  return out;
}

TEST(CodePage, GlyphsAtTheEdgesOfEachBlock) {
  struct Case {
    int code;
    char32_t glyph;  // as a text spells it
  };
  const Case cases[] = {
      {0, 0x2400},   {1, 0x263A},   {31, 0x25BC},  {32, 0x0020},  {65, 0x0041},  {126, 0x007E},
      {127, 0x2302}, {128, 0x00C7}, {155, 0x00A2}, {175, 0x00BB}, {176, 0x2591}, {178, 0x2593},
      {179, 0x2502}, {205, 0x2550}, {218, 0x250C}, {219, 0x2588}, {223, 0x2580}, {224, 0x03B1},
      {225, 0x00DF}, {254, 0x25A0}, {255, 0x00A0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const auto code = static_cast<std::uint8_t>(c.code);
    EXPECT_EQ(cp437ToUtf8(std::string(1, static_cast<char>(code))), utf8Of(c.glyph));
    EXPECT_EQ(cp437FromUnicode(c.glyph), c.code);
    // A cell shows every code by its glyph, but code 0 as a blank.
    const char32_t shown = c.code == 0 ? U' ' : c.glyph;
    // Code 0 is where the two directions part: a text spells it U+2400, and that sign reads back
    // as 0, but the cell lookups give a blank.
    EXPECT_EQ(cp437ToUnicode(code), shown);
    EXPECT_EQ(cp437Utf8(code), utf8Of(shown));
  }
}

// The upper half against the system's own converter: a second, independent
// table. Its lower half maps 1 to 31 and 127 to controls, which no cell
// shows, so only the printable ASCII codes are compared there.
TEST(CodePage, AgreesWithTheSystemConverter) {
  iconv_t converter = iconv_open("UTF-8", "IBM437");
  if (converter == reinterpret_cast<iconv_t>(-1))
    GTEST_SKIP() << "the C library has no IBM437 converter";
  for (int code = 32; code < 256; ++code) {
    if (code == 127) continue;
    SCOPED_TRACE(code);
    char in[1] = {static_cast<char>(code)};
    char out[8] = {};
    // iconv moves the pointers and lowers the counts it is given, so they are set anew for each
    // code. What it wrote is the buffer size less what is left: two bytes for code 128, with 6 of
    // 8 left.
    char* inPointer = in;
    char* outPointer = out;
    std::size_t inLeft = 1;
    std::size_t outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft),
              static_cast<std::size_t>(-1));
    EXPECT_EQ(cp437Utf8(static_cast<std::uint8_t>(code)), std::string(out, sizeof out - outLeft));
  }
  iconv_close(converter);
}

// Sends all 256 codes to UTF-8 and back in one string. If two codes shared a glyph, the way back
// could return only one of them and the strings would differ.
TEST(CodePage, EveryCodeHasAGlyphOfItsOwn) {
  std::string all;
  for (int code = 0; code < 256; ++code) all.push_back(static_cast<char>(code));
  Cp437Result back = utf8ToCp437(cp437ToUtf8(all));
  EXPECT_EQ(back.error, "");
  EXPECT_EQ(back.bytes, all);
}

TEST(CodePage, Utf8AtTheEdgesOfEachLength) {
  struct Case {
    char32_t codePoint;
    std::string bytes;
  };
  // The first and last code point of each encoded length, and the neighbours of the surrogate
  // range, 0xD7FF and 0xE000. The null needs the counted constructor, as a plain literal would end
  // before it.
  const Case cases[] = {
      {0x0000, std::string(1, '\0')}, {0x007F, "\x7f"},         {0x0080, "\xc2\x80"},
      {0x07FF, "\xdf\xbf"},           {0x0800, "\xe0\xa0\x80"}, {0xD7FF, "\xed\x9f\xbf"},
      {0xE000, "\xee\x80\x80"},       {0xFFFF, "\xef\xbf\xbf"}, {0x10000, "\xf0\x90\x80\x80"},
      {0x10FFFF, "\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.codePoint));
    const std::string& bytes = c.bytes;
    EXPECT_EQ(utf8Of(c.codePoint), bytes);
    EXPECT_EQ(utf8Length(bytes), 1u);
    Utf8Decoder decoder;
    // Every byte but the last must ask for more: U+0800 gives MORE twice and then CHARACTER. A
    // one-byte character skips the loop.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
      EXPECT_EQ(decoder.add(static_cast<std::uint8_t>(bytes[i])), Utf8Decoder::Step::MORE);
    EXPECT_EQ(decoder.add(static_cast<std::uint8_t>(bytes.back())), Utf8Decoder::Step::CHARACTER);
    EXPECT_EQ(decoder.codePoint(), c.codePoint);
    EXPECT_FALSE(decoder.pending());
  }
}

TEST(CodePage, TextsThatAreNotCodePage437) {
  struct Case {
    const char* what;
    std::string text;
    std::string bytes;
    std::string error;
  };
  // The overlong forms of three and four bytes would give U+00A2 and U+2550 if their bits were
  // merely joined, and both are in the table, so only a check of the length refuses them. The
  // literal for the character cut short by a letter is split because the A would otherwise be read
  // as a further hex digit.
  const Case cases[] = {
      {"plain", "ACME Tools", "ACME Tools", ""},
      {"accents and lines", "é═█ÿ", "\x82\xcd\xdb\x98", ""},
      {"the symbol for null", "A\xe2\x90\x80", std::string("A\0", 2), ""},
      {"a sign not in the table", "5 €", "", "U+20AC is not in code page 437"},
      {"beyond the first plane", "\xf0\x9f\x98\x80", "", "U+1F600 is not in code page 437"},
      {"a stray continuation byte", "A\x80", "", "not UTF-8"},
      {"cut short at the end", "A\xc3", "", "not UTF-8"},
      {"cut short by a letter",
       "\xe2\x95"
       "A",
       "", "not UTF-8"},
      {"overlong two bytes", "\xc1\xbf", "", "not UTF-8"},
      {"overlong three bytes for a glyph", "\xe0\x82\xa2", "", "not UTF-8"},
      {"overlong four bytes for a glyph", "\xf0\x82\x95\x90", "", "not UTF-8"},
      {"a surrogate", "\xed\xa0\x80", "", "not UTF-8"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "", "not UTF-8"},
      {"a lead byte of no form", "\xf8\x88\x80\x80\x80", "", "not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cp437Result result = utf8ToCp437(c.text);
    EXPECT_EQ(result.error, c.error);
    // With an error the bytes are only what came before it.
    if (c.error.empty()) {
      EXPECT_EQ(result.bytes, c.bytes);
    }
  }
}

// A byte that breaks a character drops it, and is then read afresh: the
// reader that gives it once more loses nothing that follows.
TEST(CodePage, ABrokenCharacterCostsOnlyItself) {
  using Step = Utf8Decoder::Step;
  Utf8Decoder decoder;
  EXPECT_EQ(decoder.add(0xE2), Step::MORE);
  EXPECT_TRUE(decoder.pending());
  // 0xE2 still waits for two continuation bytes, and 0xC3 is a lead byte. It is not kept by this
  // call, so the next line gives it again, and with 0xA9 it makes é.
  EXPECT_EQ(decoder.add(0xC3), Step::INVALID);
  EXPECT_FALSE(decoder.pending());
  EXPECT_EQ(decoder.add(0xC3), Step::MORE);
  EXPECT_EQ(decoder.add(0xA9), Step::CHARACTER);
  EXPECT_EQ(decoder.codePoint(), U'é');
  // A continuation byte with nothing pending is invalid by itself and leaves the decoder ready for
  // the next character.
  EXPECT_EQ(decoder.add(0xA9), Step::INVALID);
  EXPECT_EQ(decoder.add('x'), Step::CHARACTER);
  EXPECT_EQ(decoder.codePoint(), U'x');
  EXPECT_EQ(decoder.add(0xF0), Step::MORE);
  decoder.reset();
  EXPECT_EQ(decoder.add('y'), Step::CHARACTER);
  EXPECT_EQ(decoder.codePoint(), U'y');
}

TEST(CodePage, TrailingBlanksAndLengths) {
  EXPECT_EQ(withoutTrailingBlanks("ACME   "), "ACME");
  EXPECT_EQ(withoutTrailingBlanks("  A B "), "  A B");
  EXPECT_EQ(withoutTrailingBlanks("    "), "");
  EXPECT_EQ(withoutTrailingBlanks(std::string("A\0", 2)), std::string("A\0", 2));
  // Ten bytes, of lengths 1, 2, 3 and 4, count as four characters.
  EXPECT_EQ(utf8Length("Aé═\xf0\x9f\x98\x80"), 4u);
  EXPECT_EQ(utf8Length(""), 0u);
  // Every byte but a continuation byte counts, whatever stands around it and
  // wherever the text starts and ends against eight-byte words.
  std::mt19937 random(5);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 40, '\0');
    for (char& c : text) c = static_cast<char>(random() % 256);
    const std::size_t offset = random() % 8;
    // The offset shifts where the counted part begins in memory. It is held to the text's size
    // because substr throws when the start lies past the end.
    const std::string_view part = std::string_view(text).substr(std::min(offset, text.size()));
    std::size_t starts = 0;
    for (char c : part) starts += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    ASSERT_EQ(utf8Length(part), starts) << round;
  }
}

}  // namespace
}  // namespace blv
