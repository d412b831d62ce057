// belvaro weeks: the folder's calendar, one row per slot, and the journal's
// recent changes in words.
#pragma once

#include <filesystem>
#include <string>

#include "cli/folder_calendar.h"

namespace CLI {
class App;
}

namespace blv {

struct CommandContext;

// Adds `weeks [--csv | --json]`.
void setupWeeks(CLI::App& app, CommandContext& context);

enum class WeeksFormat { TABLE, CSV, JSON };

// The calendar as a table (the week heading, one line per slot, then the
// recent changes and what the journal says of the file), as CSV
// (slot,week_ending,source) or as JSON ({"slots": [...], "changes": [...]}).
std::string weeksText(const FolderCalendar& calendar, WeeksFormat format);

}  // namespace blv
