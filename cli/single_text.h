// Singles as the shortest decimal text that reads back as the same single.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace blv {

// "0.1" for 0.1f, "-0" for minus zero, "1e-45" for the smallest denormal;
// "nan", "inf" and "-inf" for the values that are not finite.
std::string singleText(float value);

// The single a whole text stands for (as singleText writes it, any decimal
// or exponent form, "nan", "inf", "-inf"), or nothing with `error` saying
// why: "is not a number" or "does not fit a single".
std::optional<float> singleFromText(std::string_view text, std::string& error);

}  // namespace blv
