// The keys follow StreamInput's reading of a file step for step: a line feed
// right after a carriage return is dropped, whether the return was taken as
// a key or among the buffered bytes.
#include "term/block_device.h"

namespace blv {

std::string BlockDevice::waitKey() {
  for (;;) {
    if (next_ == keys_.size()) throw KeysUsedUp{};
    const char byte = keys_[next_++];
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (byte == '\n') continue;
    }
    if (byte == '\r') {
      skipLineFeed_ = true;
      return "\r";
    }
    if (byte == '\n') return "\r";
    return std::string(1, byte);
  }
}

std::string_view BlockDevice::bufferedKeys() {
  if (next_ == keys_.size()) return {};
  if (skipLineFeed_) {
    skipLineFeed_ = false;
    if (keys_[next_] == '\n' && ++next_ == keys_.size()) return {};
  }
  return keys_.substr(next_);
}

void BlockDevice::keysTaken(std::size_t count) {
  next_ += count;
  if (count != 0 && keys_[next_ - 1] == '\r') skipLineFeed_ = true;
}

}  // namespace blv
