// Compiled with -mavx2 on x86-64 (data/CMakeLists.txt), empty elsewhere:
// nothing in this file may run before the processor has said it runs AVX2.
// It includes no header with inline C++ code, so no function compiled here
// for AVX2 can stand in for the same function compiled elsewhere for every
// processor; the hash's functions are those of journal.cpp, in a namespace
// of their own.
#include "data/content_hash_avx2.h"

#if defined(__AVX2__)
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace blv::avx2 {

#include "data/content_hash_code.inc"

}  // namespace blv::avx2

#endif
