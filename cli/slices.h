// Work over many records split into slices that run on several processors
// at once, for the commands that analyse a whole market.
//
// A slice is a contiguous range of the items, so the slices in order are
// the items in order; whatever a slice raises is raised again by the caller,
// the first slice's first, as if the slices had run one after the other and
// the work had stopped at the first failing item.
#pragma once

#include <cstddef>
#include <functional>

namespace blv {

// How many slices `items` items make: one for fewer than `least` each, and
// never more than the processors there are, nor than `most`.
unsigned sliceCount(std::size_t items, std::size_t least, unsigned most);

// The items of slice `slice` of `count` over `items`: [first, end).
struct SliceRange {
  std::size_t first = 0;
  std::size_t end = 0;
};
SliceRange sliceRange(std::size_t items, unsigned count, unsigned slice);

// Starts, without waiting for them, the threads that work of up to `most`
// slices will use, so that the first such work does not wait for them to
// start.
void prepareSlices(unsigned most);

// Runs work(slice) for slices 0 to count - 1 on several threads, this one
// among them, and returns once all have ended; then raises the exception
// of the first slice that raised one.
void inSlices(unsigned count, const std::function<void(unsigned)>& work);

}  // namespace blv
