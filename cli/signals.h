// belvaro signals: this week's verdict for every stock, actions first.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/terminal_output.h"
#include "rules/week_verdicts.h"

namespace CLI {
class App;
}

namespace blv {

struct CommandContext;
struct FolderCalendar;

enum class SignalsFormat { TABLE, CSV, JSON };

// The week a folder's signals stand for; every text empty in a folder
// without a calendar.
struct ShownWeek {
  std::string weekEnding;  // "2026-12-25"
  std::string source;      // what dated it: run, history or import
  std::string runAt;       // the time of that change, as journaled; empty for none
  std::string heading;     // "Week ending 2026-12-25, run 2026-12-26 09:14"
  std::string runTwice;    // the warning when that week was run twice
};

// The week slot 1 of a calendar holds.
ShownWeek shownWeekOf(const FolderCalendar& calendar);

// The lines of a week's signals table formed ahead, from the records a
// weekly run is expected to write, while it runs. Only what the run wrote
// counts: the lines are taken when every stock record read back is byte for
// byte the one expected, under the market condition expected, and the table
// is laid out for the same style; otherwise the table is formed from the
// file as without a forecast.
class SignalsForecast {
 public:
  SignalsForecast();
  ~SignalsForecast();
  SignalsForecast(const SignalsForecast&) = delete;
  SignalsForecast& operator=(const SignalsForecast&) = delete;

  // Forms the lines for `style` from `expected`, the bytes of the whole
  // MARKET.DAT expected (records 1 to expected.size() / 232). Never raises:
  // a forecast that cannot be formed (a stock whose figures fail) is none.
  void form(std::vector<std::uint8_t> expected, const OutputStyle& style);
  // Whether the writeFolderSignals given this forecast wrote its lines.
  bool taken() const { return taken_; }

  // For writeFolderSignals: what was formed (nothing when there is no
  // forecast), handed over once.
  struct Lines;
  std::unique_ptr<Lines> takeLines();
  void took() { taken_ = true; }

 private:
  std::unique_ptr<Lines> lines_;
  bool taken_ = false;
};

// Writes the week's signals of the folder's MARKET.DAT to standard output:
// a table laid out for the style (SignalsTable: the week shown when the
// folder has a calendar, a warning when that week was run twice, a line
// with the market condition and broad trend, then one line per stock, its
// action first), or CSV or JSON with the whole texts and the week
// (week_ending, run_at, run_twice; a week run twice is a warning on
// standard error as well); stocks sorted by action, sell first, record
// order within. The file is read in one pass and let go before the first
// line is written. Raises CliError (status 1, the file and the error) when
// it cannot be read or its figures not analysed, before anything is written.
// With a forecast, the table is its lines where they are right (and the
// forecast is used up).
void writeFolderSignals(const std::filesystem::path& folder, SignalsFormat format,
                        const OutputStyle& style = standardOutputStyle(),
                        SignalsForecast* forecast = nullptr);

// The verdicts of the folder's MARKET.DAT; raises CliError (status 1, the
// file and the error) when it cannot be read or its figures not analysed.
WeekVerdicts folderVerdicts(const std::filesystem::path& folder);

// Adds `signals [--csv | --json]`.
void setupSignals(CLI::App& app, CommandContext& context);

// The recommendation's texts joined by a blank.
std::string recommendationText(const Recommendation& recommendation);

}  // namespace blv
