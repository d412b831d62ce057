// Polling for a key, for the terminal check's polling mode. The programs
// never poll: they wait for a key in the kernel (Device::waitKey). A poll is
// made of what every device offers, keyWaiting and waitKey, so the keys a
// poll returns are decoded exactly as the keys a wait returns.
#pragma once

#include <chrono>
#include <string>

#include "term/devices.h"

namespace blv {

// The next key when one is waiting, otherwise the empty text after sleeping
// for `idle` (so a polling loop costs no CPU).
std::string pollKey(Device& device, std::chrono::milliseconds idle = std::chrono::milliseconds(15));

}  // namespace blv
