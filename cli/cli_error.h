// The exit statuses of belvaro and the failure that ends a command with one.
#pragma once

#include <stdexcept>
#include <string>

namespace blv {

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_INPUT = 2;
constexpr int EXIT_BUSY = 3;

// Ends the command: its message goes to standard error as "belvaro: ...".
class CliError : public std::runtime_error {
 public:
  CliError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace blv
