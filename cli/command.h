// What every command of belvaro shares: the data folder, the status it ends
// with, and the validators of its options.
//
// Each command lives in its own file with one setup function that adds the
// command, its options (typed and validated, into an options struct of its
// own) and a callback that does the work; command_line.cpp calls the setup
// functions. The callback runs once the whole command line is read, so -d
// DIR counts before or after the command.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>

#include "cli/cli_error.h"
#include "cli/csv_reader.h"

namespace blv {

// What a command may do with a data folder that is not there.
enum class MissingFolder { REFUSE, CREATE };

struct CommandContext {
  std::string folderOption;  // -d DIR; empty when not given
  int status = EXIT_DONE;    // set by the command that ran
  // The data folder: -d DIR, else $BELVARO_DATA, the current folder when it
  // holds MARKET.DAT, or the XDG data folder. A folder that was not named
  // is said on standard error, once. A named folder must exist (CliError
  // status 2) unless `missing` lets the command create it; one that is not
  // a folder is always refused.
  std::filesystem::path folder(MissingFolder missing = MissingFolder::REFUSE) const;

 private:
  mutable bool told_ = false;
};

// A FILE argument that must be there to be read: refused at parse time with
// the reason ("No such file or directory", "a folder").
CLI::Validator readableFile();

// Adds the positional argument `name`, a file to be read (readableFile).
CLI::Option* addInputFile(CLI::App& command, const std::string& name, std::string& file,
                          const std::string& what);

// Adds --decimal-comma and, when the file has dates, --date-format dmy|mdy:
// how a broker's CSV is read (CsvReading).
void addCsvReadingOptions(CLI::App& command, CsvReading& reading, bool dates);

// Adds the option -o/--output FILE with `what` as its description.
CLI::Option* addOutputOption(CLI::App& command, std::string& output, const std::string& what);

}  // namespace blv
