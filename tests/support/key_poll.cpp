/*
 * Sleeps only when no key waits, so a waiting key returns undelayed.
 */
#include "tests/support/key_poll.h"

#include <thread>

namespace blv {

std::string pollKey(Device& device, std::chrono::milliseconds idle) {
  if (device.keyWaiting()) return device.waitKey();
  std::this_thread::sleep_for(idle);
  return "";
}

}  // namespace blv
