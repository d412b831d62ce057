// The stream device: used when keyboard input or screen output is not a
// terminal.
//
// Keys are the bytes of standard input (stream_input.h); at the end of input
// a key read raises error 62. Output is a plain transcript in UTF-8
// (transcript_layout.h): a typed line appears as it was accepted, and the
// bell is left out. The device keeps no screen, only the transcript's
// current line. A transcript that cannot be written ends the program with a
// message on standard error (output_buffer.h).
#pragma once

#include <memory>

#include "term/devices.h"

namespace blv {

// The stream device on standard input and output.
std::unique_ptr<Device> makeStreamDevice();
// The stream device on the given descriptors (for tests).
std::unique_ptr<Device> makeStreamDevice(int inputFd, int outputFd);

}  // namespace blv
