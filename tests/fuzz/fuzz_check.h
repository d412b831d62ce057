// The check of a fuzz target: a promise that does not hold prints what broke
// and aborts, so that libFuzzer keeps the input as a finding and the replay of
// the corpus fails as a test. Unlike assert it stays on in every build.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::blv::fuzz::broken(#condition, __FILE__, __LINE__))

namespace blv::fuzz {

[[noreturn]] inline void broken(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: promise broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace blv::fuzz
