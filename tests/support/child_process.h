// A test body run in a child process, for what must not happen to the test
// binary itself: an _exit, a signal, a change of user.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace blv {

// Runs body in a forked child, which never returns into the test framework;
// returns its exit status (99 when body threw), 128 + the signal that ended
// it, or -1 when it could not be run.
int statusOfChild(const std::function<int()>& body);

// Runs body in a forked child and returns the text it gave back, sent
// through a pipe: what a fresh process of the test binary computes, its
// memory untouched by the tests before. Empty when the child did not end
// with the whole text (it threw, or died).
std::optional<std::string> textOfChild(const std::function<std::string()>& body);

}  // namespace blv
