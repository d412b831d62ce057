// The bytes a device writes to its output descriptor, collected in a block of
// BLOCK bytes: the first used_ bytes of block_ are written yet. A full block
// goes out as a whole; flush() writes what is collected and waits until it
// is written. A write that fails (a full disk, a closed pipe) ends the
// program with a message on standard error: output is never dropped
// silently. The writes are made on the caller's thread, unless writeBehind()
// asked for them to be made on a thread of their own (BackgroundWriter): a
// full block then goes to that thread, and the buffer goes on filling a
// second one. That pays only where forming the bytes is the whole work of
// the caller's thread and the output is long (a transcript of the weekly
// run from a file into a file); elsewhere it cost more than it saved. A
// failed write is then found at the next full block or flush(), and ends
// the program the same way.
//
// A buffer can also collect into a piece of memory the caller owns (target):
// it then writes nothing, and a block that would have to go out raises
// BlockFull instead, so that the bytes collected are always all there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/background_io.h"

namespace blv {

class OutputBuffer {
 public:
  static constexpr std::size_t BLOCK = 65536;

  // Raised for a buffer collecting into memory when that memory is full.
  struct BlockFull {};

  explicit OutputBuffer(int fd) : fd_(fd), own_(BLOCK), block_(own_.data()) {}
  // A buffer collecting into memory from the start: no block of its own.
  OutputBuffer() : fd_(-1), capacity_(0) {}

  // From now on collects into the capacity bytes at `at` instead of writing;
  // nothing is collected there yet.
  void target(char* at, std::size_t capacity) {
    fd_ = -1;
    block_ = reinterpret_cast<std::uint8_t*>(at);
    capacity_ = capacity;
    used_ = 0;
  }
  // The bytes collected since the block was last sent or targeted.
  std::size_t used() const { return used_; }

  // Where the next bytes go, and how many fit before the block is full;
  // advance(n) keeps n bytes written there.
  char* end() { return reinterpret_cast<char*>(block_) + used_; }
  std::size_t room() const { return capacity_ - used_; }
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

  // Writes the bytes collected and goes on in a new block (raises BlockFull
  // when collecting into memory).
  void sendBlock() {
    if (fd_ < 0) throw BlockFull{};
    if (behind_)
      handOver();
    else
      flush();
  }
  // Writes the bytes collected (nothing when collecting into memory) and
  // waits until everything handed to the writing thread is written.
  void flush();

  // From the second full block on, full blocks are written on a thread of
  // their own (nothing changes when collecting into memory, or where no
  // thread can be had).
  void writeBehind() { behind_ = fd_ >= 0; }

 private:
  int fd_;
  std::vector<std::uint8_t> own_;
  std::uint8_t* block_ = nullptr;
  std::size_t capacity_ = BLOCK;
  std::size_t used_ = 0;

  void handOver();
  bool behind_ = false;
  int blocksSent_ = 0;
  // The block being written while block_ fills, and the thread writing it.
  std::vector<std::uint8_t> other_;
  std::unique_ptr<BackgroundWriter> writer_;
};

}  // namespace blv
