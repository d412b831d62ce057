// The small command interpreter used for the backup copy.
#pragma once

#include <string_view>

namespace blv {

class Console;

// Runs one command line and prints its outcome in one short line. The only
// command understood is COPY <source> <target> (the word in any case, the
// file names as given, relative to the current directory); any other line is
// refused with a short message. The outcome is shown at once; a refusal or
// a failed copy stays for a moment to be read. Never raises an error for a
// failed copy.
void runCommandLine(Console& console, std::string_view line);

}  // namespace blv
