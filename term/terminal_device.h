// The terminal device: a real terminal in raw mode.
#pragma once

#include <memory>

#include "term/devices.h"

namespace blv {

// Takes standard input and output (both terminals) into raw mode and returns
// the device; the terminal is given back by release(), by the destructor,
// and on the signals that end a program (see terminal_mode.h).
std::unique_ptr<Device> makeTerminalDevice();

// The stream device for output with keys read raw from the terminal on
// standard input (standard output redirected, or a terminal that cannot be
// addressed).
std::unique_ptr<Device> makeRawKeysDevice(std::unique_ptr<Device> output);

}  // namespace blv
