#include "term/terminal_keys.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "core/runtime_error.h"
#include "term/type_ahead.h"

namespace blv {

TerminalKeys::TerminalKeys(int inputFd, int wakeFd, Hooks& hooks)
    : inputFd_(inputFd), wakeFd_(wakeFd), hooks_(hooks), buffer_(takeTypeAhead()) {}

bool TerminalKeys::waiting() {
  if (decoder_.hasKey() || pos_ < buffer_.size()) return true;
  int count = 0;
  return ::ioctl(inputFd_, FIONREAD, &count) == 0 && count > 0;
}

void TerminalKeys::discard() {
  ::tcflush(inputFd_, TCIFLUSH);
  decoder_.reset();
  buffer_.clear();
  pos_ = 0;
  held_.clear();
}

std::string TerminalKeys::unusedBytes() const {
  return held_ + buffer_.substr(pos_);
}

std::string TerminalKeys::next(int timeoutMs) {
  for (;;) {
    if (decoder_.hasKey()) {
      std::string key = decoder_.takeKey();
      if (!decoder_.hasKey() && !decoder_.needsMore()) held_.clear();
      return key;
    }
    const bool more = decoder_.needsMore();
    const int byte = nextByte(more ? KeyDecoder::ESCAPE_WAIT_MS : timeoutMs);
    if (byte >= 0) {
      decoder_.add(static_cast<std::uint8_t>(byte));
      if (decoder_.hasKey()) {
        // A byte that does not belong to what was held is decoded afresh
        // after the keys it ended, so beyond the first key only this byte
        // can be left (held, or a key of its own).
        held_.assign(1, static_cast<char>(byte));
      } else if (decoder_.needsMore()) {
        held_.push_back(static_cast<char>(byte));
      } else {
        held_.clear();
      }
    } else if (byte == END_OF_INPUT) {
      raiseRuntimeError(ErrorNumber::INPUT_PAST_END);
    } else if (more) {
      if (byte == NO_BYTE) {
        decoder_.timeout();
        if (!decoder_.needsMore()) held_.clear();
      }
    } else if (timeoutMs >= 0) {
      return "";
    }
  }
}

int TerminalKeys::nextByte(int timeoutMs) {
  for (;;) {
    const bool held = hooks_.inputHeld();
    if (!held && pos_ < buffer_.size()) return static_cast<unsigned char>(buffer_[pos_++]);
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {inputFd_, POLLIN, 0}};
    int ready = held ? 0 : ::poll(&fds[1], 1, 0);
    if (ready == 0) {
      // Nothing waiting: the owner may draw, then the wait sleeps.
      hooks_.beforeSleep();
      if (!hooks_.inputHeld() && pos_ < buffer_.size()) continue;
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
    // Bytes already read (passed on, or held back) come before the terminal's.
    if (pos_ < buffer_.size()) continue;
    char block[READ_BLOCK];
    const ssize_t n = ::read(inputFd_, block, sizeof block);
    if (n > 0) {
      buffer_.assign(block, static_cast<std::size_t>(n));
      pos_ = 0;
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return END_OF_INPUT;
  }
}

}  // namespace blv
