// belvaro: the command line of the data folder. Each command is set up by
// its own file; this one wires them into one command line, ignores the
// signals a write failure would end belvaro with, and turns what ends a
// command into its message and exit status (cli_error.h has the table).
#include <malloc.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <exception>
#include <iostream>
#include <string>

#include "cli/backtest.h"
#include "cli/cli_error.h"
#include "cli/command.h"
#include "cli/command_hint.h"
#include "cli/export.h"
#include "cli/history.h"
#include "cli/import.h"
#include "cli/init.h"
#include "cli/launcher.h"
#include "cli/report.h"
#include "cli/signals.h"
#include "cli/undo.h"
#include "cli/week.h"
#include "cli/weeks.h"
#include "core/temporary_files.h"

namespace blv {
namespace {

int run(int argc, char** argv) {
  CommandContext context;
  CLI::App app{"belvaro: the data folder of BELVARO, its spreadsheets and scripts", "belvaro"};
  app.set_version_flag("--version", std::string("belvaro ") + BELVARO_VERSION);
  // Options the commands do not know (-d after the command) go to belvaro's own.
  app.fallthrough();
  app.add_option("-d,--data", context.folderOption,
                 "The data folder (else $BELVARO_DATA, the current folder when it holds "
                 "MARKET.DAT, or ~/.local/share/belvaro)")
      ->type_name("DIR");
  app.require_subcommand(0, 1);
  app.footer(
      "With no command, belvaro starts the main menu in the data folder.\n"
      "Exit status: 0 done (a later problem is a warning), 1 failure, 2 bad input,\n"
      "3 MARKET.DAT in use; 1, 2 and 3 leave the data folder unchanged.\n");

  setupLauncher(app, context);
  setupInit(app, context);
  setupExport(app, context);
  setupImport(app, context);
  setupHistory(app, context);
  setupSignals(app, context);
  setupReport(app, context);
  setupWeek(app, context);
  setupBacktest(app, context);
  setupWeeks(app, context);
  setupUndo(app, context);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    // A word where a command goes: named as no command, with the nearest.
    const std::vector<std::string> extra = app.remaining();
    const std::string hint = extra.empty() || !app.get_subcommands().empty()
                                 ? std::string()
                                 : commandHint(extra.front(), names);
    if (hint.empty())
      std::cerr << "belvaro: " << error.what() << "\nRun with --help for more information.\n";
    else
      std::cerr << "belvaro: '" << extra.front() << "' is not a command. " << hint << "\n";
    return EXIT_BAD_INPUT;
  }
  return context.status;
}

}  // namespace
}  // namespace blv

int main(int argc, char** argv) {
  // As the programs do: a closed pipe or a file-size limit is a failed
  // write with its reason, never a silent end.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Ctrl-C or a hang-up during an import or a report takes its temporary
  // file with it.
  blv::removeTemporaryFilesAtSignals();
  // One heap kept to the end: a whole-market command forms tables of
  // megabytes, frees them and forms the next (the week reads the market
  // before and after its run), and fresh pages faulted in from the system
  // cost more than the work done on them. Large blocks come from the heap
  // too, and what is freed stays there for the next.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  try {
    return blv::run(argc, argv);
  } catch (const blv::CliError& error) {
    std::cerr << "belvaro: " << error.what() << "\n";
    return error.status();
  } catch (const std::exception& error) {
    std::cerr << "belvaro: " << error.what() << "\n";
    return blv::EXIT_FAILED;
  }
}
