// The terminal device: a real terminal in raw mode.
#pragma once

#include <memory>

#include "common/devices.h"

namespace blv {

// Takes standard input and output (both terminals) into raw mode and returns
// the device; the terminal is given back by release(), by the destructor, and
// on SIGINT, SIGTERM and SIGHUP.
std::unique_ptr<Device> makeTerminalDevice();

}  // namespace blv
