// Syncing on a thread of its own, so that the thread computing a weekly run
// does not wait for the disk to make the new week durable.
//
// BackgroundSync makes a file that is written front to back durable while it
// is being written, so that the fsync that completes it has only its last
// bytes left to wait for. Making bytes durable costs time in proportion to
// their number, even when the disk's write-back has long taken them: a
// virtual disk keeps them in its host's cache until asked to make them
// durable. Its thread therefore runs fdatasync on the file each time
// SYNC_STEP more bytes have been written, while the run goes on; the final
// fsync then costs about what one of a small file does. The writes
// themselves are made by the caller: a thread of their own saved no time
// measurably and cost more CPU.
//
// The thread starts at the first step, with every signal blocked, so that
// the program's handlers run on the thread that uses the screen; a short run
// never starts it. Where no thread can be had, the final fsync does all the
// work, as it would without it.
//
// BackgroundWriter writes whole blocks to a descriptor in the order given,
// on a thread of its own, while the caller fills the next block: for a
// transcript of many blocks going to a file, the writing is then off the
// thread that forms it. One block is out at a time; a failed write stops
// the writing for good and is reported at the next hand-over or wait, on
// the caller's thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace blv {

// Starts body on thread with every signal blocked (a new thread inherits
// the mask in force when it is created), so that the program's handlers run
// on its main thread; false when the system has no thread to give.
bool startQuietThread(std::thread& thread, std::function<void()> body);

// A moment's rest in a loop that looks at what another thread changes.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// The first part of a wait for another thread that is most likely about to
// be done: looks at done() a while, then gives the processor up in turns
// for about a millisecond. True once done() holds; false when the caller is
// to sleep its own way. Waking a sleeping thread costs its waker several
// microseconds, more than most of these waits last.
template <typename Done>
bool awaitBriefly(Done done) {
  for (int look = 0; look < 512; ++look) {
    if (done()) return true;
    relax();
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
  for (int turn = 0;; ++turn) {
    if (done()) return true;
    std::this_thread::yield();
    if (turn % 64 == 63 && std::chrono::steady_clock::now() > until) return false;
  }
}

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

class BackgroundWriter {
 public:
  BackgroundWriter() = default;
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Starts the thread: false when the system has no thread to give.
  bool start();
  bool started() const { return thread_.joinable(); }
  // Waits until the block handed over last is written; then hands over the
  // size bytes at `bytes` for fd, which must stay as they are until the next
  // hand-over or wait. Returns the first error a write met (0 for none; then
  // nothing more is written, this block neither).
  int handOver(int fd, const std::uint8_t* bytes, std::size_t size);
  // Waits until the block handed over last is written; the first error a
  // write met, as handOver.
  int wait();

 private:
  void run();

  std::thread thread_;
  // Blocks handed over and blocks written: the writer has work while they
  // differ. Each side waits for the other by looking, then by giving the
  // processor up in turns, and only then asleep: the blocks follow one
  // another closely, and waking a sleeping thread costs the thread that
  // forms the output more than writing a block does.
  std::atomic<std::uint32_t> handed_{0};
  std::atomic<std::uint32_t> written_{0};
  std::atomic<bool> stopping_{false};
  int fd_ = -1;
  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  int error_ = 0;  // set by the writer before written_ counts the block
};

}  // namespace blv
