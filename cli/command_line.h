// belvaro's whole command line: its own options, its commands, and what a
// refused command line says.
#pragma once

#include <iosfwd>

namespace blv {

// Which commands a command line is read with.
enum class CommandSet {
  // Every command, as `belvaro --help` lists them.
  ALL,
  // Only those the words can name: the one command they name when they name
  // just one, none when they are only belvaro's own options, else all. A
  // command takes a few hundred options and texts to set up, and belvaro
  // starts for every line of a script. What the command line does and says
  // is the same either way.
  NAMED,
};

// Reads the command line and runs what it names (a command, or the main
// menu with none), with CLI11's help and refusals on `out` and `err`.
// Returns the exit status; a command's own failure is raised as CliError.
int runCommandLine(int argc, const char* const* argv, CommandSet set, std::ostream& out,
                   std::ostream& err);

}  // namespace blv
