// Texts of MARKET.DAT (bytes of code page 437) as UTF-8 and back.
//
// Each code is its glyph, as the screen shows it, except code 0: the screen
// shows it as a blank, which would read back as code 32, so here it is
// U+2400 (the symbol for null). Every code has a glyph of its own, and the
// two directions are inverses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace blv {

// The UTF-8 text of code page 437 bytes.
std::string cp437ToUtf8(std::string_view bytes);

// What is wrong with a UTF-8 text as code page 437, or nothing.
struct Cp437Result {
  std::string bytes;  // the text in code page 437 when error is empty
  std::string error;  // e.g. "U+20AC is not in code page 437"
};

// The code page 437 bytes of a UTF-8 text.
Cp437Result utf8ToCp437(std::string_view text);

// The text without its trailing blanks (code 32).
std::string withoutTrailingBlanks(std::string_view text);

}  // namespace blv
