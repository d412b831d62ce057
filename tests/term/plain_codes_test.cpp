// The check that lets a run of codes go into a transcript as it is.
#include "term/plain_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace blv {
namespace {

// Every run of 0 to 40 codes, all printable or with one other code at each
// place (the codes just outside the printable range and one from the upper
// half), followed by codes that are not printable and must not count.
TEST(PlainCodes, PlainRunSeesEveryCodeOfTheRunAndNoneBeyond) {
  const char others[] = {31, 127, static_cast<char>(0x82), 0};
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string codes = std::string(n, 'a') + std::string(16, '\x01');
    EXPECT_TRUE(plainRun(codes.data(), n)) << n;
    codes.replace(0, n, std::string(n, ' '));
    EXPECT_TRUE(plainRun(codes.data(), n)) << n;
    codes.replace(0, n, std::string(n, '~'));
    EXPECT_TRUE(plainRun(codes.data(), n)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (char other : others) {
        std::string run = codes;
        run[at] = other;
        EXPECT_FALSE(plainRun(run.data(), n)) << n << " at " << at << " code " << int(other);
      }
    }
  }
}

}  // namespace
}  // namespace blv
