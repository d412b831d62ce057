/*
 * Chooses between terminal and stream device by testing standard input and output.
 */
#include <unistd.h>

#include "common/devices.h"
#include "common/stream_device.h"
#include "common/terminal_device.h"

namespace blv {

std::unique_ptr<Device> makeDevice() {
  // Redirecting just one of the two already selects the stream device.
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return makeTerminalDevice();
  return makeStreamDevice();
}

}  // namespace blv
