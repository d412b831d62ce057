// StreamInput reads whole blocks only from a regular file, whose offset can
// be moved back at a hand-over; from anything else a byte at a time, so that
// no byte meant for the next program is ever taken.
#include "term/stream_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/runtime_error.h"

namespace blv {

StreamInput::StreamInput(int fd) : fd_(fd) {
  struct stat st {};
  fromFile_ = fstat(fd_, &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode));
  regular_ = fromFile_ && S_ISREG(st.st_mode);
  if (fromFile_ && isatty(fd_)) fromFile_ = false;
}

std::string StreamInput::nextKey() {
  for (;;) {
    const int byte = nextByte();
    if (byte < 0) return {};
    std::string key = lineEnds_.keyOf(static_cast<char>(byte));
    if (!key.empty()) return key;
  }
}

std::string_view StreamInput::buffered() {
  if (!fromFile_) return {};
  start_ += lineEnds_.endedAhead(std::string_view(buffer_).substr(start_));
  return std::string_view(buffer_).substr(start_);
}

void StreamInput::taken(std::size_t count) {
  lineEnds_.taken(std::string_view(buffer_).substr(start_, count));
  start_ += count;
}

std::string_view StreamInput::bufferedAhead(std::size_t wanted) {
  if (regular_ && !ended_ && buffer_.size() - start_ < wanted) {
    // The bytes used go, the rest moves to the front, and the block is
    // filled up from the file: the buffer keeps the one block it has.
    buffer_.erase(0, start_);
    start_ = 0;
    if (buffer_.capacity() < BLOCK) buffer_.reserve(BLOCK);
    while (buffer_.size() < wanted && buffer_.size() < buffer_.capacity() &&
           readMore(buffer_.capacity() - buffer_.size()) != 0) {
    }
  }
  return buffered();
}

std::size_t StreamInput::readMore(std::size_t count) {
  const std::size_t before = buffer_.size();
  buffer_.resize(before + count);
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data() + before, count);
    if (got > 0) {
      buffer_.resize(before + static_cast<std::size_t>(got));
      return static_cast<std::size_t>(got);
    }
    if (got < 0 && errno == EINTR) continue;
    buffer_.resize(before);
    if (got == 0) ended_ = true;
    if (got < 0 && errno != EIO) raiseSystemError(errno);
    return 0;
  }
}

void StreamInput::giveBack() {
  if (!regular_ || start_ == buffer_.size()) return;
  const auto unused = static_cast<off_t>(buffer_.size() - start_);
  if (lseek(fd_, -unused, SEEK_CUR) >= 0) {
    buffer_.clear();
    start_ = 0;
  }
}

int StreamInput::nextByte() {
  if (start_ < buffer_.size()) return static_cast<unsigned char>(buffer_[start_++]);
  buffer_.clear();
  start_ = 0;
  const std::size_t want = regular_ ? BLOCK : 1;
  buffer_.resize(want);
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), want);
    if (got > 0) {
      buffer_.resize(static_cast<std::size_t>(got));
      return static_cast<unsigned char>(buffer_[start_++]);
    }
    if (got < 0 && errno == EINTR) continue;
    buffer_.clear();
    if (got < 0 && errno != EIO) raiseSystemError(errno);
    return -1;
  }
}

}  // namespace blv
