// belvaro with no command: the main menu in the data folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace blv {

struct CommandContext;

// Adds --sample and, for a command line without a command, the start of
// the main menu in the data folder.
void setupLauncher(CLI::App& app, CommandContext& context);

// The three programs, as they are named in a data folder.
extern const char* const PROGRAM_NAMES[3];

// Creates the folder when missing and links the three programs into it from
// installFolder: a missing link is made, a link to one of our programs
// elsewhere is replaced; anything else of that name is left as it is and
// named in the returned warnings. Raises CliError on a failure.
std::vector<std::string> prepareDataFolder(const std::filesystem::path& folder,
                                           const std::filesystem::path& installFolder);

// Writes the sample market as the folder's MARKET.DAT when it has none;
// true when it did.
bool writeSampleWhenMissing(const std::filesystem::path& folder);

// Before the menu opens: removes the temporary files a killed writer left
// beside MARKET.DAT (under its lock, skipped while another program holds
// it), and says startHint on standard error when the file is missing or has
// fewer than the three market records.
void tidyMarket(const std::filesystem::path& folder);

// How to start a folder without its market records, in words.
std::string startHint(const std::filesystem::path& folder);

// The folder this program is installed in (that of /proc/self/exe).
std::filesystem::path installFolder();

// Makes the folder current and replaces this process by ./BLVMENU there.
// Returns only by raising CliError.
[[noreturn]] void startMenu(const std::filesystem::path& folder);

}  // namespace blv
