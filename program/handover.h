// Program hand-over: the running program is replaced by another program of
// the system, found by its name in the current directory. No arguments are
// passed; the environment is unchanged but for the keys typed ahead that this
// program read and did not use (type_ahead.h).
#pragma once

#include <string>

namespace blv {

class Console;

// Shows the screen, gives the terminal back and replaces this process by the
// program `name` of the current directory. Returns only by raising a
// run-time error: 53 when the current directory does not hold the program,
// otherwise the error of the operating system's refusal (the terminal is
// taken again first).
void handOver(Console& console, const std::string& name);

}  // namespace blv
