/*
 * Rounds doubles and narrows them to smaller types; the conversions to single differ in which
 * infinities and NaNs they let through.
 */
#include "core/numeric.h"

#include <cfenv>
#include <cmath>
#include <limits>

#include "core/runtime_error.h"

namespace blv {

double cutDown(double x) {
  return std::floor(x);
}

double roundHalfEven(double x) {
  // nearbyint follows the current rounding mode, which this system never
  // changes from round-to-nearest-even.
  return std::nearbyint(x);
}

std::int16_t toInteger16(double x) {
  // NaN compares false with both bounds below, so only this test stops it.
  if (!std::isfinite(x)) raiseRuntimeError(ErrorNumber::OVERFLOW);
  double r = roundHalfEven(x);
  // Tested after rounding: 32767.4 becomes 32767 and passes, 32767.5 goes to the even 32768 and
  // raises.
  if (r < -32768.0 || r > 32767.0) raiseRuntimeError(ErrorNumber::OVERFLOW);
  return static_cast<std::int16_t>(r);
}

float toSingleOrOverflow(double x) {
  if (!fitsSingle(x)) raiseRuntimeError(ErrorNumber::OVERFLOW);
  return static_cast<float>(x);
}

float toSingleOrNewOverflow(double x, std::initializer_list<float> operands) {
  auto stored = static_cast<float>(x);
  if (std::isinf(stored) && !anyInfinite(operands)) raiseRuntimeError(ErrorNumber::OVERFLOW);
  return stored;
}

float toSingleUnchecked(double x) {
  return static_cast<float>(x);
}

bool fitsSingle(double x) {
  // The second test catches doubles such as 1e39, finite here but infinite as a single.
  return std::isfinite(x) && std::isfinite(static_cast<float>(x));
}

bool anyInfinite(std::initializer_list<float> values) {
  for (float value : values)
    if (std::isinf(value)) return true;
  return false;
}

}  // namespace blv
