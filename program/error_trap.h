// The error trap, and the reports a program ends with.
//
// An ErrorTrap runs one operation at a time (run): on a RuntimeError it calls
// the program's handler, which normally reports the error and has the same
// operation run again from its start (the standard handler). A second error
// while the handler runs is not trapped: the program ends with the standard
// fatal report of that error. With trapping off every error ends the program
// with the standard fatal report. A program ends by throwing ProgramEnd,
// which runProgram catches and turns into the exit status. The reports print
// through the Console; the errors themselves (runtime_error.h) do not.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/runtime_error.h"

namespace blv {

class Console;

// Thrown to end the program with an exit status; main() catches it.
struct ProgramEnd {
  int status;
};

// Exit statuses after the two reports.
constexpr int STOP_REPORT_STATUS = 1;
constexpr int FATAL_REPORT_STATUS = 2;

class ErrorTrap {
 public:
  // What the handler wants after an error: the operation again from its
  // start, or the program goes on after it.
  enum class Resume { Retry, Next };
  using Handler = std::function<Resume(const RuntimeError&)>;

  // moduleName is the eight-character module name the reports print.
  ErrorTrap(Console& console, std::string moduleName);

  // Makes handler the error trap; it stays in force until replaced.
  void install(Handler handler);
  // Makes the standard handler the error trap: reportRuntimeError, then the
  // same operation again from its start.
  void installStandardHandler();
  // Switches trapping off: from now on any error ends the program.
  void switchOff();
  bool trapping() const { return static_cast<bool>(handler_); }

  // Runs op under the trap, as described at the top of this file.
  template <class Op>
  void run(Op&& op) {
    for (;;) {
      try {
        op();
        return;
      } catch (const RuntimeError& error) {
        if (handle(error) == Resume::Next) return;
      }
    }
  }

  // The shared report: beep, the error's message (errorReport) on row 24, a
  // key; returns only for an error of kind CONTINUE, after blanking the
  // message. A STOP error ends the program with the stop report, a FATAL one
  // with the standard fatal report.
  void reportRuntimeError(const RuntimeError& error);

  // The standard fatal report, then the end of the program (ProgramEnd).
  [[noreturn]] void fatalReport(const RuntimeError& error);
  // The stop report, then the end of the program (ProgramEnd).
  [[noreturn]] void stopReport(const RuntimeError& error);

 private:
  Resume handle(const RuntimeError& error);
  [[noreturn]] void endReport(std::string_view text, const RuntimeError& error, int status);

  Console& console_;
  std::string moduleName_;
  Handler handler_;
};

// Runs a program body: any RuntimeError that escapes it ends the program with
// the standard fatal report; returns the exit status. The console is
// presented and its device released on every way out.
int runProgram(Console& console, ErrorTrap& trap, const std::function<void()>& body);

}  // namespace blv
