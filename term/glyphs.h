// Glyphs: what the terminal is sent for a character cell, by the locale's
// character set and the terminal's line-drawing set.
//
// A glyph is a code point, written as UTF-8 when the locale is UTF-8 and
// otherwise always ASCII (32 to 126); or, marked by LINE_DRAWING, a byte of
// the terminal's line-drawing set, written between its enter and exit
// sequences. No glyph is ever a control character.
#pragma once

#include <cstdint>
#include <string>

#include "term/terminal_caps.h"

namespace blv {

constexpr char32_t LINE_DRAWING = 0x40000000;

// The glyph of a code page 437 character on this terminal.
char32_t cellGlyph(std::uint8_t code, const TerminalCaps& caps);
// The glyph of a braille pattern (U+2800 to U+28FF): the pattern itself in
// UTF-8, otherwise a mark for where its dots lie ("'" above, "." below,
// ":" both).
char32_t brailleGlyph(char32_t pattern, const TerminalCaps& caps);
// Appends the bytes of a glyph that is not LINE_DRAWING.
void appendGlyph(std::string& out, char32_t glyph);

}  // namespace blv
