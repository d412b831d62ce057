// belvaro: the command line of the data folder. Each command's work is in
// its own module; this file reads the command line and maps failures to
// the exit statuses.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "cli/cli_error.h"
#include "cli/csv_reader.h"
#include "cli/data_access.h"
#include "cli/data_folder.h"
#include "cli/export.h"
#include "cli/history.h"
#include "cli/import.h"
#include "cli/launcher.h"
#include "cli/report.h"
#include "cli/signals.h"
#include "cli/week.h"
#include "core/code_page.h"
#include "core/runtime_error.h"
#include "rules/week_verdicts.h"

namespace blv {
namespace {

namespace fs = std::filesystem;

struct Options {
  std::string folder;
  bool sample = false;
  bool longForm = false;
  std::string output;
  std::string file;
  bool add = false;
  std::string column = "Close";
  std::string stock;
  bool csv = false;
  bool json = false;
  WeekFigures figures;
  bool backup = false;
  bool dryRun = false;
};

void writeOut(const std::string& text, const std::string& output) {
  if (output.empty()) {
    std::cout << text << std::flush;
    if (!std::cout) throw CliError(EXIT_FAILED, "cannot write to standard output");
    return;
  }
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) throw CliError(EXIT_FAILED, "cannot write " + output);
}

void printSignals(const fs::path& folder, SignalsFormat format) {
  std::vector<StockRecord> records = readMarket(folder);
  try {
    writeOut(signalsText(weekVerdicts(records), format), "");
  } catch (const RuntimeError& error) {
    throw CliError(EXIT_FAILED, marketPath(folder).string() + ": " +
                                    std::string(standardErrorText(error.number())) +
                                    " in this week's figures");
  }
}

int history(const fs::path& folder, const Options& o) {
  WeeklyHistory weekly = weeklyHistory(readWholeFile(o.file), o.file, o.column);
  Cp437Result name = utf8ToCp437(o.stock);
  if (!name.error.empty()) throw CliError(EXIT_BAD_INPUT, "STOCK: " + name.error);
  MarketSession session(folder);
  std::vector<StockRecord> records = session.readAll();
  std::int16_t n = findStock(records, name.bytes);
  StockRecord record;
  if (o.add) {
    if (n != 0)
      throw CliError(EXIT_BAD_INPUT,
                     "record " + std::to_string(n) + " is already named " + o.stock);
    if (records.size() < static_cast<std::size_t>(FIRST_STOCK_RECORD - 1))
      throw CliError(EXIT_FAILED,
                     "MARKET.DAT has fewer than 3 records; the market records "
                     "come first");
    if (withoutTrailingBlanks(name.bytes).size() > static_cast<std::size_t>(NAME_WIDTH))
      throw CliError(EXIT_BAD_INPUT, "STOCK is longer than 20 characters");
    n = static_cast<std::int16_t>(records.size() + 1);
    record.name = fitText(name.bytes, NAME_WIDTH);
  } else {
    if (n == 0) throw CliError(EXIT_BAD_INPUT, "no stock is named " + o.stock);
    record = records[static_cast<std::size_t>(n - 1)];
  }
  record.prices = weekly.prices;
  session.write(n, record);
  session.close();
  for (const std::string& monday : weekly.carried)
    std::cerr << "belvaro: " << o.file << ": no prices in the week of " << monday
              << "; the week before's price is carried\n";
  std::cout << o.stock << ": record " << n << ", 41 weekly prices written\n";
  return EXIT_DONE;
}

int week(const fs::path& folder, const Options& o) {
  checkFigures(o.figures);
  std::string prices = readWholeFile(o.file);
  fs::path runFolder = folder;
  std::vector<StockEntry> entries;
  // The file stays locked from the check of the prices to the end of the
  // run: BLVANALY is handed the locked descriptor, so no other program can
  // take the file in between. A dry run changes nothing here, so the real
  // file is held only while it is copied.
  MarketSession session(folder);
  std::vector<StockRecord> records = session.readAll();
  if (records.size() < static_cast<std::size_t>(FIRST_STOCK_RECORD - 1))
    throw CliError(EXIT_FAILED, "MARKET.DAT has fewer than 3 records: no market to run");
  entries = weekEntries(prices, o.file, records);
  if (o.dryRun) {
    std::string pattern = (fs::temp_directory_path() / "belvaro-week-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw CliError(EXIT_FAILED, "cannot make a folder for the dry run");
    runFolder = pattern;
    for (const char* name : {"MARKET.DAT", "MARKET.BAK"}) {
      std::error_code error;
      if (fs::exists(folder / name, error)) fs::copy_file(folder / name, runFolder / name);
    }
    session.close();
  }
  fs::path transcript;
  fs::path wanted = o.output.empty() ? runFolder / defaultTranscriptName() : fs::path(o.output);
  int fd = createTranscript(wanted, transcript);
  int status =
      runAnalysis(installFolder() / "BLVANALY", runFolder, weekKeys(o.figures, entries, o.backup),
                  fd, o.dryRun ? -1 : session.lockDescriptor());
  ::close(fd);
  // The run has put its new file in place (and locked it itself while it
  // ran); the descriptor held here is on the one it replaced.
  if (!o.dryRun) session.close();
  std::cout << "Transcript: " << transcript.string() << "\n";
  if (o.dryRun)
    std::cout << "Dry run in " << runFolder.string() << "; " << folder.string()
              << " is unchanged\n";
  if (status != EXIT_DONE) {
    std::cerr << "belvaro: BLVANALY ended with status " << status << "; see " << transcript.string()
              << "\n";
    return status;
  }
  try {
    printSignals(runFolder, SignalsFormat::TABLE);
  } catch (const CliError& error) {
    // Another program may take the new week's file as soon as BLVANALY has
    // ended. The week is done all the same: a busy status would tell a
    // script to run it again, rolling the prices twice.
    if (error.status() != EXIT_BUSY) throw;
    std::cerr << "belvaro: the week is done; no signals table: " << error.what() << "\n";
  }
  return EXIT_DONE;
}

int run(int argc, char** argv) {
  Options o;
  CLI::App app{"belvaro: the data folder of BELVARO, its spreadsheets and scripts", "belvaro"};
  app.set_version_flag("--version", std::string("belvaro ") + BELVARO_VERSION);
  app.add_option("-d,--data", o.folder,
                 "The data folder (else $BELVARO_DATA, the current "
                 "folder when it holds MARKET.DAT, or ~/.local/share/belvaro)");
  app.add_flag("--sample", o.sample,
               "With no command: write the sample market into a folder "
               "without MARKET.DAT first");
  app.require_subcommand(0, 1);
  app.footer(
      "With no command, belvaro starts the main menu in the data folder.\n"
      "Exit status: 0 done, 1 failure, 2 bad input, 3 MARKET.DAT in use.\n");

  CLI::App* exporting = app.add_subcommand("export", "MARKET.DAT as CSV (UTF-8, with a header)");
  exporting->add_flag("--long", o.longForm, "One row per record and week: record,name,week,value");
  exporting->add_option("-o,--output", o.output, "Write to FILE instead of standard output");

  CLI::App* importing =
      app.add_subcommand("import", "Replace MARKET.DAT by the records of a wide-form CSV");
  importing->add_option("FILE", o.file, "The CSV file, as export writes it")->required();

  CLI::App* historyCommand =
      app.add_subcommand("history", "Set a stock's 41 weekly prices from a CSV of dated prices");
  historyCommand->add_flag("--add", o.add, "Append STOCK as a new record");
  historyCommand->add_option("--column", o.column, "The price column (default Close)");
  historyCommand->add_option("STOCK", o.stock, "The stock's name")->required();
  historyCommand->add_option("FILE", o.file, "CSV with Date (YYYY-MM-DD) and price columns")
      ->required();

  CLI::App* signals = app.add_subcommand("signals", "This week's verdict for every stock");
  auto* csv = signals->add_flag("--csv", o.csv, "As CSV");
  signals->add_flag("--json", o.json, "As JSON")->excludes(csv);

  CLI::App* weekCommand =
      app.add_subcommand("week", "The weekly run from a CSV of this week's prices");
  weekCommand->add_option("--advancing", o.figures.advancing, "Advancing stocks")->required();
  weekCommand->add_option("--declining", o.figures.declining, "Declining stocks")->required();
  weekCommand->add_option("--dow", o.figures.dow, "Dow Jones Industrial Average close")->required();
  weekCommand->add_option("--sp500", o.figures.sp500, "Standard & Poors 500 close")->required();
  weekCommand->add_flag("--backup", o.backup, "Copy MARKET.DAT to MARKET.BAK first");
  weekCommand->add_flag("--dry-run", o.dryRun, "Run on a temporary copy of the data folder");
  weekCommand->add_option("-o,--output", o.output,
                          "Transcript file (default week-YYYY-MM-DD.txt in the data folder)");
  weekCommand->add_option("PRICES", o.file, "CSV with name (or record), price and split columns")
      ->required();

  addReportCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    std::cerr << "belvaro: " << error.what() << "\nRun with --help for more information.\n";
    return EXIT_BAD_INPUT;
  }

  fs::path folder = dataFolder(
      folderSources(o.folder.empty() ? std::nullopt : std::optional<std::string>(o.folder)));
  if (o.sample && !app.get_subcommands().empty())
    throw CliError(EXIT_BAD_INPUT, "--sample goes with no command");
  if (*exporting) {
    writeOut(exportCsv(readMarket(folder), o.longForm), o.output);
  } else if (*importing) {
    std::vector<StockRecord> records = importCsv(readWholeFile(o.file), o.file);
    replaceMarket(folder, records);
  } else if (*historyCommand) {
    return history(folder, o);
  } else if (*signals) {
    printSignals(folder, o.csv    ? SignalsFormat::CSV
                         : o.json ? SignalsFormat::JSON
                                  : SignalsFormat::TABLE);
  } else if (*weekCommand) {
    return week(folder, o);
  } else {
    fs::path install = installFolder();
    for (const std::string& warning : prepareDataFolder(folder, install))
      std::cerr << "belvaro: " << warning << "\n";
    if (o.sample) writeSampleWhenMissing(folder);
    startMenu(folder);
  }
  return EXIT_DONE;
}

}  // namespace
}  // namespace blv

int main(int argc, char** argv) {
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
