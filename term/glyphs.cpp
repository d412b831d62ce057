/*
 * Turns a code page 437 byte or a braille pattern into the glyph the terminal is sent. UTF-8
 * locales get the Unicode code point; otherwise cellGlyph picks from ASCII tables or the
 * line-drawing set, and brailleGlyph keeps only which half of the cell has dots. No state is kept
 * between calls.
 */
#include "term/glyphs.h"

#include <string_view>

#include "core/code_page.h"

namespace blv {

namespace {

// ASCII forms of codes 0 to 31, of 127 and of 128 to 255 (the box-drawing
// codes 179 to 218 get "+", "-" and "|").
constexpr std::string_view ASCII_LOW = " ooo*+*.oOo??dd*><|!PS-|^v><L-^v";
constexpr char ASCII_127 = '^';
constexpr std::string_view ASCII_HIGH =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--42!<>"  // 128-175
    "###"                                               // 176-178
    "|++++++|+++++++++-++++++++-+++++++++++++"          // 179-218
    "#####"                                             // 219-223
    "aBGpSsmtFTOd8fen=+><()/=o..Vn2# ";                 // 224-255

// The VT100 line-drawing character of the box-drawing codes 179 to 218.
constexpr std::string_view LINE_DRAWING_CODES = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";

// cellGlyph indexes these tables without a bounds check, so their lengths must match the code
// ranges exactly.
static_assert(ASCII_LOW.size() == 32);
static_assert(ASCII_HIGH.size() == 128);
static_assert(LINE_DRAWING_CODES.size() == 40);

}  // namespace

char32_t cellGlyph(std::uint8_t code, const TerminalCaps& caps) {
  if (caps.utf8) return cp437ToUnicode(code);
  if (code >= 32 && code < 127) return code;
  if (code < 32) return static_cast<unsigned char>(ASCII_LOW[code]);
  if (code == 127) return static_cast<unsigned char>(ASCII_127);
  // Code 196 is index 17, 'q': the marked line-drawing byte where the terminal has that set, '-'
  // otherwise. Corners and junctions all become '+'.
  if (code >= 179 && code <= 218) {
    const char vt100 = LINE_DRAWING_CODES[code - 179];
    if (caps.lineDrawing) return LINE_DRAWING | static_cast<unsigned char>(vt100);
    return vt100 == 'x' ? U'|' : vt100 == 'q' ? U'-' : U'+';
  }
  return static_cast<unsigned char>(ASCII_HIGH[code - 128]);
}

char32_t brailleGlyph(char32_t pattern, const TerminalCaps& caps) {
  if (caps.utf8) return pattern;
  // Pattern 0x2841 leaves 0x41: dot 1 is upper and dot 7 lower, so the mark is ':'.
  const unsigned dots = pattern - 0x2800;
  const bool upper = (dots & 0x1B) != 0;  // dots 1, 2, 4, 5
  const bool lower = (dots & 0xE4) != 0;  // dots 3, 6, 7, 8
  return upper && lower ? U':' : upper ? U'\'' : lower ? U'.' : U' ';
}

void appendGlyph(std::string& out, char32_t glyph) {
  appendUtf8(out, glyph);
}

}  // namespace blv
