// The stream device: used when keyboard input or screen output is not a
// terminal.
//
// Keys are the bytes of standard input; a carriage return, a line feed, or
// the pair of them is one Enter (code 13). At the end of input a key read
// raises error 62. Output is a plain transcript in UTF-8: every printed
// character as its code page 437 glyph, in the order printed; a line break at
// each new line and before text that lands on another row than the line
// before it; blanks before text placed right of where the row's text
// stopped, so that it keeps its column. A typed line appears as it was
// accepted. No escape sequence or other control character is ever written;
// the bell is left out. The device keeps no screen, only its current line.
#pragma once

#include <memory>

#include "term/devices.h"

namespace blv {

// The stream device on standard input and output.
std::unique_ptr<Device> makeStreamDevice();
// The stream device on the given descriptors (for tests).
std::unique_ptr<Device> makeStreamDevice(int inputFd, int outputFd);

}  // namespace blv
