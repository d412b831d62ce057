// Printable ASCII (codes 32 to 126), nearly every code of a transcript,
// recognised and copied a word at a time: the check that lets a run of codes
// go out as it is, with no glyph looked up. With SSE2 sixteen codes are
// checked in one step, otherwise eight in a 64-bit word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace blv {

namespace plain_detail {

// 1 for printable ASCII (32 to 126), 0 otherwise: a number, so that three
// are combined without branches.
inline unsigned plainCode(char code) {
  return static_cast<std::uint8_t>(code - 32) < 95 ? 1U : 0U;
}

#if defined(__SSE2__)
// Each of the 16 bytes all ones when it is printable ASCII, 0 otherwise:
// as signed bytes, one more than a code from 32 to 126 is above 32, and
// one more than any other code is not (127 goes to -128, codes from 128 on
// to -127 to 0).
inline __m128i plainBytes(__m128i bytes) {
  return _mm_cmpgt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(1)), _mm_set1_epi8(32));
}
// One bit for each of the 16 bytes, set when that byte is printable ASCII.
inline int plainLanes(__m128i bytes) {
  return _mm_movemask_epi8(plainBytes(bytes));
}
#else
constexpr std::uint64_t ONES = 0x0101010101010101;
constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;
// The high bit of each byte of the word set when that byte is printable
// ASCII (32 to 126), clear otherwise: for a byte below 128, adding 96
// reaches 128 from 32 on and adding 1 from 127 on. A carry out of a byte
// comes only from a byte of 128 or more, whose own bit is clear, so the
// word is all printable exactly when the result is HIGH_BITS.
inline std::uint64_t plainBytes(std::uint64_t word) {
  return (word + ONES * 96) & ~(word + ONES) & ~word & HIGH_BITS;
}
#endif

}  // namespace plain_detail

// True when the n codes at `codes` are all printable ASCII. It reads up to
// 15 bytes beyond them (it checks whole words and drops the lanes beyond n),
// which must be there to read.
inline bool plainRun(const char* codes, std::size_t n) {
  using namespace plain_detail;
#if defined(__SSE2__)
  constexpr std::size_t WORD = 16;
  unsigned refused = 0;
  std::size_t i = 0;
  for (; i + WORD <= n; i += WORD) {
    refused |= ~static_cast<unsigned>(
                   plainLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i)))) &
               0xFFFFU;
  }
  if (i < n) {
    refused |= ~static_cast<unsigned>(
                   plainLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i)))) &
               ((1U << (n - i)) - 1);
  }
  return refused == 0;
#else
  constexpr std::size_t WORD = 8;
  std::uint64_t refused = 0;
  std::size_t i = 0;
  std::uint64_t word;
  for (; i + WORD <= n; i += WORD) {
    std::memcpy(&word, codes + i, sizeof word);
    refused |= ~plainBytes(word) & HIGH_BITS;
  }
  if (i < n) {
    std::memcpy(&word, codes + i, sizeof word);
    // The high bits of the first n - i bytes (the lowest: little-endian).
    refused |= ~plainBytes(word) & HIGH_BITS & (~std::uint64_t{0} >> (64 - 8 * (n - i)));
  }
  return refused == 0;
#endif
}

// Copies n codes to out when all are printable ASCII; false (out partly
// written) otherwise. Runs of up to 16 codes (nearly all) are checked at
// once: two overlapping loads cover the run.
[[gnu::always_inline]] inline bool copyPlain(const char* in, std::size_t n, char* out) {
  using namespace plain_detail;
  if (n < 4) {
    if (n == 0) return true;
    // One to three codes: the first, the middle and the last (some the same).
    const char a = in[0];
    const char b = in[n / 2];
    const char c = in[n - 1];
    if ((plainCode(a) & plainCode(b) & plainCode(c)) == 0) return false;
    out[0] = a;
    out[n / 2] = b;
    out[n - 1] = c;
    return true;
  }
#if defined(__SSE2__)
  if (n > 16) {
    // Copied as it goes, checked once at the end: the lanes of every piece
    // are combined.
    __m128i plain = _mm_set1_epi8(-1);
    for (std::size_t i = 0; i + 16 < n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      plain = _mm_and_si128(plain, plainBytes(v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + n - 16));
    plain = _mm_and_si128(plain, plainBytes(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), v);
    return _mm_movemask_epi8(plain) == 0xFFFF;
  }
  if (n >= 8) {
    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + n - 8));
    if (plainLanes(_mm_unpacklo_epi64(first, last)) != 0xFFFF) return false;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n - 8), last);
    return true;
  }
  std::uint32_t low;
  std::uint32_t high;
  std::memcpy(&low, in, sizeof low);
  std::memcpy(&high, in + n - 4, sizeof high);
  const __m128i both = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(low)),
                                          _mm_cvtsi32_si128(static_cast<int>(high)));
  if ((plainLanes(both) & 0xFF) != 0xFF) return false;
#else
  if (n >= 8) {
    std::uint64_t first;
    std::uint64_t last;
    std::size_t i = 0;
    for (; i + 16 < n; i += 8) {
      std::memcpy(&first, in + i, sizeof first);
      if (plainBytes(first) != HIGH_BITS) return false;
      std::memcpy(out + i, &first, sizeof first);
    }
    std::memcpy(&first, in + i, sizeof first);
    std::memcpy(&last, in + n - 8, sizeof last);
    if ((plainBytes(first) & plainBytes(last)) != HIGH_BITS) return false;
    std::memcpy(out + i, &first, sizeof first);
    std::memcpy(out + n - 8, &last, sizeof last);
    return true;
  }
  std::uint32_t low;
  std::uint32_t high;
  std::memcpy(&low, in, sizeof low);
  std::memcpy(&high, in + n - 4, sizeof high);
  // Both halves in one word for the check.
  if (plainBytes(low | (static_cast<std::uint64_t>(high) << 32)) != HIGH_BITS) return false;
#endif
  std::memcpy(out, &low, sizeof low);
  std::memcpy(out + n - 4, &high, sizeof high);
  return true;
}

}  // namespace blv
