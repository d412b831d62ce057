// What every program does before anything else, and how it ends when its
// screen cannot be written.
//
// After prepareProcess() descriptors 0, 1 and 2 are open (a closed one on
// /dev/null), so no file the program opens later can take one of their
// numbers, and SIGPIPE and SIGXFSZ are ignored, so a closed pipe and a
// file-size limit arrive as write errors instead of killing the program.
#pragma once

#include <string_view>

namespace blv {

// Exit status of a program whose screen or transcript could not be written.
constexpr int OUTPUT_FAILURE_STATUS = 3;
// Exit status of a program that ended on a failure (a report, an unwritable
// screen) after its work was stored: the weekly run's new week is in place
// and must not be run again; the report or message says what failed.
constexpr int STORED_BUT_FAILED_STATUS = 4;

// From now on the program's work is stored: an end on a failure exits with
// STORED_BUT_FAILED_STATUS instead of its own status.
void markWorkStored();
// The status to end with: 0 stays 0; any failure status is
// STORED_BUT_FAILED_STATUS once the work is stored.
int endStatus(int status);

// Opens any closed standard descriptor on /dev/null (ending the process with
// OUTPUT_FAILURE_STATUS when /dev/null cannot be opened) and ignores SIGPIPE
// and SIGXFSZ; programName is the name endOnOutputFailure() reports under.
void prepareProcess(std::string_view programName);

// Writes "<program>: cannot write the screen: <reason>" on standard error and
// ends the process at once with endStatus(OUTPUT_FAILURE_STATUS).
[[noreturn]] void endOnOutputFailure(int systemError);

}  // namespace blv
