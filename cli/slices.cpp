// Slices on threads kept for the command: the first work in slices starts
// them, and they wait between pieces of work until the process ends. A
// piece handed to them costs one wake-up rather than a thread started and
// joined per slice, which on a virtual machine is most of a small piece's
// time. One piece at a time uses them: a piece started while they are busy
// (from another thread, or from within a slice) gets threads of its own.
#include "cli/slices.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace blv {

namespace {

// No more threads than the most slices a command asks for, less this one.
constexpr unsigned MOST_HELPERS = 7;

unsigned processors() {
  static const unsigned count = std::max(std::thread::hardware_concurrency(), 1U);
  return count;
}

class SlicePool {
 public:
  // The pool of the process, never torn down: its threads may still wait
  // while the process exits.
  static SlicePool& instance() {
    static SlicePool* pool = new SlicePool;
    return *pool;
  }

  // Has up to `helpers` threads started (no more than there are other
  // processors), without waiting for them. Called with the lock held.
  void startThreads(unsigned helpers) {
    const unsigned wanted = std::min({helpers, MOST_HELPERS, processors() - 1});
    if (planned_ >= wanted) return;
    const unsigned more = wanted - planned_;
    try {
      std::thread([this, seen = piece_ - 1, more] {
        grow(seen, more - 1);
        serve(seen);
      }).detach();
      planned_ = wanted;
    } catch (const std::system_error&) {
      // The threads there are do the work.
    }
  }

  void prepare(unsigned helpers) {
    const std::lock_guard lock(mutex_);
    startThreads(helpers);
  }

  // Runs run(slice) for every slice of count, on the pool's threads and this
  // one, and returns once all have ended; false, with nothing run, when the
  // pool is busy with another piece.
  bool share(unsigned count, const std::function<void(unsigned)>& run) {
    std::unique_lock lock(mutex_);
    if (busy_) return false;
    busy_ = true;
    work_ = &run;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    ++piece_;
    // Threads still missing are started by one thread of their own, which
    // then serves too: this one starts at its slices at once.
    startThreads(std::min(count - 1, MOST_HELPERS));
    lock.unlock();
    wake_.notify_all();
    takeSlices(run, count);
    lock.lock();
    // No thread joins the piece from here; those in it end their slices.
    work_ = nullptr;
    idle_.wait(lock, [this] { return inside_ == 0; });
    busy_ = false;
    return true;
  }

 private:
  SlicePool() = default;

  void takeSlices(const std::function<void(unsigned)>& run, unsigned count) {
    for (unsigned slice; (slice = next_.fetch_add(1, std::memory_order_relaxed)) < count;)
      run(slice);
  }

  // Starts `more` threads that serve from the piece after `seen` on.
  void grow(std::uint64_t seen, unsigned more) {
    for (unsigned i = 0; i < more; ++i) {
      try {
        std::thread([this, seen] { serve(seen); }).detach();
      } catch (const std::system_error&) {
        const std::lock_guard lock(mutex_);
        planned_ -= more - i;
        return;
      }
    }
  }

  void serve(std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return piece_ != seen; });
      seen = piece_;
      if (work_ == nullptr) continue;  // woken after the piece ended
      const std::function<void(unsigned)>* work = work_;
      const unsigned count = count_;
      ++inside_;
      lock.unlock();
      takeSlices(*work, count);
      lock.lock();
      if (--inside_ == 0) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  unsigned planned_ = 0;  // threads started or being started
  bool busy_ = false;
  const std::function<void(unsigned)>* work_ = nullptr;  // the piece, while threads may join it
  unsigned count_ = 0;
  std::atomic<unsigned> next_{0};  // the next slice to take
  std::uint64_t piece_ = 0;        // counts the pieces handed out
  unsigned inside_ = 0;            // the pool's threads at work on the piece
};

}  // namespace

unsigned sliceCount(std::size_t items, std::size_t least, unsigned most) {
  const std::size_t processorsUsed = std::clamp(processors(), 1U, most);
  return static_cast<unsigned>(
      std::clamp<std::size_t>(items / std::max<std::size_t>(least, 1), 1, processorsUsed));
}

SliceRange sliceRange(std::size_t items, unsigned count, unsigned slice) {
  return {items * slice / count, items * (slice + 1) / count};
}

void prepareSlices(unsigned most) {
  if (most > 1) SlicePool::instance().prepare(most - 1);
}

void inSlices(unsigned count, const std::function<void(unsigned)>& work) {
  std::vector<std::exception_ptr> raised(count);
  const std::function<void(unsigned)> run = [&](unsigned slice) {
    try {
      work(slice);
    } catch (...) {
      raised[slice] = std::current_exception();
    }
  };
  if (count == 1) {
    run(0);
  } else if (count > 1 && !SlicePool::instance().share(count, run)) {
    std::vector<std::jthread> threads;
    threads.reserve(count - 1);
    for (unsigned slice = 1; slice < count; ++slice) {
      try {
        threads.emplace_back(run, slice);
      } catch (const std::system_error&) {
        run(slice);  // no thread to be had: this one does it
      }
    }
    run(0);
  }
  for (const std::exception_ptr& exception : raised)
    if (exception) std::rethrow_exception(exception);
}

}  // namespace blv
