// BLVMENU: the main menu of the system.
#pragma once

#include <string>

#include "program/console.h"
#include "program/error_trap.h"

namespace blv {

class MainMenu {
 public:
  MainMenu(Console& console, ErrorTrap& trap) : console_(console), trap_(trap) {}

  // The program body: draws the menu, reads a key, hands over to the editor
  // or the analysis, or returns on X (the program then ends with status 0).
  void runMainMenu();

 private:
  void drawMenu();

  Console& console_;
  ErrorTrap& trap_;
};

}  // namespace blv
