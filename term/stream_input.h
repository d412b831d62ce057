// The keys of the stream device: the bytes of its input descriptor, a
// carriage return, a line feed, or the pair of them one Enter (code 13).
//
// Input from a regular file is read in blocks of BLOCK bytes; giveBack()
// moves the file offset back over what was read but not used, so that the
// next program reads on exactly where this one stopped. Other input (a pipe,
// a terminal) is read one byte at a time for the same reason. Of a block,
// buffer_[start_..] is still to be used; the line ends follow LineEnds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "term/line_ends.h"

namespace blv {

class StreamInput {
 public:
  static constexpr std::size_t BLOCK = 65536;

  explicit StreamInput(int fd);

  // True when the keys come from a file (regular or a character device that
  // is not a terminal): they are all there, and nobody waits to see a prompt.
  bool fromFile() const { return fromFile_; }
  // True when the keys come from a regular file.
  bool fromRegularFile() const { return regular_; }
  // The next key, or the empty text at the end of input; raises the system
  // error of a failing read.
  std::string nextKey();
  // The keys read ahead from a file and not yet used, as their bytes (the
  // line feed of a CR LF already dropped); empty when there are none or the
  // keys do not come from a file. taken(n) uses up the first n of them.
  std::string_view buffered();
  void taken(std::size_t count);
  // buffered(), after reading on from a regular file until at least wanted
  // bytes are buffered or the file has no more (wanted well below BLOCK:
  // the buffer never grows beyond its block).
  std::string_view bufferedAhead(std::size_t wanted);
  // Moves a regular file's offset back over the bytes read and not used.
  void giveBack();

 private:
  // The next byte, or -1 at the end of input.
  int nextByte();
  // Reads up to count bytes onto the end of buffer_; 0 at the end of input.
  std::size_t readMore(std::size_t count);

  int fd_;
  bool fromFile_ = false;
  bool regular_ = false;
  LineEnds lineEnds_;
  std::string buffer_;
  std::size_t start_ = 0;
  bool ended_ = false;  // a read found the end of the file
};

}  // namespace blv
