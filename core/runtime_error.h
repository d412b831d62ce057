// Numbered run-time errors: the numbers, each with its standard text and
// what the shared report does with it; the error itself, raising it, and the
// operating system's errors.
//
// Every error number the system raises is one ErrorNumber, and every table
// of numbers (texts, reports, system errors) is here. A failing operation
// throws a RuntimeError carrying its number and the place where it was
// raised; nothing here prints. What a program does with the error (report
// it, try again, end) is the error trap's business (error_trap.h), which is
// the only part that needs the Console.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace blv {

// The run-time error numbers: the standard ones by their standard texts, and
// the data file's own from 90.
enum class ErrorNumber : int {
  SYNTAX_ERROR = 2,
  ILLEGAL_FUNCTION_CALL = 5,
  OVERFLOW = 6,
  OUT_OF_MEMORY = 7,
  SUBSCRIPT_OUT_OF_RANGE = 9,
  DUPLICATE_DEFINITION = 10,
  DIVISION_BY_ZERO = 11,
  TYPE_MISMATCH = 13,
  OUT_OF_STRING_SPACE = 14,
  STRING_FORMULA_TOO_COMPLEX = 16,
  DEVICE_TIMEOUT = 24,
  DEVICE_FAULT = 25,
  OUT_OF_PAPER = 27,
  VARIABLE_REQUIRED = 40,
  INTERNAL_ERROR = 51,
  BAD_FILE_NUMBER = 52,
  FILE_NOT_FOUND = 53,
  BAD_FILE_MODE = 54,
  FILE_ALREADY_OPEN = 55,
  DEVICE_IO_ERROR = 57,
  FILE_ALREADY_EXISTS = 58,
  BAD_RECORD_LENGTH = 59,
  DISK_FULL = 61,
  INPUT_PAST_END = 62,
  BAD_RECORD_NUMBER = 63,
  BAD_FILE_NAME = 64,
  TOO_MANY_FILES = 67,
  DEVICE_UNAVAILABLE = 68,  // also a write-protected file or folder
  COMMUNICATION_BUFFER_OVERFLOW = 69,
  PERMISSION_DENIED = 70,
  DISK_NOT_READY = 71,
  DISK_MEDIA_ERROR = 72,
  ADVANCED_FEATURE_UNAVAILABLE = 73,
  RENAME_ACROSS_DISKS = 74,
  PATH_FILE_ACCESS_ERROR = 75,  // also a file no longer the one of its name
  PATH_NOT_FOUND = 76,
  FILE_IN_USE = 90,       // another program holds MARKET.DAT
  NOT_A_DATA_FILE = 91,   // MARKET.DAT is not a regular file
  TOO_MANY_RECORDS = 92,  // more records than a record number can name
};

// The number as the reports and messages show it.
constexpr int errorCode(ErrorNumber number) {
  return static_cast<int>(number);
}

// The standard text of an error number ("Overflow", "Bad record number" ...),
// or "Unprintable error" for a number that has none.
std::string_view standardErrorText(ErrorNumber number);

// What the shared report does after showing an error's message and reading
// a key: the program goes on, or ends with the stop report. An error without
// a message ends with the standard fatal report at once.
enum class ErrorKind { CONTINUE, STOP, FATAL };
struct ErrorReport {
  std::string_view message;  // the line shown on row 24; empty for FATAL
  ErrorKind kind = ErrorKind::FATAL;
};
ErrorReport errorReport(ErrorNumber number);

class RuntimeError : public std::exception {
 public:
  RuntimeError(ErrorNumber number, std::uint32_t place);
  ErrorNumber number() const { return number_; }
  // Where the error was raised: a hash of the source file in the high half,
  // the source line in the low half; shown as XXXX:XXXX in the reports.
  std::uint32_t place() const { return place_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  ErrorNumber number_;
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
[[noreturn]] void raiseRuntimeError(ErrorNumber number, SourcePlace where = SourcePlace::here());

// The error number for an operating-system error (errno value).
ErrorNumber errorNumberForSystemError(int systemError);
// Raises the run-time error that stands for an operating-system error.
[[noreturn]] void raiseSystemError(int systemError, SourcePlace where = SourcePlace::here());

}  // namespace blv
