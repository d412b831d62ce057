#include "core/process_start.h"
#include "menu/main_menu.h"
#include "program/console.h"
#include "program/error_trap.h"

int main() {
  blv::prepareProcess("BLVMENU");
  auto device = blv::makeDevice();
  blv::Console console(*device);
  blv::ErrorTrap trap(console, "BLVMENU ");
  blv::MainMenu menu(console, trap);
  return blv::runProgram(console, trap, [&] { menu.runMainMenu(); });
}
