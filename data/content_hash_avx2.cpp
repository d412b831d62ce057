// Compiled with -mavx2 on x86-64 (data/CMakeLists.txt), empty elsewhere:
// nothing in this file may run before the processor has said it runs AVX2. It includes no header
// with inline C++ code, so no function compiled here for AVX2 can stand in for the same function
// compiled elsewhere for every processor.
#include "data/content_hash_avx2.h"

#if defined(__AVX2__)
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace blv::avx2 {

namespace {

XXH3_state_t* xxhState(void* state) {
  return static_cast<XXH3_state_t*>(state);
}

}  // namespace

void* createState() {
  return XXH3_createState();
}

void freeState(void* state) {
  XXH3_freeState(xxhState(state));
}

void reset(void* state) {
  XXH3_128bits_reset(xxhState(state));
}

void update(void* state, const void* bytes, std::size_t size) {
  XXH3_128bits_update(xxhState(state), bytes, size);
}

void digest(const void* state, std::uint64_t& high, std::uint64_t& low) {
  const XXH128_hash_t hash = XXH3_128bits_digest(static_cast<const XXH3_state_t*>(state));
  high = hash.high64;
  low = hash.low64;
}

void hash(const void* bytes, std::size_t size, std::uint64_t& high, std::uint64_t& low) {
  const XXH128_hash_t hash = XXH3_128bits(bytes, size);
  high = hash.high64;
  low = hash.low64;
}

}  // namespace blv::avx2

#endif
