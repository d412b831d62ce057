// The text of a terminfo string capability as this system sends it: the
// padding ("$<5>", "$<2*/>") that only a slow terminal needs is taken out.
#pragma once

#include <string>
#include <string_view>

namespace blv {

// capability without its padding marks; a "$<" with no ">" after it stays.
std::string withoutPadding(std::string_view capability);

}  // namespace blv
