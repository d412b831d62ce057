// Slices of a market's work on several threads: every item once, in slices
// that keep their order, and the failure of the earliest failing slice.
#include "cli/slices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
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

TEST(Slices, PiecesWithinSlicesAndFromOtherThreadsEachRunWhole) {
  // A piece started from within a slice, or by another thread while the
  // threads kept for slices are busy, still runs every slice once.
  std::vector<std::atomic<int>> inner(8 * 5);
  inSlices(
      8, [&](unsigned outer) { inSlices(5, [&](unsigned slice) { ++inner[outer * 5 + slice]; }); });
  for (std::size_t i = 0; i < inner.size(); ++i) ASSERT_EQ(inner[i], 1) << i;

  std::vector<std::atomic<int>> seen(2 * 200 * 6);
  {
    std::vector<std::jthread> callers;
    for (int caller = 0; caller < 2; ++caller)
      callers.emplace_back([&, caller] {
        for (int piece = 0; piece < 200; ++piece)
          inSlices(6, [&](unsigned slice) { ++seen[(caller * 200 + piece) * 6 + slice]; });
      });
  }
  for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << i;
}

TEST(Slices, FewItemsStayOnOneThread) {
  EXPECT_EQ(sliceCount(100, 4096, 4), 1u);
  EXPECT_EQ(sliceCount(0, 4096, 4), 1u);
  EXPECT_LE(sliceCount(1000000, 4096, 4), 4u);
}

}  // namespace
}  // namespace blv
