// Slices of a market's work on several threads: every item once, in slices
// that keep their order, and the failure of the earliest failing slice.
#include "cli/slices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace blv {
namespace {

TEST(Slices, EveryItemOnceInOrderedRanges) {
  struct Case {
    std::size_t items;
    unsigned slices;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {7, 3}, {32764, 4}, {32764, 8}, {5, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " items, " + std::to_string(c.slices) + " slices");
    std::vector<std::atomic<int>> seen(c.items);
    std::vector<SliceRange> ranges(c.slices);
    inSlices(c.slices, [&](unsigned slice) {
      ranges[slice] = sliceRange(c.items, c.slices, slice);
      for (std::size_t i = ranges[slice].first; i < ranges[slice].end; ++i) ++seen[i];
    });
    for (std::size_t i = 0; i < c.items; ++i) ASSERT_EQ(seen[i], 1) << i;
    EXPECT_EQ(ranges.front().first, 0u);
    EXPECT_EQ(ranges.back().end, c.items);
    for (unsigned s = 1; s < c.slices; ++s) EXPECT_EQ(ranges[s].first, ranges[s - 1].end);
  }
}

TEST(Slices, TheEarliestFailingSliceIsRaisedAfterAllHaveEnded) {
  std::atomic<int> ended = 0;
  try {
    inSlices(6, [&](unsigned slice) {
      ++ended;
      if (slice == 2 || slice == 4) throw std::runtime_error("slice " + std::to_string(slice));
    });
    ADD_FAILURE() << "nothing raised";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "slice 2");
  }
  EXPECT_EQ(ended, 6);
}

TEST(Slices, FewItemsStayOnOneThread) {
  EXPECT_EQ(sliceCount(100, 4096, 4), 1u);
  EXPECT_EQ(sliceCount(0, 4096, 4), 1u);
  EXPECT_LE(sliceCount(1000000, 4096, 4), 4u);
}

}  // namespace
}  // namespace blv
