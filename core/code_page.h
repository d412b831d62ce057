// Code page 437 and Unicode: the one table of the 256 glyphs, the one UTF-8
// encoder and decoder, and the texts of MARKET.DAT as UTF-8 and back.
//
// Every code has a glyph of its own: codes 1 to 31 and 127 are their display
// glyphs (smileys, arrows, house), never controls, and code 0 is U+2400 (the
// symbol for null). Only where a cell is shown (the screen, the terminal, a
// transcript, a report) does code 0 show as a blank, as the PC shows it; a
// text meant to be read back (export, import) keeps U+2400, so that
// utf8ToCp437(cp437ToUtf8(b)) is b for any bytes b.
//
// UTF-8 here is what the standard allows: the shortest form of each code
// point up to U+10FFFF, no surrogates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace blv {

// The glyph of code 0 in a text: the symbol for null.
constexpr char32_t NULL_SYMBOL = 0x2400;

// The code point a cell of a code page 437 character shows (code 0 a blank).
char32_t cp437ToUnicode(std::uint8_t code);
// The UTF-8 form of the glyph a cell of a code page 437 character shows.
std::string_view cp437Utf8(std::uint8_t code);
// The code (0 to 255) whose glyph a code point is, U+2400 for code 0; -1 when
// code page 437 has none.
int cp437FromUnicode(char32_t codePoint);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t codePoint);
// The number of characters of a UTF-8 text.
std::size_t utf8Length(std::string_view text);

// Reads UTF-8 one byte at a time, so that a character may arrive in pieces.
class Utf8Decoder {
 public:
  enum class Step {
    CHARACTER,  // the byte completes a character: codePoint() is it
    MORE,       // the byte begins or continues a character still under way
    INVALID,    // the byte cannot begin, or continue, a character here
  };

  // Takes the next byte. After INVALID nothing is under way: a character
  // that was is dropped and the byte is not part of it, so a reader that
  // goes on gives the byte once more, as the start of what follows (a byte
  // that is INVALID with nothing under way can only be dropped).
  Step add(std::uint8_t byte);
  // The code point of the character the last CHARACTER completed.
  char32_t codePoint() const { return codePoint_; }
  // A character is under way (its last byte is still to come).
  bool pending() const { return remaining_ > 0; }
  // Drops the character under way, if any.
  void reset() { remaining_ = 0; }

 private:
  int remaining_ = 0;
  char32_t codePoint_ = 0;
  // The range of the next continuation byte: narrower than 80-BF right after
  // a lead byte whose shortest forms, surrogates or limit demand it.
  std::uint8_t lowest_ = 0x80;
  std::uint8_t highest_ = 0xBF;
};

// The UTF-8 text of code page 437 bytes, code 0 as U+2400.
std::string cp437ToUtf8(std::string_view bytes);
// Appends cp437ToUtf8(bytes) to out.
void appendCp437AsUtf8(std::string& out, std::string_view bytes);

// A UTF-8 text as code page 437, or what is wrong with it.
struct Cp437Result {
  std::string bytes;  // the text in code page 437 when error is empty
  std::string error;  // "not UTF-8" or e.g. "U+20AC is not in code page 437"
};
// The code page 437 bytes of a UTF-8 text (U+2400 for code 0).
Cp437Result utf8ToCp437(std::string_view text);

// The text without its trailing blanks (code 32).
std::string withoutTrailingBlanks(std::string_view text);

}  // namespace blv
