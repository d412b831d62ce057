// The pieces every page of belvaro is made of: the document around it, the
// style sheet they share, escaping and SVG coordinates. A page is one
// self-contained HTML5 document: its style sheet and its charts are inline,
// it has no script and loads nothing.
#pragma once

#include <string>
#include <string_view>

namespace blv {

// The rules of the style sheet every page has: the body, the headings, the
// tables and their numeric cells, and text of the PC character set (.pc).
extern const std::string_view PAGE_STYLE;

// The document up to and including <body>: the title (already HTML) and the
// style sheet, which is styleBefore, PAGE_STYLE and styleAfter in turn.
std::string pageStart(std::string_view titleHtml, std::string_view styleBefore,
                      std::string_view styleAfter);

// What closes the document.
inline constexpr std::string_view PAGE_END = "</body>\n</html>\n";

// Text the program made itself, or UTF-8 text of the user's, with the
// characters HTML gives a meaning escaped.
void appendEscaped(std::string& out, std::string_view text);
std::string escaped(std::string_view text);

// An SVG coordinate rounded to hundredths, its decimals shown only when not
// whole ("12", "12.5", "-0.25").
std::string coordinate(double value);
void appendCoordinate(std::string& out, double value);

}  // namespace blv
