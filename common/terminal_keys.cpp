/*
 * Turns bytes from a terminal descriptor into keys. next() feeds the decoder through nextByte()
 * until a key is complete; a negative result tells it to time out, go round again or raise an
 * error. waiting() and nextByte() share available_: either may fill it, each byte read lowers it,
 * and discard() clears it together with the decoder.
 */
#include "common/terminal_keys.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "common/runtime_error.h"

namespace blv {

TerminalKeys::TerminalKeys(int inputFd, int wakeFd, Hooks& hooks)
    : inputFd_(inputFd), wakeFd_(wakeFd), hooks_(hooks) {}

bool TerminalKeys::waiting() {
  if (decoder_.hasKey() || available_ > 0) return true;
  int count = 0;
  if (::ioctl(inputFd_, FIONREAD, &count) == 0 && count > 0) available_ = count;
  return available_ > 0;
}

void TerminalKeys::discard() {
  ::tcflush(inputFd_, TCIFLUSH);
  decoder_.reset();
  available_ = 0;
}

std::string TerminalKeys::next(int timeoutMs) {
  for (;;) {
    if (decoder_.hasKey()) return decoder_.takeKey();
    const bool more = decoder_.needsMore();
    const int byte = nextByte(more ? KeyDecoder::ESCAPE_WAIT_MS : timeoutMs);
    if (byte >= 0) {
      decoder_.add(static_cast<std::uint8_t>(byte));
    } else if (byte == END_OF_INPUT) {
      raiseRuntimeError(62);
    } else if (more) {
      // A window change keeps the partial key and starts its wait afresh; only silence settles it.
      if (byte == NO_BYTE) decoder_.timeout();
    } else if (timeoutMs >= 0) {
      return "";
    }
  }
}

int TerminalKeys::nextByte(int timeoutMs) {
  for (;;) {
    if (available_ == 0 || hooks_.inputHeld()) {
      const bool held = hooks_.inputHeld();
      pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {inputFd_, POLLIN, 0}};
      int ready = held ? 0 : ::poll(&fds[1], 1, 0);
      if (ready == 0) {
        // Nothing waiting: the owner may draw, then the wait sleeps.
        hooks_.beforeSleep();
        // wakeFd_ stands first in fds, so a count of 1 leaves the input out while keys are held.
        ready = ::poll(fds, hooks_.inputHeld() ? 1 : 2, timeoutMs);
        if (ready < 0 && errno == EINTR) return timeoutMs >= 0 ? NO_BYTE : WINDOW_CHANGE;
        if (ready < 0) return END_OF_INPUT;
        if (ready == 0) return NO_BYTE;
        if (fds[0].revents != 0) {
          hooks_.windowChanged();
          return WINDOW_CHANGE;
        }
      } else if (ready < 0) {
        if (errno == EINTR) continue;
        return END_OF_INPUT;
      }
      int count = 0;
      // When FIONREAD gives no count, 1 still leads to read(), which returns 0 at end of input.
      available_ = ::ioctl(inputFd_, FIONREAD, &count) == 0 && count > 0 ? count : 1;
    }
    unsigned char byte;
    const ssize_t n = ::read(inputFd_, &byte, 1);
    if (n == 1) {
      --available_;
      return byte;
    }
    // The count no longer holds, so a retry polls again.
    available_ = 0;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return END_OF_INPUT;
  }
}

}  // namespace blv
