#include "menu/main_menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/screen_text.h"
#include "tests/support/scripted_device.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

// Runs the menu in an empty folder with the given keys; returns the status.
struct MenuRun {
  explicit MenuRun(const std::string& keys) {
    device.type(keys);
    device.setRedirected(true);
    status = runProgram(console, trap, [&] { menu.runMainMenu(); });
  }
  std::string row(int r) const { return utf8RowOf(console.screen(), r); }
  // A menu row as the frame leaves it: the bar over column 1 and column 80.
  static std::string framed(const std::string& line) {
    std::string inside = line.substr(1);
    inside.resize(78, ' ');
    return "║" + inside + "║";
  }

  WorkFolder folder{"blvmenu"};
  ScriptedDevice device;
  Console console{device};
  ErrorTrap trap{console, "BLVMENU "};
  MainMenu menu{console, trap};
  int status = -1;
};

TEST(MainMenu, DrawsTheFramedMenuAndEndsOnX) {
  for (const char* key : {"X", "x"}) {
    SCOPED_TRACE(key);
    MenuRun run(key);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.row(1).substr(0, 6), "╔═");
    EXPECT_EQ(run.row(2), MenuRun::framed("                    BELVARO"));
    EXPECT_EQ(run.row(3), MenuRun::framed("                         Main Menu"));
    EXPECT_EQ(run.row(4).substr(0, 6), "╟─");
    EXPECT_EQ(run.row(5), MenuRun::framed(" "));
    EXPECT_EQ(run.row(6), MenuRun::framed("               <E>  Edit Stock Record"));
    EXPECT_EQ(run.row(8), MenuRun::framed("               <A>  Stock Analysis"));
    EXPECT_EQ(run.row(10), MenuRun::framed("               <X>  Exit"));
    EXPECT_EQ(run.row(12), MenuRun::framed("                    Enter your selection (E,A,X):_"));
    EXPECT_EQ(run.row(20).substr(0, 3), "╚");
    EXPECT_EQ(run.row(21), "");
    EXPECT_EQ(run.console.screen().cursorRow(), 21);
    EXPECT_EQ(run.device.beeps(), 0);
  }
}

TEST(MainMenu, OtherKeysBeepAndRedraw) {
  MenuRun run(std::string("7 \rqX"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.device.beeps(), 4);
  EXPECT_EQ(run.row(12), MenuRun::framed("                    Enter your selection (E,A,X):_"));
}

TEST(MainMenu, MissingEditorIsReportedAndTheHandOverRetried) {
  // E, then two keys at the message: each retries and fails again; then the
  // input ends while the message waits.
  MenuRun run("E12");
  // One beep for each failed hand-over; none for the end of input.
  EXPECT_EQ(run.device.beeps(), 3);
  EXPECT_EQ(run.status, FATAL_REPORT_STATUS);
  std::string screen;
  for (int r = 1; r <= 25; ++r) screen += run.row(r) + "\n";
  EXPECT_NE(screen.find("File not found. Insert correct disk and press any key to continue.\n"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Input past end of file in line 0 of module BLVMENU  at address"),
            std::string::npos)
      << screen;
}

}  // namespace
}  // namespace blv
