// An infinity cannot come out of arithmetic on finite operands except by
// overflow (the summaries never divide by zero), and a NaN never turns into
// an infinity; so an infinite result with no infinite operand is exactly an
// overflow.
#include "analysis/checked_single.h"

#include <cmath>

#include "common/runtime_error.h"

namespace blv {

namespace {

constexpr int OVERFLOW_ERROR = 6;

}  // namespace

bool anyInfinite(std::initializer_list<float> values) {
  for (float value : values)
    if (std::isinf(value)) return true;
  return false;
}

float checkedSingle(double x, std::initializer_list<float> operands) {
  auto stored = static_cast<float>(x);
  if (std::isinf(stored) && !anyInfinite(operands)) raiseRuntimeError(OVERFLOW_ERROR);
  return stored;
}

}  // namespace blv
