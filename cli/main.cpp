// belvaro: the command line of the data folder (command_line.h). This file
// ignores the signals a write failure would end belvaro with, and turns what
// ends a command into its message and exit status (cli_error.h has the table).
#include <malloc.h>

#include <csignal>
#include <exception>
#include <iostream>

#include "cli/cli_error.h"
#include "cli/command_line.h"
#include "core/temporary_files.h"

int main(int argc, char** argv) {
  // As the programs do: a closed pipe or a file-size limit is a failed
  // write with its reason, never a silent end.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Ctrl-C or a hang-up during an import or a report takes its temporary
  // file with it.
  blv::removeTemporaryFilesAtSignals();
  // One heap kept to the end: a whole-market command forms tables of
  // megabytes, frees them and forms the next (the week reads the market
  // before and after its run), and fresh pages faulted in from the system
  // cost more than the work done on them. Large blocks come from the heap
  // too, and what is freed stays there for the next.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  try {
    return blv::runCommandLine(argc, argv, blv::CommandSet::NAMED, std::cout, std::cerr);
  } catch (const blv::CliError& error) {
    std::cerr << "belvaro: " << error.what() << "\n";
    return error.status();
  } catch (const std::exception& error) {
    std::cerr << "belvaro: " << error.what() << "\n";
    return blv::EXIT_FAILED;
  }
}
