// belvaro undo: takes back the last journaled change of MARKET.DAT.
#pragma once

#include <filesystem>

namespace CLI {
class App;
}

namespace blv {

struct CommandContext;

// Adds `undo [--dry-run]`.
void setupUndo(CLI::App& app, CommandContext& context);

// Puts back the file as it was before the last change (a week, an import,
// a history) when MARKET.DAT is still exactly what that change left, all or
// nothing under the lock, and journals an undo row; with dryRun only says
// what it would do. Raises CliError (status 2) when it refuses: nothing to
// undo, the change already undone, MARKET.DAT changed since (by the editor
// or outside the system), the file before the change not kept.
int undoLastChange(const std::filesystem::path& folder, bool dryRun);

}  // namespace blv
