// The exit statuses of belvaro, the failure that ends a command with one,
// and the forms every message takes.
//
// Each status says one thing, for every command alike:
//   0  done (what was asked for is stored or written; a step after it that
//      failed is a warning on standard error, never a failure)
//   1  failure: nothing was stored (the reason is on standard error)
//   2  bad input: the command line or an input file, nothing was stored
//   3  MARKET.DAT is in use by another program, nothing was stored
// A message names the file and the reason in words; a field of an input file
// is shown through quotedField(), so that no message can carry a control byte or
// a long field.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace blv {

class RuntimeError;

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_INPUT = 2;
constexpr int EXIT_BUSY = 3;

// The longest part of a field a message shows.
constexpr std::size_t QUOTED_CHARACTERS = 40;

// Ends the command: its message goes to standard error as "belvaro: ...".
class CliError : public std::runtime_error {
 public:
  CliError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// A field as a message shows it: in double quotes, control bytes, quotes and
// backslashes escaped (\n, \", \\, \x01), bytes that are not UTF-8 as \xFF,
// and cut after QUOTED_CHARACTERS characters with "..." after the quote.
std::string quotedField(std::string_view field);

// Refuses an input file at a line: status 2, "FILE:LINE: what".
[[noreturn]] void refuseAt(const std::filesystem::path& file, int line, const std::string& what);

// Refuses an input file as a whole: status 2, "FILE: what".
[[noreturn]] void refuseFile(const std::filesystem::path& file, const std::string& what);

// The failure of a file operation on `path` that raised `error`: status 3
// when another program holds the file, else status 1, "PATH: reason" with
// the reason in words.
CliError fileFailure(const std::filesystem::path& path, const RuntimeError& error);

// The reason for an operating-system error number, in words.
std::string systemReason(int systemError);

// Writes "belvaro: what" to standard error: where a command found or put
// something, never a problem.
void note(const std::string& what);

// Writes "belvaro: warning: what" to standard error.
void warn(const std::string& what);

}  // namespace blv
