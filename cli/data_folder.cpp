#include "cli/data_folder.h"

#include <cstdlib>
#include <system_error>

#include "cli/cli_error.h"

namespace blv {

namespace fs = std::filesystem;

fs::path dataFolder(const FolderSources& s) {
  if (s.option && !s.option->empty()) return *s.option;
  if (s.belvaroData && !s.belvaroData->empty()) return *s.belvaroData;
  std::error_code error;
  if (fs::exists(s.currentFolder / "MARKET.DAT", error)) return s.currentFolder;
  if (s.xdgDataHome && fs::path(*s.xdgDataHome).is_absolute())
    return fs::path(*s.xdgDataHome) / "belvaro";
  if (s.home && !s.home->empty()) return fs::path(*s.home) / ".local" / "share" / "belvaro";
  throw CliError(EXIT_FAILED, "no data folder: give -d DIR, or set BELVARO_DATA or HOME");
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
