// The launcher.
//
// The three programs find MARKET.DAT and each other in the current folder,
// so a data folder holds links to them. A link is ours to replace when its
// target has one of the three names (an older installation, a moved build);
// a file or a link to anything else is the user's and stays.
#include "cli/launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <system_error>

#include "cli/cli_error.h"
#include "cli/command.h"
#include "cli/data_access.h"
#include "core/runtime_error.h"
#include "data/file_writer.h"
#include "data/sample_market.h"

namespace blv {

namespace fs = std::filesystem;

// Makes a data folder ready for the main menu and then turns this process into that menu. When the
// command line has no command, the callback finds the folder, links the programs into it, writes
// the sample if asked, tidies the market file and starts the menu. The links must come before the
// start, which runs the menu through one of them, and nothing can follow a start that succeeds.
// Failures end the run as CliError, while entries left alone only give warnings. These names serve
// both to make links and to recognise old ones.
const char* const PROGRAM_NAMES[3] = {"BLVMENU", "BLVCHANG", "BLVANALY"};

namespace {

// Compares only the last part of the path, so a link whose old installation has been deleted still
// counts.
bool isOurProgramName(const fs::path& target) {
  for (const char* name : PROGRAM_NAMES)
    if (target.filename() == name) return true;
  return false;
}

[[noreturn]] void failWith(const std::string& what, const std::error_code& error) {
  throw CliError(EXIT_FAILED, what + ": " + error.message());
}

}  // namespace

std::vector<std::string> prepareDataFolder(const fs::path& folder, const fs::path& install) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) failWith("cannot create " + folder.string(), error);
  std::vector<std::string> warnings;
  // A failure part way leaves the links already made; a later run finds them equal to their
  // targets and passes over them.
  for (const char* name : PROGRAM_NAMES) {
    const fs::path target = install / name;
    const fs::path link = folder / name;
    if (!fs::exists(target, error))
      throw CliError(EXIT_FAILED, std::string(name) + " is not installed in " + install.string());
    // Looks at the link itself. Following it would report a dangling link as missing, and making a
    // new one over it would then fail.
    fs::file_status status = fs::symlink_status(link, error);
    if (status.type() == fs::file_type::not_found) {
      fs::create_symlink(target, link, error);
      if (error) failWith("cannot link " + link.string(), error);
      continue;
    }
    if (status.type() != fs::file_type::symlink) {
      warnings.push_back(link.string() + " is not a link to " + target.string() +
                         "; it is left as it is");
      continue;
    }
    fs::path points = fs::read_symlink(link, error);
    // Compares the path as stored, so a link reaching the same program by another spelling goes on
    // to be replaced.
    if (points == target) continue;
    if (!isOurProgramName(points)) {
      warnings.push_back(link.string() + " links to " + points.string() + "; it is left as it is");
      continue;
    }
    if (const WriteFailure failure = replaceLink(link, target); failure != 0)
      throw CliError(EXIT_FAILED,
                     "cannot replace " + link.string() + ": " + writeFailureText(failure));
  }
  return warnings;
}

bool writeSampleWhenMissing(const fs::path& folder) {
  std::error_code error;
  // A dangling symlink named MARKET.DAT also counts as present, so the sample is not written over
  // it.
  if (fs::exists(fs::symlink_status(marketPath(folder), error))) return false;
  replaceMarket(folder, sampleRecords());
  return true;
}

void tidyMarket(const fs::path& folder) {
  const fs::path path = marketPath(folder);
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) {
    note(startHint(folder));
    return;
  }
  MarketFile file(path);
  try {
    // Opening removes what a killed writer left beside the file.
    file.open();
    const std::int16_t count = file.recordCount();
    // Closed before the hint is given, so the file is not held when the menu starts.
    file.close();
    if (count < FIRST_STOCK_RECORD - 1) note(startHint(folder));
  } catch (const RuntimeError&) {
    // A file in use or damaged is BLVMENU's to report, as always.
  }
}

std::string startHint(const fs::path& folder) {
  return marketPath(folder).string() +
         " has no market records yet (1 the advance/decline line, 2 the Dow, 3 the S&P 500).\n"
         "  Start with: belvaro -d " +
         folder.string() +
         " init --advance-decline AD.csv --dow DOW.csv --sp500 SP.csv\n"
         "  (or init --sample for the sample market); the menu opens now as it is.";
}

fs::path installFolder() {
  std::error_code error;
  // The kernel gives the real path of the running program, so starting it through a symlink
  // elsewhere still finds the installation.
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) failWith("cannot find where belvaro is installed", error);
  return self.parent_path();
}

void startMenu(const fs::path& folder) {
  // Both the relative ./BLVMENU below and the menu's own search for MARKET.DAT depend on the
  // current folder.
  if (::chdir(folder.c_str()) != 0)
    throw CliError(EXIT_FAILED, "cannot enter " + folder.string() + ": " + std::strerror(errno));
  // execv takes pointers to writable characters, hence an array and not a literal; the null ends
  // the argument list.
  char name[] = "BLVMENU";
  char* const argv[] = {name, nullptr};
  ::execv("./BLVMENU", argv);
  // Reached only when execv failed. On success no destructor of this process runs, so files must
  // be closed before this call.
  throw CliError(EXIT_FAILED,
                 "cannot start " + (folder / "BLVMENU").string() + ": " + std::strerror(errno));
}

void setupLauncher(CLI::App& app, CommandContext& context) {
  // Parsing happens after this function returns, so the flag lives on the heap and the callbacks'
  // copies keep it alive. The app and context are held by reference and must outlast parsing.
  auto sample = std::make_shared<bool>(false);
  app.add_flag("--sample", *sample,
               "With no command: write the sample market into a folder without MARKET.DAT first");
  // Checked before any command runs.
  app.parse_complete_callback([&app, sample] {
    if (*sample && !app.get_subcommands().empty())
      throw CliError(EXIT_BAD_INPUT, "--sample goes with no command");
  });
  app.callback([&app, &context, sample] {
    // The app's own callback also runs when a command was given, and the menu must not start then.
    if (!app.get_subcommands().empty()) return;
    const fs::path folder = context.folder(*sample ? MissingFolder::CREATE : MissingFolder::REFUSE);
    for (const std::string& warning : prepareDataFolder(folder, installFolder())) warn(warning);
    // Done before tidyMarket, so that a folder just given the sample is not told it lacks market
    // records.
    if (*sample) writeSampleWhenMissing(folder);
    tidyMarket(folder);
    startMenu(folder);
  });
}

}  // namespace blv
