// Terminal capabilities the tests choose for themselves, where the terminfo
// entry of a named terminal (terminalCapsFor) is not what is under test.
#pragma once

#include "term/terminal_caps.h"

namespace blv {

// A colour terminal of the xterm kind with UTF-8: what most tests assume.
TerminalCaps ansiTerminalCaps();

}  // namespace blv
