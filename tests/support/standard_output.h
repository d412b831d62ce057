// What a function writes to standard output, for the tests of commands that
// write there.
#pragma once

#include <functional>
#include <string>

namespace blv {

// What `write` puts on standard output (a file "stdout.txt" in the current
// directory, standard output itself again afterwards).
std::string standardOutputOf(const std::function<void()>& write);

}  // namespace blv
