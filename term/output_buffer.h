// The bytes a device writes to its output descriptor, collected in a block of
// BLOCK bytes: the first used_ bytes of block_ are written yet. A full block
// goes out as a whole; flush() writes what is collected and waits until it
// is written. A write that fails (a full disk, a closed pipe) ends the
// program with a message on standard error: output is never dropped
// silently. The writes are made on the caller's thread: a block handed to a
// thread of its own saved no time measurably and cost more CPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace blv {

class OutputBuffer {
 public:
  static constexpr std::size_t BLOCK = 65536;

  explicit OutputBuffer(int fd) : fd_(fd) {}

  // Where the next bytes go, and how many fit before the block is full;
  // advance(n) keeps n bytes written there.
  char* end() { return reinterpret_cast<char*>(block_.data()) + used_; }
  std::size_t room() const { return BLOCK - used_; }
  void advance(std::size_t count) { used_ += count; }
  // Sends the block unless count more bytes fit in it (count at most BLOCK).
  void makeRoom(std::size_t count) {
    if (count > room()) sendBlock();
  }

  void put(char c) {
    makeRoom(1);
    block_[used_++] = static_cast<std::uint8_t>(c);
  }
  void putBlanks(std::size_t count) {
    while (count > 0) {
      makeRoom(1);
      const std::size_t n = count < room() ? count : room();
      std::memset(end(), ' ', n);
      used_ += n;
      count -= n;
    }
  }

  // Writes the bytes collected and goes on in a new block.
  void sendBlock() { flush(); }
  // Writes the bytes collected.
  void flush();

 private:
  int fd_;
  std::vector<std::uint8_t> block_ = std::vector<std::uint8_t>(BLOCK);
  std::size_t used_ = 0;
};

}  // namespace blv
