#include "core/background_io.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/file_io.h"

namespace blv {

bool startQuietThread(std::thread& thread, std::function<void()> body) {
  sigset_t all;
  sigset_t former;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &former);
  bool started = true;
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &former, nullptr);
  return started;
}

BackgroundSync::~BackgroundSync() {
  finish();
}

void BackgroundSync::written(int fd, off_t length) {
  if (length - asked_ < SYNC_STEP) return;
  if (!thread_.joinable()) {
    fd_ = fd;
    asked_ = length;
    wanted_ = true;
    stopping_ = false;
    error_ = 0;
    // Without a thread the final fsync does all the work.
    if (!startQuietThread(thread_, [this] { run(); })) wanted_ = false;
    return;
  }
  {
    std::lock_guard<std::mutex> hold(mutex_);
    asked_ = length;
    wanted_ = true;
  }
  wake_.notify_one();
}

void BackgroundSync::run() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    wake_.wait(hold, [this] { return wanted_ || stopping_; });
    // A sync asked for is made even when stopping: the final fsync then has
    // that much less to do.
    if (!wanted_) return;
    wanted_ = false;
    const int fd = fd_;
    hold.unlock();
    int failure = 0;
    while (::fdatasync(fd) != 0) {
      if (errno == EINTR) continue;
      // A file system that cannot sync leaves the work to the final fsync,
      // which reports what matters.
      if (errno != EINVAL && errno != EROFS) failure = errno;
      break;
    }
    hold.lock();
    if (failure != 0 && error_ == 0) error_ = failure;
  }
}

int BackgroundSync::finish() noexcept {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  const int error = error_;
  fd_ = -1;
  asked_ = 0;
  wanted_ = false;
  stopping_ = false;
  error_ = 0;
  return error;
}

namespace {

// Waits until done() holds: briefly (awaitBriefly), then asleep until
// `watched` changes (its changer notifies).
template <typename Done>
void awaitChange(const std::atomic<std::uint32_t>& watched, Done done) {
  if (awaitBriefly(done)) return;
  for (;;) {
    // The value before the look: a change after it ends the wait at once.
    const std::uint32_t seen = watched.load();
    if (done()) return;
    watched.wait(seen);
  }
}

}  // namespace

BackgroundWriter::~BackgroundWriter() {
  if (!thread_.joinable()) return;
  wait();
  stopping_.store(true);
  handed_.fetch_add(1);
  handed_.notify_all();
  thread_.join();
}

bool BackgroundWriter::start() {
  return started() || startQuietThread(thread_, [this] { run(); });
}

int BackgroundWriter::handOver(int fd, const std::uint8_t* bytes, std::size_t size) {
  if (const int error = wait(); error != 0) return error;
  fd_ = fd;
  bytes_ = bytes;
  size_ = size;
  handed_.fetch_add(1);
  handed_.notify_all();
  return 0;
}

int BackgroundWriter::wait() {
  const std::uint32_t handed = handed_.load(std::memory_order_relaxed);
  awaitChange(written_, [&] { return written_.load(std::memory_order_acquire) == handed; });
  return error_;
}

void BackgroundWriter::run() {
  for (std::uint32_t done = 0;;) {
    awaitChange(handed_, [&] { return handed_.load(std::memory_order_acquire) != done; });
    if (stopping_.load()) return;
    if (error_ == 0) {
      int result = writeAll(fd_, bytes_, size_);
      if (result == NOTHING_WRITTEN) result = EIO;
      error_ = result;
    }
    written_.store(++done, std::memory_order_release);
    written_.notify_all();
  }
}

}  // namespace blv
