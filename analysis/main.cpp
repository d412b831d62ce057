/*
 * Builds the console objects and the market file for one weekly analysis, runs it and exits with
 * the status that run returns.
 */
#include "analysis/weekly_analysis.h"
#include "core/process_start.h"
#include "data/market_file.h"
#include "program/console.h"
#include "program/display.h"
#include "program/error_trap.h"
#include "program/program_arguments.h"

int main(int argc, char** argv) {
  blv::prepareProcess("BLVANALY");
  // A status means the arguments alone settled the run, which then ends before any device is made.
  if (auto status = blv::answerArguments(argc, argv,
                                         {"BLVANALY",
                                          "The weekly analysis of BELVARO: this week's figures and "
                                          "prices, then each stock's verdict."}))
    return *status;
  auto device = blv::makeDevice();
  blv::Console console(*device);
  blv::ErrorTrap trap(console, "BLVANALY");
  blv::Display display(console);
  // Opened only in runWeeklyAnalysis, under the trap, so that a failed open is reported and tried
  // again.
  blv::MarketFile file;
  blv::WeeklyAnalysis analysis(console, trap, file, display);
  return blv::runProgram(console, trap, [&] { analysis.runWeeklyAnalysis(); });
}
