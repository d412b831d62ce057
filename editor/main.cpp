#include "core/process_start.h"
#include "editor/record_editor.h"
#include "program/console.h"
#include "program/error_trap.h"

int main() {
  blv::prepareProcess("BLVCHANG");
  auto device = blv::makeDevice();
  blv::Console console(*device);
  blv::ErrorTrap trap(console, "BLVCHANG");
  blv::RecordEditor editor(console, trap);
  return blv::runProgram(console, trap, [&] { editor.editMenuLoop(); });
}
