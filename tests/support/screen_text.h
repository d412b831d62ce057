// The Screen as the tests read it: rows of text, trailing blanks cut.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"

namespace blv {

using Rows = std::vector<std::string>;

// text without its trailing blanks.
std::string trimmed(std::string_view text);
// Row r's character codes as bytes, all columns.
std::string rowText(const Screen& screen, int r);
// Row r shown as UTF-8 (code page 437 glyphs), all columns.
std::string rowUtf8(const Screen& screen, int r);
// Row r in the PC character set, trailing blanks cut.
std::string rowOf(const Screen& screen, int r);
// Row r as UTF-8 (line drawing as box characters), trailing blanks cut.
std::string utf8RowOf(const Screen& screen, int r);
// Every row as UTF-8, trailing blanks cut.
Rows utf8Rows(const Screen& screen);
// Every row in the PC character set, trailing blanks cut, one per line.
std::string screenText(const Screen& screen);

}  // namespace blv
