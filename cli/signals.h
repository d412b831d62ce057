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

// Writes the week's signals of the folder's MARKET.DAT to standard output:
// a terminal table (the line of the week shown when the folder has a
// calendar, a heading line with the market condition and broad trend, then
// one aligned line per stock), CSV or JSON; stocks sorted by action, sell
// first, record order within. The file is read in one pass and let go
// before the first line is written. Raises CliError (status 1, the file and
// the error) when it cannot be read or its figures not analysed, before
// anything is written.
void writeFolderSignals(const std::filesystem::path& folder, SignalsFormat format);

// The verdicts of the folder's MARKET.DAT; raises CliError (status 1, the
// file and the error) when it cannot be read or its figures not analysed.
WeekVerdicts folderVerdicts(const std::filesystem::path& folder);

// Adds `signals [--csv | --json]`.
void setupSignals(CLI::App& app, CommandContext& context);

// The recommendation's texts joined by a blank.
std::string recommendationText(const Recommendation& recommendation);

}  // namespace blv
