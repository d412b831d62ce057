// A buffer asked for in huge pages is an ordinary buffer of zero bytes, at
// every size and wherever it starts; the advice changes only its pages.
#include "core/huge_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace blv {
namespace {

TEST(HugePages, AZeroedBufferIsZeroBytesOfItsSize) {
  const std::size_t sizes[] = {
      0, 1, 4095, HUGE_PAGES_FROM - 1, HUGE_PAGES_FROM, 3 * HUGE_PAGES_FROM + 12345};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> buffer = zeroedBuffer(size);
    ASSERT_EQ(buffer.size(), size);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
    // Written and read back whole, as a file's bytes are.
    for (std::size_t i = 0; i < size; i += 4093) buffer[i] = static_cast<std::uint8_t>(i % 251 + 1);
    for (std::size_t i = 0; i < size; i += 4093)
      ASSERT_EQ(buffer[i], static_cast<std::uint8_t>(i % 251 + 1));
  }
}

TEST(HugePages, AHugePageBufferTakesItsSizeWithoutMovingAndHoldsWhatIsWritten) {
  const std::size_t sizes[] = {0, 4095, HUGE_PAGES_FROM - 1, HUGE_PAGES_FROM, 7601944};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t> buffer = hugePageBuffer(size);
    ASSERT_TRUE(buffer.empty());
    ASSERT_GE(buffer.capacity(), size);
    const std::uint8_t* at = buffer.data();
    // Grown a block at a time, as a file's bytes are read into it.
    for (std::size_t done = 0; done < size; done += 65536) {
      buffer.resize(std::min(size, done + 65536));
      buffer[done] = static_cast<std::uint8_t>(done / 65536 % 251 + 1);
    }
    if (size > 0) {
      EXPECT_EQ(buffer.data(), at);
    }
    for (std::size_t done = 0; done < size; done += 65536)
      ASSERT_EQ(buffer[done], static_cast<std::uint8_t>(done / 65536 % 251 + 1));
  }
}

TEST(HugePages, AdviceOnAnyStretchLeavesItsBytes) {
  std::vector<std::uint8_t> bytes(2 * HUGE_PAGES_FROM + 100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 253);
  const std::vector<std::uint8_t> before = bytes;
  // Unaligned, shorter than a huge page, and over pages already touched.
  adviseHugePages(bytes.data() + 1, 100);
  adviseHugePages(bytes.data() + 7, bytes.size() - 7);
  adviseHugePages(nullptr, 0);
  EXPECT_TRUE(bytes == before);
}

}  // namespace
}  // namespace blv
