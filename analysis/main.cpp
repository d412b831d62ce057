#include "analysis/weekly_analysis.h"
#include "common/console.h"
#include "common/display.h"
#include "common/error_trap.h"
#include "common/market_file.h"
#include "common/process_start.h"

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
