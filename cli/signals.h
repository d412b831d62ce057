// belvaro signals: this week's verdict for every stock, actions first.
#pragma once

#include <filesystem>
#include <string>

#include "rules/week_verdicts.h"

namespace CLI {
class App;
}

namespace blv {

struct CommandContext;

enum class SignalsFormat { TABLE, CSV, JSON };

// The week's verdicts as a terminal table (a heading line with the market
// condition and broad trend, then one aligned line per stock), as CSV or as
// JSON; stocks sorted by action, sell first.
std::string signalsText(const WeekVerdicts& week, SignalsFormat format);

// The verdicts of the folder's MARKET.DAT; raises CliError (status 1, the
// file and the error) when it cannot be read or its figures not analysed.
WeekVerdicts folderVerdicts(const std::filesystem::path& folder);

// The table's first line when the folder has a calendar: the week it
// shows ("Week ending 2026-12-25, run 2026-12-26 09:14"); and on standard
// error a warning when that week was run twice. Empty otherwise.
std::string folderWeekHeading(const std::filesystem::path& folder);

// Adds `signals [--csv | --json]`.
void setupSignals(CLI::App& app, CommandContext& context);

// The recommendation's texts joined by a blank.
std::string recommendationText(const Recommendation& recommendation);

}  // namespace blv
