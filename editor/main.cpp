/*
 * Starts the record editor; an argument that yields a status ends the program before a device is
 * made.
 */
#include "core/process_start.h"
#include "editor/record_editor.h"
#include "program/console.h"
#include "program/error_trap.h"
#include "program/handover.h"
#include "program/program_arguments.h"

int main(int argc, char** argv) {
  blv::prepareProcess("BLVCHANG");
  if (auto status = blv::answerArguments(
          argc, argv,
          {"BLVCHANG",
           "The record editor of BELVARO: add a record, change its fields, verify prices."}))
    return *status;
  blv::findProgramsBesideExecutable();
  // Declared before the console and the editor because they keep references into this chain and
  // must be destroyed first.
  auto device = blv::makeDevice();
  blv::Console console(*device);
  blv::ErrorTrap trap(console, "BLVCHANG");
  blv::RecordEditor editor(console, trap);
  return blv::runProgram(console, trap, [&] { editor.editMenuLoop(); });
}
