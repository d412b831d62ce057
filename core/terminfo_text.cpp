/*
 * Copies a capability character by character, leaving out each closed padding mark.
 */
#include "core/terminfo_text.h"

namespace blv {

std::string withoutPadding(std::string_view capability) {
  std::string text;
  text.reserve(capability.size());
  for (std::size_t at = 0; at < capability.size(); ++at) {
    if (capability.compare(at, 2, "$<") == 0) {
      if (const std::size_t end = capability.find('>', at); end != std::string_view::npos) {
        // The loop's own increment then steps past the '>', so "a$<5>b" gives "ab".
        at = end;
        continue;
      }
    }
    text.push_back(capability[at]);
  }
  return text;
}

}  // namespace blv
