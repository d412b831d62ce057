// The number text of a single as it is defined, formed the plain way: the
// exact decimal expansion taken from std::to_chars with enough digits, then
// rounded on its eighth digit, laid out with strings. The library's own
// conversion is compared with it (over every single in the long tests).
#pragma once

#include <string>

namespace blv {

std::string referenceNumberText(float value);

}  // namespace blv
