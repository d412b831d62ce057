// The keys end their lines by the rule of a file's keys (LineEnds), as the
// stream device reads them.
#include "term/block_device.h"

namespace blv {

std::string BlockDevice::waitKey() {
  for (;;) {
    if (next_ == keys_.size()) throw KeysUsedUp{};
    std::string key = lineEnds_.keyOf(keys_[next_++]);
    if (!key.empty()) return key;
  }
}

std::string_view BlockDevice::bufferedKeys() {
  next_ += lineEnds_.endedAhead(keys_.substr(next_));
  return keys_.substr(next_);
}

void BlockDevice::keysTaken(std::size_t count) {
  lineEnds_.taken(keys_.substr(next_, count));
  next_ += count;
}

}  // namespace blv
