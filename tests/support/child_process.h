// A test body run in a child process, for what must not happen to the test
// binary itself: an _exit, a signal, a change of user.
#pragma once

#include <functional>

namespace blv {

// Runs body in a forked child, which never returns into the test framework;
// returns its exit status (99 when body threw), 128 + the signal that ended
// it, or -1 when it could not be run.
int statusOfChild(const std::function<int()>& body);

}  // namespace blv
