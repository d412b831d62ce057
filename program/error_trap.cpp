#include "program/error_trap.h"

#include <chrono>
#include <cstdio>

#include "core/number_text.h"
#include "core/process_start.h"
#include "program/console.h"

namespace blv {

namespace {

std::string placeText(std::uint32_t place) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", (place >> 16) & 0xFFFF, place & 0xFFFF);
  return text;
}

}  // namespace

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
  const ErrorReport report = errorReport(error.number());
  if (report.kind == ErrorKind::FATAL) fatalReport(error);
  console_.moveCursor(24, 1);
  console_.printText(report.message, true);
  console_.readKey();
  if (report.kind == ErrorKind::STOP) stopReport(error);
  console_.moveCursor(24, 1);
  console_.printText(blanks(static_cast<int>(report.message.size())), true);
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
  return endStatus(status);
}

}  // namespace blv
