// What belvaro suggests for a word on its command line that is no command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace blv {

// The number of single-character insertions, deletions, replacements and
// swaps of neighbours that turn a into b.
int editDistance(std::string_view a, std::string_view b);

// For `word` that is not one of the commands `names`: "Did you mean
// 'belvaro NAME'?" for the nearest name (at most two edits away, or one the
// word begins), "Did you mean 'belvaro --help'?" for help, else empty.
// Options (a word beginning with '-') get no hint.
std::string commandHint(std::string_view word, const std::vector<std::string>& names);

}  // namespace blv
