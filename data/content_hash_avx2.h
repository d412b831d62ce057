// XXH3-128 compiled for processors with AVX2, where it hashes a market file
// about four times as fast as the SSE2 code every x86-64 processor runs.
// The value is the same either way: XXH3 defines one hash for all its
// vector codes. They are built where BLV_AVX2_HASH is defined (x86-64), and
// the journal's hash (journal.cpp) takes them only once the processor has
// said it runs AVX2; a state made by them is reset, fed and read by them
// alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace blv::avx2 {

void* createState();
void freeState(void* state);
void reset(void* state);
void update(void* state, const void* bytes, std::size_t size);
void digest(const void* state, std::uint64_t& high, std::uint64_t& low);
void hash(const void* bytes, std::size_t size, std::uint64_t& high, std::uint64_t& low);

}  // namespace blv::avx2
