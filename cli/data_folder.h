// Which folder belvaro works in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace blv {

// Where the data folder may come from, as found in the command line and the
// environment (an unset variable is nullopt).
struct FolderSources {
  std::optional<std::string> option;       // -d DIR
  std::optional<std::string> belvaroData;  // $BELVARO_DATA
  std::optional<std::string> xdgDataHome;  // $XDG_DATA_HOME
  std::optional<std::string> home;         // $HOME
  std::filesystem::path currentFolder;
};

// Where the folder chosen came from.
enum class FolderSource { OPTION, VARIABLE, CURRENT, DEFAULT };

struct ChosenFolder {
  std::filesystem::path path;
  FolderSource source = FolderSource::OPTION;
};

// -d DIR, else $BELVARO_DATA, else the current folder when it holds
// MARKET.DAT, else $XDG_DATA_HOME/belvaro (~/.local/share/belvaro when that is
// unset, empty or not absolute). Raises CliError when none applies.
ChosenFolder chooseDataFolder(const FolderSources& sources);
std::filesystem::path dataFolder(const FolderSources& sources);

// What a command says on standard error about a folder it was not named
// (the current folder, the default one); empty for one named by -d or
// $BELVARO_DATA.
std::string folderNotice(const ChosenFolder& folder);

// The sources of this process.
FolderSources folderSources(const std::optional<std::string>& option);

}  // namespace blv
