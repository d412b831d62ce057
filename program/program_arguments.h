// The command line of the three programs. They take no argument: a program
// answers --help and --version and refuses anything else before it opens or
// creates a file, so that a mistyped option never starts a run in the wrong
// place.
#pragma once

#include <optional>
#include <string_view>

namespace blv {

// What each program says of itself under --help: one line of what it does.
struct ProgramInfo {
  std::string_view name;     // "BLVMENU"
  std::string_view purpose;  // one sentence
};

// With no argument, nothing (the program runs). Otherwise the exit status to
// end with at once: 0 after --help (usage on standard output) or --version
// ("<name> <version>"), 2 after any other argument (the usage on standard
// error).
std::optional<int> answerArguments(int argc, const char* const* argv, const ProgramInfo& info);

}  // namespace blv
