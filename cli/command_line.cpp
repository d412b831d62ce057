#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/backtest.h"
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

namespace blv {
namespace {

struct Command {
  std::string_view name;
  void (*setup)(CLI::App&, CommandContext&);
};

// In the order `belvaro --help` lists them.
constexpr std::array<Command, 10> COMMANDS{{
    {"init", setupInit},
    {"export", setupExport},
    {"import", setupImport},
    {"history", setupHistory},
    {"signals", setupSignals},
    {"report", setupReport},
    {"week", setupWeek},
    {"backtest", setupBacktest},
    {"weeks", setupWeeks},
    {"undo", setupUndo},
}};

std::optional<std::size_t> commandNamed(std::string_view word) {
  for (std::size_t i = 0; i < COMMANDS.size(); ++i)
    if (COMMANDS[i].name == word) return i;
  return std::nullopt;
}

// The commands the words can name, as in CommandSet::NAMED: the first word
// that is not one of belvaro's own options (-d DIR, --version, --sample)
// when it is a command and no later word is. Any other option before it
// (--help lists every command), a word that is no command (its hint names
// the nearest), a second command word (CLI11 refuses it) or a value of -d
// that begins with '-' has every command read.
struct Asked {
  bool all = true;
  std::optional<std::size_t> command;
};

Asked askedOf(int argc, const char* const* argv) {
  Asked asked;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "-d" || word == "--data") {
      if (i + 1 >= argc || std::string_view(argv[i + 1]).starts_with('-')) return asked;
      ++i;
    } else if (word.starts_with("--data=") || (word.starts_with("-d") && word.size() > 2)) {
      continue;
    } else if (word == "--version" || word == "--sample") {
      continue;
    } else if (word.starts_with('-')) {
      return asked;
    } else {
      asked.command = commandNamed(word);
      if (!asked.command) return asked;
      break;
    }
  }
  for (++i; i < argc; ++i)
    if (commandNamed(argv[i])) return Asked{};
  asked.all = false;
  return asked;
}

}  // namespace

int runCommandLine(int argc, const char* const* argv, CommandSet set, std::ostream& out,
                   std::ostream& err) {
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
  const Asked asked = set == CommandSet::ALL ? Asked{} : askedOf(argc, argv);
  if (asked.all) {
    for (const Command& command : COMMANDS) command.setup(app, context);
  } else if (asked.command) {
    COMMANDS[*asked.command].setup(app, context);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error, out, err);
    std::vector<std::string> names;
    for (const Command& command : COMMANDS) names.emplace_back(command.name);
    // A word where a command goes: named as no command, with the nearest.
    const std::vector<std::string> extra = app.remaining();
    const std::string hint = extra.empty() || !app.get_subcommands().empty()
                                 ? std::string()
                                 : commandHint(extra.front(), names);
    if (hint.empty())
      err << "belvaro: " << error.what() << "\nRun with --help for more information.\n";
    else
      err << "belvaro: '" << extra.front() << "' is not a command. " << hint << "\n";
    return EXIT_BAD_INPUT;
  }
  return context.status;
}

}  // namespace blv
