// Numbered run-time errors: the error itself, raising it, the operating
// system's errors and the standard texts.
//
// A failing operation throws a RuntimeError carrying its error number and the
// place where it was raised; nothing here prints. What a program does with
// the error (report it, try again, end) is the error trap's business
// (error_trap.h), which is the only part that needs the Console.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace blv {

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

}  // namespace blv
