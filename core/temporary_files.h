// The temporary files this process has made and not yet renamed into place
// or removed, so that an end that cannot unwind (a signal, the end at a
// screen that cannot be written) still removes them.
//
// A few slots of fixed size, each free, being filled, or holding a path;
// filled by the thread that made the file and read by removeTemporaryFiles(),
// which a signal handler may call: it only reads the slots and unlinks.
#pragma once

namespace blv {

// Notes path (a file just created) for removal at a sudden end; returns the
// slot to give back, or -1 when no slot is free or the path too long (the
// next program that locks the folder then removes the file).
int holdTemporaryFile(const char* path) noexcept;

// The file of slot has been renamed into place or removed: it is no longer
// this process's to remove. Nothing for -1.
void releaseTemporaryFile(int slot) noexcept;

// Removes every file held; async-signal-safe, for the ends that do not unwind.
void removeTemporaryFiles() noexcept;

// Removes every file held, then ends the process by signalNumber as if it had
// not been caught; async-signal-safe, for a handler of an ending signal.
void endBySignal(int signalNumber) noexcept;

// For a program without a terminal of its own to give back (belvaro): SIGINT,
// SIGTERM and SIGHUP, where they would end the process, first remove the
// files held, then end it by the same signal.
void removeTemporaryFilesAtSignals() noexcept;

}  // namespace blv
