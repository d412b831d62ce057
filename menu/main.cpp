/*
 * Starts the main menu: arguments are answered first, then the console, trap and menu are built on
 * one device and run under runProgram.
 */
#include "core/process_start.h"
#include "menu/main_menu.h"
#include "program/console.h"
#include "program/error_trap.h"
#include "program/handover.h"
#include "program/program_arguments.h"

int main(int argc, char** argv) {
  blv::prepareProcess("BLVMENU");
  if (auto status = blv::answerArguments(
          argc, argv,
          {"BLVMENU",
           "The main menu of BELVARO: E the record editor, A the weekly analysis, X exit."}))
    return *status;
  blv::findProgramsBesideExecutable();
  auto device = blv::makeDevice();
  blv::Console console(*device);
  blv::ErrorTrap trap(console, "BLVMENU ");
  blv::MainMenu menu(console, trap);
  // Choosing X makes runMainMenu return, and runProgram's result becomes the exit status.
  return blv::runProgram(console, trap, [&] { menu.runMainMenu(); });
}
