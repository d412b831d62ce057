// Number text: a single is m * 2^q exactly (m below 2^24); its 7 significant
// digits come from that value by integer arithmetic, rounded on the exact
// decimal expansion (a first dropped digit of 5 or more rounds up), and the
// text is written into a small buffer: no floating-point conversion, no
// temporary strings. Nearly every number a run prints takes one short path:
// the scale of its exponent from a table, one multiplication, the 7 digits
// formed in the bytes of one word at once, and the text stored as words;
// the rest (the smallest and the largest values, whole numbers from 2^23
// on, zeros, NaN and the infinities) go the general way out of line.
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
constexpr int floorLog10OfPowerOfTwo(int x) {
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

// The normal singles below 10^7 that are not whole (biased exponents from
// 127 - 23 down) ask for 10^j * value = m * 5^j / 2^(j - q) with m of 24
// bits: j and the shift depend on the exponent alone. For the exponents
// where the 64-bit steps of sevenDigits hold (j up to 16 and a shift from 1
// to 40: values from about 10^-10 on, nearly every number a run prints;
// here from 2, so that a bit is left to round on),
// this table keeps 5^j, the shift and j, so that the digits take one
// multiplication and no further decisions but the one about the leading
// digit; five is 0 where the steps do not hold.
struct Scale {
  std::uint64_t five;
  int shift;
  int power;
};
// Indexed by every biased exponent, so that no range is checked first.
constexpr auto SCALES = [] {
  std::array<Scale, 256> scales{};
  // Biased exponents from 150 on have q >= 0.
  for (int biased = 1; biased < 150; ++biased) {
    const int q = biased - 150;
    const int j = 6 - floorLog10OfPowerOfTwo(24 + q);
    const int shift = -q - j;
    // From a shift of 2 on: one less for the leading digit leaves a bit to
    // round on.
    if (j <= 16 && shift >= 2 && shift <= 40) {
      scales[static_cast<std::size_t>(biased)] =
          Scale{static_cast<std::uint64_t>(POWERS_OF_FIVE[static_cast<std::size_t>(j)]), shift, j};
    }
  }
  return scales;
}();

// The 7 decimal digits of n (10^6 to 10^7 - 1) as the values 0 to 9 in the
// bytes of a word, the leading digit in the lowest byte and 0 in the highest:
// n as 8 digits is split into halves of 4, each half into pairs, each pair
// into digits, every lane at once. The divisions by 100 and 10 are
// multiplications that are exact for the lanes' sizes (below 10^4: 10486 /
// 2^20; below 100: 103 / 2^10), and no lane's product reaches the lane above
// it beyond the bits the masks drop.
std::uint64_t digitBytes(std::uint32_t n) {
  const std::uint32_t top = n / 10000;
  std::uint64_t v = top | (static_cast<std::uint64_t>(n - top * 10000) << 32);
  std::uint64_t high = ((v * 10486) >> 20) & 0x0000007F0000007F;
  v = high | ((v - high * 100) << 16);
  high = ((v * 103) >> 10) & 0x000F000F000F000F;
  v = high | ((v - high * 10) << 8);
  // The leading 0 of the 8 digits dropped.
  return v >> 8;
}

// The text of a value with no figures to form: NaN, an infinity, a zero
// (either sign).
[[gnu::noinline]] std::size_t writeSpecialText(std::uint32_t bits, char* text) {
  std::string_view t = " 0";
  if (((bits >> 23) & 0xFF) == 0xFF) {
    t = (bits & 0x7FFFFF) != 0 ? " NaN" : (bits >> 31) != 0 ? "-INF" : " INF";
  }
  std::memcpy(text, t.data(), t.size());
  return t.size();
}

// The 7 figures of a finite single that is not 0, from its biased exponent
// and fraction bits, for the values the table of scales leaves out: a whole
// number below 10^6 is given with its zeros as figures like any other.
[[gnu::noinline]] Decimal anySevenDigits(std::uint32_t biased, std::uint32_t fraction) {
  // value = m * 2^q exactly.
  const std::uint32_t m = biased == 0 ? fraction : fraction | 0x800000;
  const int q = biased == 0 ? -149 : static_cast<int>(biased) - 150;
  Decimal d = sevenDigits(m, q);
  while (d.digits < SIX_DIGITS) {
    d.digits *= 10;
    --d.exponent;
  }
  return d;
}

}  // namespace

std::size_t writeNumberText(float value, char* text) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t biased = (bits >> 23) & 0xFF;
  const std::uint32_t fraction = bits & 0x7FFFFF;
  text[0] = (bits >> 31) != 0 ? '-' : ' ';
  // value = digits * 10^exponent, digits of 7 figures: a first dropped digit
  // of 5 or more rounds up.
  std::uint32_t digits;
  int exponent;
  if (const Scale& scale = SCALES[biased]; scale.five != 0) {
    std::uint64_t a = static_cast<std::uint64_t>(fraction | 0x800000) * scale.five;
    int shift = scale.shift;
    exponent = -scale.power;
    if ((a >> shift) < SIX_DIGITS) {
      a *= 5;
      --shift;
      --exponent;
    }
    digits = static_cast<std::uint32_t>((a + (std::uint64_t{1} << (shift - 1))) >> shift);
    if (digits == SEVEN_DIGITS) {
      digits = SIX_DIGITS;
      ++exponent;
    }
  } else {
    if (biased == 0xFF || (bits & 0x7FFFFFFF) == 0) return writeSpecialText(bits, text);
    const Decimal d = anySevenDigits(biased, fraction);
    digits = d.digits;
    exponent = d.exponent;
  }

  // The figures as digit bytes; the last that is not 0 is the highest byte
  // that is not 0. The text shows n figures, and `point` of the 7 stand
  // before the point (none or fewer than none: zeros follow it first).
  const std::uint64_t figures = digitBytes(digits);
  const int n = (63 - std::countl_zero(figures)) / 8 + 1;
  const int point = exponent + 7;
  const std::uint64_t characters = figures + 0x0030303030303030;
  // Each piece goes as eight bytes: none ends beyond the 16 bytes of room.
  auto put = [&](char* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); };
  if (point <= 7 && point >= n - 7) {
    if (point >= n) {
      // Zeros up to the point are figures of the 7.
      put(text + 1, characters);
      return static_cast<std::size_t>(1 + point);
    }
    if (point > 0) {
      put(text + 1, characters);
      text[1 + point] = '.';
      put(text + 2 + point, characters >> (8 * point));
      return static_cast<std::size_t>(2 + n);
    }
    text[1] = '.';
    put(text + 2, 0x3030303030303030);
    put(text + 2 - point, characters);
    return static_cast<std::size_t>(2 - point + n);
  }
  char* out = text + 1;
  *out++ = static_cast<char>(characters);
  if (n > 1) {
    *out++ = '.';
    put(out, characters >> 8);
    out += n - 1;
  }
  const int shown = point - 1;
  const int magnitude = shown < 0 ? -shown : shown;
  *out++ = 'E';
  *out++ = shown < 0 ? '-' : '+';
  *out++ = static_cast<char>('0' + magnitude / 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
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
