// Number text: a single is m * 2^q exactly (m below 2^24); its 7 significant
// digits come from that value by integer arithmetic, rounded on the exact
// decimal expansion (a first dropped digit of 5 or more rounds up), and the
// text is written into a small buffer: no floating-point conversion, no
// temporary strings.
#include "core/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <system_error>
#include <utility>

#include "core/numeric.h"

namespace blv {

namespace {

// value = digits * 10^exponent, digits of 1 to 7 decimal digits.
struct Decimal {
  std::uint32_t digits;
  int exponent;
};

__extension__ typedef unsigned __int128 Wide;

constexpr int MOST_FIVES = 55;  // 5^55 < 2^128
constexpr auto POWERS_OF_FIVE = [] {
  std::array<Wide, MOST_FIVES + 1> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
  return p;
}();
constexpr auto POWERS_OF_TEN = [] {
  std::array<Wide, 39> p{};  // 10^38 < 2^128
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();
constexpr std::uint32_t SEVEN_DIGITS = 10000000;
constexpr std::uint32_t SIX_DIGITS = 1000000;

// floor(x * log10(2)), exact for |x| below 2,600.
int floorLog10OfPowerOfTwo(int x) {
  return (x * 78913) >> 18;
}

// The exact value m * 2^q (m > 0) rounded to 7 significant decimal digits,
// a first dropped digit of 5 or more rounding up; all in integers, exactly.
// The digits keep their trailing zeros: they are 7 digits, or fewer only for
// a whole number below 10^7. A single is below 2^128, and below 10^7
// whenever q < 0, so q < 0 asks for 10^j * value with 0 <= j <= 52, which is
// m * 5^j / 2^(j - q): m * 5^j stays below 2^128 for the j that gives 7
// digits (and for one less). For j up to 16 (values from about 10^-10 on,
// nearly every number a run prints) m * 5^(j + 1) is below 2^64, and with a
// shift of at most 40 so is that product plus the half for the rounding: the
// same steps then run in 64-bit integers.
Decimal sevenDigits(std::uint32_t m, int q) {
  if (q >= 0) {
    const Wide n = static_cast<Wide>(m) << q;
    if (n < SEVEN_DIGITS) return Decimal{static_cast<std::uint32_t>(n), 0};
    int dropped = 1;
    // n < 2^128 < 10^39: at most 32 digits beyond the seventh.
    while (dropped < 32 && n >= POWERS_OF_TEN[static_cast<std::size_t>(dropped + 7)]) ++dropped;
    const Wide unit = POWERS_OF_TEN[static_cast<std::size_t>(dropped)];
    // Not (n + unit / 2) / unit: near the largest single that sum passes 2^128.
    Wide rounded = n / unit;
    if (n % unit >= unit / 2) ++rounded;
    if (rounded == SEVEN_DIGITS) return Decimal{SIX_DIGITS, dropped + 1};
    return Decimal{static_cast<std::uint32_t>(rounded), dropped};
  }
  // The decimal exponent of the leading digit is this or one less.
  const int bitLength = 32 - std::countl_zero(m);
  int j = 6 - floorLog10OfPowerOfTwo(bitLength + q);
  int shift = -q - j;
  std::uint64_t rounded = 0;
  if (j <= 16 && shift >= 1 && shift <= 40) {
    std::uint64_t a = static_cast<std::uint64_t>(m) *
                      static_cast<std::uint64_t>(POWERS_OF_FIVE[static_cast<std::size_t>(j)]);
    if ((a >> shift) < SIX_DIGITS) {
      ++j;
      a *= 5;
      --shift;
    }
    rounded = shift > 0 ? (a + (std::uint64_t{1} << (shift - 1))) >> shift : a;
  } else {
    Wide a = static_cast<Wide>(m) * POWERS_OF_FIVE[static_cast<std::size_t>(j)];
    auto whole = [&] { return shift >= 0 ? a >> shift : a << -shift; };
    if (whole() < SIX_DIGITS) {
      ++j;
      a *= 5;
      --shift;
    }
    rounded = static_cast<std::uint64_t>(
        shift > 0 ? (a + (static_cast<Wide>(1) << (shift - 1))) >> shift : whole());
  }
  if (rounded == SEVEN_DIGITS) return Decimal{SIX_DIGITS, 1 - j};
  return Decimal{static_cast<std::uint32_t>(rounded), -j};
}

// The digit pairs 00 to 99, for writing two digits at a time.
constexpr auto DIGIT_PAIRS = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the 7 decimal digits of n (10^6 to 10^7 - 1) to out, without a
// division: n * ceil(2^48 / 10^6) is n / 10^6 in fixed point with 48
// fraction bits, too large by less than n * 0.024 / 2^48 < 10^-9. Its whole
// part is the first digit; each later pair is the whole part of the
// fraction times 100, which stays exact in 64 bits. The fraction of
// (n mod 10^6) / 10^6 is at most 1 - 10^-6, and the error, 10^4 times larger
// at the last pair, stays below one unit of it: no digit is ever off.
void writeSevenDigits(std::uint32_t n, char* out) {
  constexpr int FRACTION_BITS = 48;
  constexpr std::uint64_t FRACTION = (std::uint64_t{1} << FRACTION_BITS) - 1;
  constexpr std::uint64_t SCALE = ((std::uint64_t{1} << FRACTION_BITS) + 999999) / 1000000;
  std::uint64_t y = static_cast<std::uint64_t>(n) * SCALE;
  out[0] = static_cast<char>('0' + (y >> FRACTION_BITS));
  // The three pairs written out, not looped: a loop of three costs as much
  // as its body.
  auto pair = [&](char* at) {
    y = (y & FRACTION) * 100;
    std::memcpy(at, &DIGIT_PAIRS[2 * (y >> FRACTION_BITS)], 2);
  };
  pair(out + 1);
  pair(out + 3);
  pair(out + 5);
}

// Writes the decimal digits of n (1 to 9,999,999) to out and returns how many.
int writeDigits(std::uint32_t n, char* out) {
  const int count = n >= 1000000  ? 7
                    : n >= 100000 ? 6
                    : n >= 10000  ? 5
                    : n >= 1000   ? 4
                    : n >= 100    ? 3
                    : n >= 10     ? 2
                                  : 1;
  char* at = out + count;
  while (n >= 100) {
    const std::uint32_t pair = n % 100;
    n /= 100;
    at -= 2;
    std::memcpy(at, &DIGIT_PAIRS[2 * pair], 2);
  }
  if (n >= 10) {
    at -= 2;
    std::memcpy(at, &DIGIT_PAIRS[2 * n], 2);
  } else {
    *--at = static_cast<char>('0' + n);
  }
  return count;
}

}  // namespace

std::size_t writeNumberText(float value, char* text) {
  auto fixed = [&](std::string_view t) {
    std::memcpy(text, t.data(), t.size());
    return t.size();
  };
  std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  if (biased == 0xFF) {
    if (fraction != 0) return fixed(" NaN");
    return fixed(negative ? "-INF" : " INF");
  }
  if (biased == 0 && fraction == 0) return fixed(" 0");
  // value = m * 2^q exactly.
  const std::uint32_t m = biased == 0 ? fraction : fraction | 0x800000;
  const int q = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  const Decimal d = sevenDigits(m, q);

  // The digits without their trailing zeros, which go to the exponent; room
  // beyond them for the eight-byte copies below.
  char digits[16] = {};
  int n = 7;
  int e = d.exponent;
  if (d.digits >= SIX_DIGITS) {
    writeSevenDigits(d.digits, digits);
  } else {
    n = writeDigits(d.digits, digits);
  }
  {
    // The last digit that is not 0 is the highest byte of the n digits that
    // differs from '0' (d.digits is not 0, so there is one).
    std::uint64_t word;
    std::memcpy(&word, digits, sizeof word);
    const std::uint64_t kept = (word ^ 0x3030303030303030) & (~std::uint64_t{0} >> (64 - 8 * n));
    const int length = (63 - std::countl_zero(kept)) / 8 + 1;
    e += n - length;
    n = length;
  }

  char* out = text;
  *out++ = negative ? '-' : ' ';
  // At most 7 digits or zeros a time, each copied as eight bytes: no copy
  // ends beyond the 16 bytes of room (the fixed form has at most 6 zeros
  // and digits before its last copy, after the sign and the point).
  auto put = [&](const char* from, int count) {
    std::memcpy(out, from, 8);
    out += count;
  };
  auto zeros = [&](int count) {
    std::memcpy(out, "00000000", 8);
    out += count;
  };
  if (e >= -7 && e <= 7 && e + n <= 7) {
    if (e >= 0) {
      put(digits, n);
      zeros(e);
    } else if (e + n > 0) {
      put(digits, e + n);
      *out++ = '.';
      put(digits + e + n, -e);
    } else {
      *out++ = '.';
      zeros(-(e + n));
      put(digits, n);
    }
  } else {
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      put(digits + 1, n - 1);
    }
    const int shown = e + n - 1;
    const int magnitude = shown < 0 ? -shown : shown;
    *out++ = 'E';
    *out++ = shown < 0 ? '-' : '+';
    *out++ = static_cast<char>('0' + magnitude / 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
  }
  return static_cast<std::size_t>(out - text);
}

std::string numberText(float value) {
  char text[LONGEST_NUMBER_TEXT];
  return std::string(text, writeNumberText(value, text));
}

std::size_t writeNumberText(std::int16_t value, char* text) {
  int v = value;
  char digits[8];
  char* end = digits + sizeof digits;
  char* out = end;
  for (int rest = v < 0 ? -v : v; out == end || rest != 0; rest /= 10)
    *--out = static_cast<char>('0' + rest % 10);
  *--out = v < 0 ? '-' : ' ';
  const auto length = static_cast<std::size_t>(end - out);
  std::memcpy(text, out, length);
  return length;
}

std::string numberText(std::int16_t value) {
  char text[LONGEST_NUMBER_TEXT];
  return std::string(text, writeNumberText(value, text));
}

std::size_t writeSingleText(float value, char* text) {
  std::string_view special;
  if (std::isnan(value)) special = "nan";
  if (std::isinf(value)) special = value < 0 ? "-inf" : "inf";
  if (!special.empty()) return special.copy(text, special.size());
  return static_cast<std::size_t>(std::to_chars(text, text + LONGEST_SINGLE_TEXT, value).ptr -
                                  text);
}

std::string singleText(float value) {
  char text[LONGEST_SINGLE_TEXT];
  return std::string(text, writeSingleText(value, text));
}

std::optional<float> singleFromText(std::string_view text, std::string& error) {
  float value = 0;
  auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || end != text.data() + text.size() || status == std::errc::invalid_argument) {
    error = "is not a number";
    return std::nullopt;
  }
  if (status == std::errc::result_out_of_range) {
    error = "does not fit a single";
    return std::nullopt;
  }
  return value;
}

}  // namespace blv
