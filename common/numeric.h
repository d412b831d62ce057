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

namespace blv {

// The largest whole number not above x (toward minus infinity).
double cutDown(double x);

// The nearest whole number to x, an exact half going to the even neighbour.
double roundHalfEven(double x);

// x rounded half to even and held as a 16-bit signed integer; raises error 6
// when the result lies outside -32768 to 32767 or x is not a number.
std::int16_t toInteger16(double x);

// x stored as a single-precision value (rounded to nearest); raises error 6
// when x is not finite or its single-precision form would be infinite.
float toSingle(double x);

// True when x is finite and so is its single-precision form: toSingle takes
// it without raising error 6.
bool fitsSingle(double x);

}  // namespace blv
