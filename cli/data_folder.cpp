/*
 * Finding the sources is kept apart from choosing among them. folderSources copies the option, the
 * environment and the current folder into one FolderSources. chooseDataFolder then takes the first
 * source that applies, looking at the disk only for MARKET.DAT, and tags the path with its origin.
 * folderNotice words its message from that tag alone, so the tag must stay true to the path.
 */
#include "cli/data_folder.h"

#include <cstdlib>
#include <system_error>

#include "cli/cli_error.h"

namespace blv {

namespace fs = std::filesystem;

ChosenFolder chooseDataFolder(const FolderSources& s) {
  if (s.option && !s.option->empty()) return {*s.option, FolderSource::OPTION};
  if (s.belvaroData && !s.belvaroData->empty()) return {*s.belvaroData, FolderSource::VARIABLE};
  std::error_code error;
  // With an error code exists answers false rather than throwing, so a failed look moves on to the
  // defaults.
  if (fs::exists(s.currentFolder / "MARKET.DAT", error))
    return {s.currentFolder, FolderSource::CURRENT};
  // An empty path is not absolute, so this one test passes over an empty variable too.
  if (s.xdgDataHome && fs::path(*s.xdgDataHome).is_absolute())
    return {fs::path(*s.xdgDataHome) / "belvaro", FolderSource::DEFAULT};
  if (s.home && !s.home->empty())
    return {fs::path(*s.home) / ".local" / "share" / "belvaro", FolderSource::DEFAULT};
  throw CliError(EXIT_FAILED, "no data folder: give -d DIR, or set BELVARO_DATA or HOME");
}

fs::path dataFolder(const FolderSources& s) {
  return chooseDataFolder(s).path;
}

std::string folderNotice(const ChosenFolder& folder) {
  switch (folder.source) {
    case FolderSource::OPTION:
    case FolderSource::VARIABLE:
      return {};
    case FolderSource::CURRENT:
      return "data folder " + folder.path.string() + " (the current folder holds MARKET.DAT)";
    case FolderSource::DEFAULT:
      break;
  }
  return "data folder " + folder.path.string() +
         " (the default; -d DIR or BELVARO_DATA names another)";
}

FolderSources folderSources(const std::optional<std::string>& option) {
  auto variable = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
  std::error_code error;
  return {option, variable("BELVARO_DATA"), variable("XDG_DATA_HOME"), variable("HOME"),
          fs::current_path(error)};
}

}  // namespace blv
