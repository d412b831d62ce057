// Number text of every single: all 2^32 bit patterns through numberText,
// each compared with the plain conversion of the test support
// (referenceNumberText). Long: several minutes on a few cores, so it
// runs on request (ctest -L long, make test-long), not in the default run.
// BLV_THREADS sets the number of threads (all cores by default).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/number_text.h"
#include "tests/support/number_text_reference.h"

namespace blv {
namespace {

TEST(NumberTextExhaustive, EverySingleMatchesTheReference) {
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  if (const char* chosen = std::getenv("BLV_THREADS")) threads = std::max(1, std::atoi(chosen));
  constexpr std::uint64_t PATTERNS = std::uint64_t{1} << 32;
  constexpr std::uint64_t CHUNK = std::uint64_t{1} << 20;
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> mismatches{0};
  std::mutex firstLock;
  std::vector<std::string> first;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::uint64_t start; (start = next.fetch_add(CHUNK)) < PATTERNS;) {
        for (std::uint64_t bits = start; bits < start + CHUNK; ++bits) {
          const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
          const std::string text = numberText(value);
          const std::string expected = referenceNumberText(value);
          if (text == expected) continue;
          ++mismatches;
          std::lock_guard<std::mutex> lock(firstLock);
          if (first.size() < 20) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%08llx", static_cast<unsigned long long>(bits));
            first.push_back(std::string(hex) + ": \"" + text + "\", reference \"" + expected +
                            "\"");
          }
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (const auto& line : first) ADD_FAILURE() << line;
  EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace
}  // namespace blv
