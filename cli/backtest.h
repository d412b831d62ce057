// belvaro backtest: what following the weekly advice would have done over
// years of weekly prices, as a table, CSV or JSON, the verdict of every
// week as CSV, and a page with charts. It reads its two files and writes
// only where it is told to; the data folder plays no part.
#pragma once

#include <string>
#include <vector>

#include "cli/backtest_replay.h"
#include "cli/csv_reader.h"

namespace CLI {
class App;
}

namespace blv {

struct CommandContext;

enum class BacktestFormat { TABLE, CSV, JSON };

struct BacktestOptions {
  std::string market;
  std::string prices;
  std::string from;
  std::string to;
  double costPercent = 0;
  bool csv = false;
  bool json = false;
  std::string decisions;
  std::string page;
  CsvReading reading;  // of both files
};

// The replays of a market text and a prices text (named `marketFile` and
// `pricesFile` in messages) over the span of the options, with the warnings
// for standard error (rows skipped, carried weeks, stocks left out, each
// said once); both texts are read as `reading` says. Raises
// CliError (status 2) for input it refuses; a market of fewer than 41 weeks
// is refused, stocks without a week to replay are only left out.
struct Backtest {
  std::vector<StockReplay> replays;
  std::vector<std::string> notes;
};
Backtest runBacktest(std::string_view marketText, const std::string& marketFile,
                     std::string_view pricesText, const std::string& pricesFile,
                     const ReplaySpan& span, CsvReading reading = {});

// The figures as a table for the terminal, as CSV (the stocks' table with
// a last row ALL, an empty line, the rules' table) or as JSON.
std::string backtestText(const std::vector<StockReplay>& replays, const BacktestFigures& figures,
                         double cost, BacktestFormat format);

// Every week's verdict: week_ending,name,close,rule,action,owned, week by
// week, the stocks of a week in the order of the replays.
std::string decisionsCsv(const std::vector<StockReplay>& replays);

// Adds `backtest` with its options; it reads and writes nothing of the data
// folder.
void setupBacktest(CLI::App& app, CommandContext& context);

}  // namespace blv
