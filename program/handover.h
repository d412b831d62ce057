// Program hand-over: the running program is replaced by another program of
// the system, found by its name in the current directory, or else (once the
// program has asked for it) beside its own executable; never on PATH. No
// arguments are
// passed; the environment is unchanged but for the keys typed ahead that this
// program read and did not use (type_ahead.h).
#pragma once

#include <string>

namespace blv {

class Console;

// From now on a hand-over whose program is not in the current directory runs
// the one of that name beside this program's own executable, so that the
// installed programs work in a data folder without links to them. The three
// programs ask for it at start-up; a program that embeds them (a test) finds
// programs in the current directory only.
void findProgramsBesideExecutable();

// Shows the screen, gives the terminal back and replaces this process by the
// program `name`. Returns only by raising a run-time error: 53 when no such
// program is found, otherwise the error of the operating system's refusal
// (the terminal is taken again first).
void handOver(Console& console, const std::string& name);

}  // namespace blv
