// Numeric conversions of the system, each named for what it does.
//
// Three conversions occur and are never mixed up: cutting down to the largest
// whole number not above a value (cutDown), rounding to the nearest whole
// number with halves to the even neighbour (roundHalfEven), and cutting the
// number text of a value to its first characters (done on texts, not here).
// A result that does not fit its type raises run-time error 6, "Overflow":
// no infinity or wrapped integer is ever passed on as a value.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace blv {

// The largest whole number not above x (toward minus infinity).
double cutDown(double x);

// The nearest whole number to x, an exact half going to the even neighbour.
double roundHalfEven(double x);

// x rounded half to even and held as a 16-bit signed integer; raises error 6
// when the result lies outside -32768 to 32767 or x is not a number.
std::int16_t toInteger16(double x);

// Narrowing a wider intermediate to a single (rounded to nearest), in the
// three ways the system needs; no other narrowing to float is written.

// x as a single; raises error 6 when x is not finite or its single would be
// infinite. For values read or typed, which must be numbers.
float toSingleOrOverflow(double x);

// x as a single; raises error 6 only when the single is infinite although no
// operand was: the arithmetic ran beyond the range of a single. A NaN, or an
// infinity carried over from an operand (a damaged MARKET.DAT), passes
// through unchanged and is shown by its number text as NaN or INF. For the
// summaries' arithmetic on stored values. (An infinity cannot come out of
// arithmetic on finite operands except by overflow when nothing divides by
// zero, and a NaN never turns into an infinity.)
float toSingleOrNewOverflow(double x, std::initializer_list<float> operands);

// x as a single, whatever it is: no check. For the moving averages, which
// cannot fail and pass on whatever the history holds.
float toSingleUnchecked(double x);

// True when toSingleOrOverflow takes x without raising error 6.
bool fitsSingle(double x);

// True when any value is an infinity.
bool anyInfinite(std::initializer_list<float> values);

}  // namespace blv
