#include "analysis/weekly_analysis.h"
#include "core/process_start.h"
#include "data/market_file.h"
#include "program/console.h"
#include "program/display.h"
#include "program/error_trap.h"

int main() {
  blv::prepareProcess("BLVANALY");
  auto device = blv::makeDevice();
  blv::Console console(*device);
  blv::ErrorTrap trap(console, "BLVANALY");
  blv::Display display(console);
  blv::MarketFile file;
  blv::WeeklyAnalysis analysis(console, trap, file, display);
  return blv::runProgram(console, trap, [&] { analysis.runWeeklyAnalysis(); });
}
