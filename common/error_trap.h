// Numbered run-time errors, the error trap, and the reports a program ends with.
//
// A failing operation throws a RuntimeError carrying its error number and the
// place where it was raised. An ErrorTrap runs one operation at a time: on an
// error it calls the program's handler, which normally calls
// reportRuntimeError and then has the same operation run again from its
// start. A second error while the handler runs is not trapped: the program
// ends with the standard fatal report of that error. With trapping off every
// error ends the program with the standard fatal report. A program ends by
// throwing ProgramEnd, which main() catches after the terminal is given back.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace blv {

class Console;

class RuntimeError : public std::exception {
 public:
  RuntimeError(int number, std::uint32_t place);
  int number() const { return number_; }
  // Where the error was raised: a hash of the source file in the high half,
  // the source line in the low half; shown as XXXX:XXXX in the reports.
  std::uint32_t place() const { return place_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int number_;
  std::uint32_t place_;
  std::string what_;
};

// The file and line of a call, taken where SourcePlace::here() is a default
// argument. Built on the compilers' own __builtin_FILE and __builtin_LINE
// (the same figures as std::source_location) because Clang 14 cannot compile
// libstdc++'s std::source_location.
struct SourcePlace {
  const char* file;
  unsigned line;
  static constexpr SourcePlace here(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

// Raises run-time error `number` at the caller's place.
[[noreturn]] void raiseRuntimeError(int number, SourcePlace where = SourcePlace::here());

// The error number for an operating-system error (errno value).
int errorNumberForSystemError(int systemError);
// Raises the run-time error that stands for an operating-system error.
[[noreturn]] void raiseSystemError(int systemError, SourcePlace where = SourcePlace::here());

// The standard text of an error number ("Overflow", "Bad record number" ...),
// or "Unprintable error" for a number that has none.
std::string_view standardErrorText(int number);

// The message of reportRuntimeError's table for an error number, and whether
// the program goes on after it; empty message when the number is not there.
struct ReportedError {
  std::string_view message;
  bool continues = false;
};
ReportedError reportedError(int number);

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

  // The shared report: beep, the message on row 24, a key; returns only for
  // an error of the continue set, after blanking the message. Unknown errors
  // end the program with the standard fatal report, the stop set with the
  // stop report.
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
  bool inHandler_ = false;
};

// Runs a program body: any RuntimeError that escapes it ends the program with
// the standard fatal report; returns the exit status. The console is
// presented and its device released on every way out.
int runProgram(Console& console, ErrorTrap& trap, const std::function<void()>& body);

}  // namespace blv
