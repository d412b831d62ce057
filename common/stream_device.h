// The stream device: used when keyboard input or screen output is not a
// terminal.
//
// Keys are the bytes of standard input; a carriage return, a line feed, or
// the pair of them is one Enter (code 13). At the end of input a key read
// raises error 62. Output is a plain transcript in UTF-8: every printed
// character as its code page 437 glyph, and a line break wherever the console
// starts a new line or moves the cursor to another row. No escape sequence or
// other control character is ever written; the bell is left out.
#pragma once

#include <memory>

#include "common/devices.h"

namespace blv {

// The stream device on standard input and output.
std::unique_ptr<Device> makeStreamDevice();
// The stream device on the given descriptors (for tests).
std::unique_ptr<Device> makeStreamDevice(int inputFd, int outputFd);

}  // namespace blv
