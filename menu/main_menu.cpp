/*
 * Shows the main menu and turns each key into a hand-over, a return or a beep. Every step in the
 * loop has its own trap_.run, so continuing after an error repeats that step and not the whole
 * pass.
 */
#include "menu/main_menu.h"

#include "core/number_text.h"
#include "program/handover.h"

namespace blv {

void MainMenu::drawMenu() {
  console_.clearScreen();
  console_.moveCursor(2, 1);
  static constexpr const char* LINES[] = {
      "                    BELVARO",
      "                         Main Menu",
      "",
      "",
      "               <E>  Edit Stock Record",
      "",
      "               <A>  Stock Analysis",
      "",
      "               <X>  Exit",
      "",
      "                    Enter your selection (E,A,X):_",
  };
  for (const char* line : LINES) console_.printText(line, true);
  // Drawn over the text: the frame's rule in row 4 lands on the empty third string, and its side
  // bars touch only columns 1 and 80.
  console_.drawMenuFrame();
}

void MainMenu::runMainMenu() {
  trap_.installStandardHandler();
  for (;;) {
    trap_.run([&] { drawMenu(); });
    std::string key;
    trap_.run([&] { key = upperCase(console_.readKey()); });
    if (key == "E") {
      trap_.run([&] { handOver(console_, "BLVCHANG"); });
    } else if (key == "A") {
      trap_.run([&] { handOver(console_, "BLVANALY"); });
    } else if (key == "X") {
      return;
    } else {
      trap_.run([&] { console_.beep(); });
    }
  }
}

}  // namespace blv
