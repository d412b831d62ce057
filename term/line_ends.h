// LineEnds: how the keys of a text read as a file end their lines. A
// carriage return, a line feed, or the pair of them is one Enter (code 13):
// a line feed right after a carriage return belongs to it and is dropped,
// whether the return was taken as a key or among the keys read ahead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace blv {

class LineEnds {
 public:
  // The key of the next byte of the text; empty for a line feed that ends a
  // carriage return's line.
  std::string keyOf(char byte) {
    const bool endsReturn = afterReturn_ && byte == '\n';
    afterReturn_ = byte == '\r';
    if (endsReturn) return {};
    if (byte == '\n') return "\r";
    return std::string(1, byte);
  }
  // How many of the first bytes of ahead (0 or 1) end a line already given
  // as a key; the bytes after them are keys.
  std::size_t endedAhead(std::string_view ahead) {
    if (ahead.empty()) return 0;
    const bool endsReturn = afterReturn_ && ahead.front() == '\n';
    afterReturn_ = false;
    return endsReturn ? 1 : 0;
  }
  // The bytes read ahead that were used as keys, in one piece.
  void taken(std::string_view used) {
    if (!used.empty() && used.back() == '\r') afterReturn_ = true;
  }
  void reset() { afterReturn_ = false; }

 private:
  bool afterReturn_ = false;  // the last key used was a carriage return
};

}  // namespace blv
