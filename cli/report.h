// `belvaro report`: this week on one HTML page, with a chart of every stock.
#pragma once

#include <string>
#include <string_view>

#include "analysis/week_verdicts.h"

namespace blv {

// A text of the PC character set as HTML: trailing blanks dropped, each
// character its code page 437 glyph, the characters HTML gives a meaning
// escaped.
std::string htmlText(std::string_view pcText);

// The whole page for a week's verdicts: one self-contained HTML5 document
// (inline style sheet and SVG, nothing loaded from elsewhere). madeOn is the
// date shown as the day the report was made (YYYY-MM-DD).
std::string reportHtml(const WeekVerdicts& week, std::string_view madeOn);

}  // namespace blv
