// Slices on threads of their own, started for one piece of work and joined
// before it returns: no pool outlives a command.
#include "cli/slices.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace blv {

unsigned sliceCount(std::size_t items, std::size_t least, unsigned most) {
  const std::size_t processors = std::clamp(std::thread::hardware_concurrency(), 1U, most);
  return static_cast<unsigned>(
      std::clamp<std::size_t>(items / std::max<std::size_t>(least, 1), 1, processors));
}

SliceRange sliceRange(std::size_t items, unsigned count, unsigned slice) {
  return {items * slice / count, items * (slice + 1) / count};
}

void inSlices(unsigned count, const std::function<void(unsigned)>& work) {
  std::vector<std::exception_ptr> raised(count);
  auto run = [&](unsigned slice) {
    try {
      work(slice);
    } catch (...) {
      raised[slice] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(count > 0 ? count - 1 : 0);
    for (unsigned slice = 1; slice < count; ++slice) {
      try {
        threads.emplace_back(run, slice);
      } catch (const std::system_error&) {
        run(slice);  // no thread to be had: this one does it
      }
    }
    if (count > 0) run(0);
  }
  for (const std::exception_ptr& exception : raised)
    if (exception) std::rethrow_exception(exception);
}

}  // namespace blv
