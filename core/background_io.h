// Writing and syncing on threads of their own, so that the thread computing
// a weekly run does not wait for the disk.
//
// BlockWriter writes blocks of bytes to a descriptor in the order they are
// handed to it, one at a time: the next block is filled while the one before
// is being written (double buffering, two blocks of memory in all).
//
// BackgroundSync makes a file that is written front to back durable while it
// is being written, so that the fsync that completes it has only its last
// bytes left to wait for. Making bytes durable costs time in proportion to
// their number, even when the disk's write-back has long taken them: a
// virtual disk keeps them in its host's cache until asked to make them
// durable. Its thread therefore runs fdatasync on the file each time
// SYNC_STEP more bytes have been written, while the run goes on; the final
// fsync then costs about what one of a small file does.
//
// Both threads start at the first block or step, with every signal blocked,
// so that the program's handlers run on the thread that uses the screen; a
// short run never starts them. Where no thread can be had, the work is done
// on the caller's thread, as it would be without them.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/file_io.h"

namespace blv {

class BlockWriter {
 public:
  BlockWriter() = default;
  // Waits for the block under way.
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Waits for the block handed over before; when that one was written, hands
  // over the first size bytes of bytes, to be written all to fd at offset
  // (pwrite), or at fd's file position for offset -1 (write), and gives back
  // in bytes the earlier block's buffer, its size and contents unspecified.
  // Returns 0, or the system error that the earlier block met (or
  // NOTHING_WRITTEN); bytes then stay with the caller, unwritten.
  int send(int fd, std::vector<std::uint8_t>& bytes, std::size_t size, off_t offset);
  // Waits for the block under way; when that one was written, writes size
  // bytes as send would, but on the caller's thread and at once: for
  // writes that are waited for anyway (a prompt a peer must see, a record
  // whose failure must show at once), which a second thread would only
  // delay. Returns what the earlier block met, or what this write meets.
  int writeNow(int fd, const std::uint8_t* bytes, std::size_t size, off_t offset);
  // Waits for the block under way; returns what send would.
  int wait() noexcept;

 private:
  void run();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> block_;  // the block being written, then written
  std::size_t size_ = 0;             // its bytes to write
  int fd_ = -1;
  off_t offset_ = -1;
  bool busy_ = false;  // block_ handed over and not yet written
  bool stopping_ = false;
  int error_ = 0;  // what writing block_ met
};

class BackgroundSync {
 public:
  // Bytes written between two background syncs.
  static constexpr off_t SYNC_STEP = 1024 * 1024;

  BackgroundSync() = default;
  ~BackgroundSync();
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;

  // fd now holds length bytes written front to back. Asks for a sync once
  // these are SYNC_STEP beyond what was last asked for. fd stays open until
  // finish().
  void written(int fd, off_t length);
  // Waits for the syncs asked for, stops the thread and returns the first
  // error a background sync met (0 for none): the kernel reports a failed
  // write-back once per open file, so the final fsync alone could miss it.
  // Afterwards the object is as new, ready for another file.
  int finish() noexcept;

 private:
  void run();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int fd_ = -1;
  off_t asked_ = 0;      // bytes asked to be made durable
  bool wanted_ = false;  // a sync asked for and not yet begun
  bool stopping_ = false;
  int error_ = 0;
};

}  // namespace blv
