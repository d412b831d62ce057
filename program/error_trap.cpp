#include "program/error_trap.h"

#include <chrono>
#include <cstdio>

#include "core/number_text.h"
#include "data/market_file.h"
#include "program/console.h"

namespace blv {

namespace {

struct TableRow {
  int number;
  std::string_view message;
  bool continues;
};

// The message table of reportRuntimeError.
constexpr TableRow REPORT_TABLE[] = {
    {51, "System error(Problem in Velta). Program terminated.", false},
    {57, "System error(I/O error on a device). Program terminated.", false},
    {24, "Device timeout. Check connections and press any key to continue.", true},
    {25, "Turn printer on and press any key to continue.", true},
    {27, "Printer is out of paper. Insert paper and press any key to continue.", true},
    {53, "File not found. Insert correct disk and press any key to continue.", true},
    {61, "Disk full. Make space, restore MARKET.DAT and start over. Program terminated.", false},
    {68, "Device write protected. Remove protection and press any key to continue.", true},
    {71, "Disk door open or no disk in drive. Correct and press any key to continue.", true},
    {72, "Disk drive hardware has detected a physical flaw on disk. Program terminated.", false},
    // The data file's own errors (market_file.h): a busy file waits for the
    // other program, a file of another kind can be put right while the
    // message is shown, a file too long for record numbers cannot.
    {FILE_IN_USE_ERROR, "MARKET.DAT is in use by another program. Press any key to try again.",
     true},
    {NOT_A_DATA_FILE_ERROR, "MARKET.DAT is not a file. Replace it and press any key to try again.",
     true},
    {TOO_MANY_RECORDS_ERROR, "MARKET.DAT holds more than 32767 records. Program terminated.",
     false},
};

std::string placeText(std::uint32_t place) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", (place >> 16) & 0xFFFF, place & 0xFFFF);
  return text;
}

}  // namespace

ReportedError reportedError(int number) {
  for (const auto& row : REPORT_TABLE)
    if (row.number == number) return {row.message, row.continues};
  return {};
}

ErrorTrap::ErrorTrap(Console& console, std::string moduleName)
    : console_(console), moduleName_(std::move(moduleName)) {}

void ErrorTrap::install(Handler handler) {
  handler_ = std::move(handler);
}

void ErrorTrap::installStandardHandler() {
  install([this](const RuntimeError& error) {
    reportRuntimeError(error);
    return Resume::Retry;
  });
}

void ErrorTrap::switchOff() {
  handler_ = nullptr;
}

// A handler never runs an operation under the trap itself (the standard one
// only prints and reads a key), so a second error always leaves the handler
// as an exception and is caught here: no flag is needed to tell it apart.
ErrorTrap::Resume ErrorTrap::handle(const RuntimeError& error) {
  if (!handler_) fatalReport(error);
  try {
    return handler_(error);
  } catch (const RuntimeError& second) {
    fatalReport(second);
  }
}

void ErrorTrap::reportRuntimeError(const RuntimeError& error) {
  console_.beep();
  ReportedError row = reportedError(error.number());
  if (row.message.empty()) fatalReport(error);
  console_.moveCursor(24, 1);
  console_.printText(row.message, true);
  console_.readKey();
  if (!row.continues) stopReport(error);
  console_.moveCursor(24, 1);
  console_.printText(blanks(static_cast<int>(row.message.size())), true);
}

void ErrorTrap::fatalReport(const RuntimeError& error) {
  endReport(standardErrorText(error.number()), error, FATAL_REPORT_STATUS);
}

void ErrorTrap::stopReport(const RuntimeError& error) {
  console_.newLine();
  endReport("STOP", error, STOP_REPORT_STATUS);
}

void ErrorTrap::endReport(std::string_view text, const RuntimeError& error, int status) {
  // The reports end the program: no further error is trapped from here on.
  handler_ = nullptr;
  try {
    console_.newLine();
    std::string line(text);
    line += " in line 0 of module " + moduleName_ + " at address " + placeText(error.place());
    console_.printText(line, true);
    if (!console_.device().redirected()) {
      console_.newLine();
      console_.printText("Hit any key to return to system");
      console_.pause(std::chrono::milliseconds(500));
      console_.device().discardTypeAhead();
      console_.readKey();
      console_.newLine();
    }
  } catch (const RuntimeError&) {
    // Input ended while the closing key was awaited: the report is complete.
  }
  console_.present();
  throw ProgramEnd{status};
}

int runProgram(Console& console, ErrorTrap& trap, const std::function<void()>& body) {
  int status = 0;
  try {
    try {
      body();
    } catch (const RuntimeError& error) {
      trap.fatalReport(error);
    }
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  console.present();
  console.device().release();
  return status;
}

}  // namespace blv
