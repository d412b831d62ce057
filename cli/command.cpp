/*
 * Resolves the data folder a command works in and builds the options that several commands share.
 * The option helpers run while the command line is being set up and bind caller-owned variables by
 * reference, so those must outlive the parse. CommandContext::folder reads folderOption, which
 * parsing fills in, so it belongs in a command's callback. Bad folders are raised as CliError,
 * while bad input files are refused by the parser itself.
 */
#include "cli/command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>

#include "cli/data_folder.h"

namespace blv {

std::filesystem::path CommandContext::folder(MissingFolder missing) const {
  const ChosenFolder chosen = chooseDataFolder(folderSources(
      folderOption.empty() ? std::nullopt : std::optional<std::string>(folderOption)));
  // The flag is set even when there is no notice, so only the first call can print one. It is
  // mutable because folder() is const.
  if (!told_) {
    told_ = true;
    if (std::string notice = folderNotice(chosen); !notice.empty()) note(notice);
  }
  struct stat st {};
  const bool named =
      chosen.source == FolderSource::OPTION || chosen.source == FolderSource::VARIABLE;
  const std::string what = chosen.source == FolderSource::OPTION     ? "-d "
                           : chosen.source == FolderSource::VARIABLE ? "BELVARO_DATA "
                                                                     : "";
  // A missing folder that was not named, or one the command may create, is returned as it is:
  // nothing is created here. The message prefix is built before this call, so nothing comes
  // between stat and the test of errno.
  if (::stat(chosen.path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode))
      throw CliError(EXIT_BAD_INPUT, what + chosen.path.string() + " is not a folder");
  } else if (named && errno == ENOENT && missing == MissingFolder::REFUSE) {
    // A mistyped name is an error, not a fresh empty folder.
    throw CliError(EXIT_BAD_INPUT, what + chosen.path.string() +
                                       ": no such folder (belvaro init or --sample starts one)");
  }
  return chosen.path;
}

CLI::Validator readableFile() {
  // CLI11 takes an empty string from a validator as acceptance and any other text as the reason
  // for refusal.
  return CLI::Validator(
      [](std::string& path) -> std::string {
        // Only looked at, not opened: a FIFO given as the file is read once,
        // by the command.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return path + ": " + systemReason(errno);
        if (S_ISDIR(st.st_mode)) return path + " is a folder";
        if (::access(path.c_str(), R_OK) != 0) return path + ": " + systemReason(errno);
        return {};
      },
      "");
}

CLI::Option* addInputFile(CLI::App& command, const std::string& name, std::string& file,
                          const std::string& what) {
  return command.add_option(name, file, what)->required()->check(readableFile())->type_name("FILE");
}

void addCsvReadingOptions(CLI::App& command, CsvReading& reading, bool dates) {
  command.add_flag("--decimal-comma", reading.decimalComma,
                   "Numbers have a decimal comma (found by itself in ; or tab separated files)");
  if (!dates) return;
  const std::map<std::string, DateOrder> orders = {{"dmy", DateOrder::DAY_FIRST},
                                                   {"mdy", DateOrder::MONTH_FIRST}};
  // The transformer turns the word into its DateOrder before it is stored, in either case, so DMY
  // works too. Without the option, reading.dates keeps the value the caller gave it.
  command
      .add_option("--date-format", reading.dates,
                  "Dates like 09.10.2025 are day-first (dmy) or month-first (mdy)")
      ->type_name("dmy|mdy")
      ->transform(CLI::CheckedTransformer(orders, CLI::ignore_case));
}

CLI::Option* addOutputOption(CLI::App& command, std::string& output, const std::string& what) {
  return command.add_option("-o,--output", output, what)->type_name("FILE");
}

}  // namespace blv
