// `belvaro report`: this week on one HTML page, with a chart of every stock.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "rules/week_verdicts.h"

namespace CLI {
class App;
}

namespace blv {

struct CommandContext;

// A text of the PC character set as HTML: trailing blanks dropped, each
// character its code page 437 glyph, the characters HTML gives a meaning
// escaped.
std::string htmlText(std::string_view pcText);

// The whole page for a week's verdicts: one self-contained HTML5 document
// (inline style sheet and SVG, nothing loaded from elsewhere). madeOn is the
// date shown as the day the report was made (YYYY-MM-DD).
std::string reportHtml(const WeekVerdicts& week, std::string_view madeOn);

// Writes the report of the folder's MARKET.DAT, made today, to `output`:
// "-" is standard output, an empty text report.html in the folder. Raises
// CliError (status 1) when MARKET.DAT cannot be read or analysed or the page
// cannot be written.
void writeReport(const std::filesystem::path& folder, const std::string& output);

// Adds `report [-o FILE]`.
void setupReport(CLI::App& app, CommandContext& context);

}  // namespace blv
