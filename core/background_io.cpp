#include "core/background_io.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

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

}  // namespace blv
