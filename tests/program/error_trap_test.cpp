/*
 * Runs failing operations under an ErrorTrap and checks what the user sees and how the run goes on
 * or ends. An operation raises a numbered error; the trap passes it to the installed handler,
 * which retries, goes on after the operation or ends the program. The end arrives as a ProgramEnd
 * exception with an exit status, so a test can catch it and still read the screen. Whether the
 * device is redirected decides if a fatal report waits for a key.
 */
#include "program/error_trap.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "program/console.h"
#include "tests/support/recording_device.h"
#include "tests/support/screen_text.h"

namespace blv {
namespace {

std::string row(const Console& console, int r) {
  return rowOf(console.screen(), r);
}

struct TrapFixture : ::testing::Test {
  RecordingDevice device;
  Console console{device};
  ErrorTrap trap{console, "BLVCHANG"};
  int attempts = 0;

  // Runs op under the trap and returns the exit status it ended with, or -1.
  int runEnding(const std::function<void()>& op) {
    try {
      trap.run(op);
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    return -1;
  }
};

// The operation raises on its first attempt alone. In between, the handler beeps, shows the
// message, takes the key and blanks row 24, so the retry finds that row empty. The cursor is not
// put back to row 5 but stays at the start of row 25.
TEST_F(TrapFixture, ContinueErrorShowsBlanksAndRetriesTheSameOperation) {
  trap.installStandardHandler();
  device.type("k");
  console.moveCursor(5, 10);
  const std::string message = "File not found. Insert correct disk and press any key to continue.";
  trap.run([&] {
    if (++attempts == 1) {
      raiseRuntimeError(ErrorNumber::FILE_NOT_FOUND);
    }
    // On the retry the message has been shown and then blanked.
    EXPECT_EQ(rowText(console.screen(), 24), std::string(80, ' '));
  });
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(device.beeps(), 1);
  EXPECT_EQ(console.screen().cursorRow(), 25);
  EXPECT_EQ(console.screen().cursorColumn(), 1);
  // While the key was awaited the message stood on row 24.
  ASSERT_EQ(device.atKeys.size(), 1u);
  // The device recorded the screen when the key was requested; the index counts from 0, so 23 is
  // row 24.
  EXPECT_EQ(device.atKeys[0].at(23), message);
}

// Running out of keys raises a second error inside the handler. It is not trapped again, so the
// report names the end of input and not the disk.
TEST_F(TrapFixture, ContinueMessageStandsOnRow24UntilTheKey) {
  trap.installStandardHandler();
  device.setRedirected(true);
  // No key is left: the key wait after the message ends the program, and the
  // message is still on the screen.
  int status = runEnding([&] { raiseRuntimeError(ErrorNumber::DISK_NOT_READY); });
  EXPECT_EQ(status, FATAL_REPORT_STATUS);
  // The report's lines scrolled it up by two rows.
  EXPECT_EQ(row(console, 22),
            "Disk door open or no disk in drive. Correct and press any key to continue.");
  EXPECT_EQ(row(console, 24).substr(0, 25), "Input past end of file in");
}

// One attempt shows that this error is not retried. The status differs from that of a fatal
// report, and the message has to remain readable above the report.
TEST_F(TrapFixture, StopErrorEndsWithTheStopReportAndKeepsTheMessage) {
  trap.installStandardHandler();
  device.type("k");
  device.setRedirected(true);
  int status = runEnding([&] {
    ++attempts;
    raiseRuntimeError(ErrorNumber::DISK_FULL);
  });
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(status, STOP_REPORT_STATUS);
  // Row 24 message, then on row 25 the report after a new line each: the
  // screen scrolled, so the message now stands higher.
  std::string all = screenText(console.screen());
  EXPECT_NE(
      all.find("Disk full. Make space, restore MARKET.DAT and start over. Program terminated.\n"
               "\n\nSTOP in line 0 of module BLVCHANG at address "),
      std::string::npos)
      << all;
}

// The standard handler has no message for this error but still beeps. The report begins on a new
// line below the cursor, on row 11. The regular expression fixes the form of the address and not
// its value.
TEST_F(TrapFixture, UnknownErrorGivesTheFatalReportWithNothingOnRow24) {
  trap.installStandardHandler();
  device.setRedirected(true);
  console.moveCursor(10, 1);
  int status = runEnding([&] { raiseRuntimeError(ErrorNumber::BAD_RECORD_NUMBER); });
  EXPECT_EQ(status, FATAL_REPORT_STATUS);
  EXPECT_EQ(device.beeps(), 1);
  EXPECT_EQ(row(console, 24), "");
  EXPECT_TRUE(std::regex_match(
      row(console, 11),
      std::regex(
          "Bad record number in line 0 of module BLVCHANG at address [0-9A-F]{4}:[0-9A-F]{4}")))
      << screenText(console.screen());
  EXPECT_EQ(row(console, 12), "");
}

// On a device that is not redirected the report adds a blank row and a request for a key. The
// queued key must be used up before the program ends.
TEST_F(TrapFixture, FatalReportOnATerminalWaitsForAKey) {
  trap.installStandardHandler();
  device.type("q");
  int status = runEnding([&] { raiseRuntimeError(ErrorNumber::OVERFLOW); });
  EXPECT_EQ(status, FATAL_REPORT_STATUS);
  EXPECT_EQ(device.keysLeft(), 0u);
  EXPECT_EQ(device.pauses().size(), 1u);
  EXPECT_EQ(row(console, 2).substr(0, 11), "Overflow in");
  EXPECT_EQ(row(console, 3), "");
  EXPECT_EQ(row(console, 4), "Hit any key to return to system");
}

// With no handler active the report comes straight away; the missing beep sets this apart from an
// error that the standard handler has seen.
TEST_F(TrapFixture, TrappingOffEndsAtOnceWithoutBeep) {
  device.setRedirected(true);
  trap.switchOff();
  int status = runEnding([&] { raiseRuntimeError(ErrorNumber::OVERFLOW); });
  EXPECT_EQ(status, FATAL_REPORT_STATUS);
  EXPECT_EQ(device.beeps(), 0);
  EXPECT_EQ(row(console, 2).substr(0, 31), "Overflow in line 0 of module BL");
}

TEST_F(TrapFixture, ErrorInsideTheHandlerIsNotTrapped) {
  device.setRedirected(true);
  // The return type is written out because the body returns no value, and the compiler would
  // otherwise deduce void.
  trap.install([](const RuntimeError&) -> ErrorTrap::Resume {
    raiseRuntimeError(ErrorNumber::ILLEGAL_FUNCTION_CALL);
  });
  int status = runEnding([&] { raiseRuntimeError(ErrorNumber::FILE_NOT_FOUND); });
  EXPECT_EQ(status, FATAL_REPORT_STATUS);
  // The report is about the error raised in the handler, and the one it was handling is not named.
  EXPECT_EQ(row(console, 2).substr(0, 24), "Illegal function call in");
}

// Unlike a retry, which would call the operation again, this leaves attempts at 1 and lets run
// return normally.
TEST_F(TrapFixture, ResumeNextGoesOnAfterTheFailedOperation) {
  bool handled = false;
  trap.install([&](const RuntimeError&) {
    handled = true;
    return ErrorTrap::Resume::Next;
  });
  trap.run([&] {
    ++attempts;
    raiseRuntimeError(ErrorNumber::ILLEGAL_FUNCTION_CALL);
  });
  EXPECT_TRUE(handled);
  EXPECT_EQ(attempts, 1);
}

}  // namespace
}  // namespace blv
