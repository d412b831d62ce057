// Storing the result of the summaries' arithmetic as a single.
#pragma once

#include <initializer_list>

namespace blv {

// x stored as a single-precision value. Raises run-time error 6, "Overflow",
// when the stored value is infinite although none of the operands was: the
// arithmetic ran beyond the range of a single. A NaN, or an infinity carried
// over from an operand (a damaged MARKET.DAT), passes through unchanged and is
// shown by its number text as NaN or INF.
float checkedSingle(double x, std::initializer_list<float> operands);

// True when any value is an infinity.
bool anyInfinite(std::initializer_list<float> values);

}  // namespace blv
