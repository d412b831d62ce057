// Type-ahead across a hand-over: the keys a program read from the terminal
// but did not use reach the next program first, in order.
//
// The terminal's bytes are read in blocks, so at a hand-over some typed
// bytes may already be in this program rather than in the terminal. They
// travel in the environment variable TYPE_AHEAD_VARIABLE as hex text (two
// lowercase digits a byte, at most TYPE_AHEAD_LIMIT bytes); the next
// program's terminal keys take them at start, remove the variable and read
// them before anything still in the terminal. A value that is not such a
// text is ignored.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace blv {

constexpr const char* TYPE_AHEAD_VARIABLE = "BELVARO_TYPE_AHEAD";
constexpr std::size_t TYPE_AHEAD_LIMIT = 4096;

// The hex text of the first TYPE_AHEAD_LIMIT bytes (all of them when fewer).
std::string encodeTypeAhead(std::string_view bytes);
// The bytes of a hex text; nothing when it is malformed (odd length, a
// character that is no hex digit) or longer than TYPE_AHEAD_LIMIT bytes.
std::optional<std::string> decodeTypeAhead(std::string_view text);

// Sets the variable to the bytes for the next program, or removes it when
// there are none.
void passTypeAhead(std::string_view bytes);
// The bytes a program handed over and removes the variable; empty when
// there was none or it was malformed.
std::string takeTypeAhead();

}  // namespace blv
