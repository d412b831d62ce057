// `belvaro report`: this week on one HTML page, with a chart of every stock.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "cli/folder_calendar.h"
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
// date shown as the day the report was made (YYYY-MM-DD); the calendar names
// the week shown and dates the charts' weeks.
std::string reportHtml(const WeekVerdicts& week, std::string_view madeOn,
                       const FolderCalendar& calendar = {});

// Writes the report of the folder's MARKET.DAT, made today, to `output` as
// it is formed: "-" is standard output, an empty text report.html in the
// folder. Raises CliError (status 1) when MARKET.DAT cannot be read or
// analysed, before anything is written, or when the page cannot be written
// (a file then left as it was). Warns on standard error when the week shown
// was run twice.
void writeReport(const std::filesystem::path& folder, const std::string& output);

// Adds `report [-o FILE]`.
void setupReport(CLI::App& app, CommandContext& context);

}  // namespace blv
