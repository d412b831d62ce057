// Suggestions for a mistyped command: the optimal string alignment distance
// (Levenshtein with swaps of neighbours), small words only, so a plain
// table of two rows back is enough.
#include "cli/command_hint.h"

#include <algorithm>

namespace blv {

namespace {

// Farther than this is a different word, not a typing slip.
constexpr int MOST_EDITS = 2;

}  // namespace

int editDistance(std::string_view a, std::string_view b) {
  const std::size_t n = b.size();
  std::vector<int> twoBack(n + 1), back(n + 1), row(n + 1);
  for (std::size_t j = 0; j <= n; ++j) back[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= n; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({back[j] + 1, row[j - 1] + 1, back[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], twoBack[j - 2] + 1);
    }
    twoBack.swap(back);
    back.swap(row);
  }
  return back[n];
}

std::string commandHint(std::string_view word, const std::vector<std::string>& names) {
  if (word.empty() || word.front() == '-') return {};
  if (word == "help") return "Did you mean 'belvaro --help'?";
  const std::string* best = nullptr;
  int bestEdits = MOST_EDITS + 1;
  for (const std::string& name : names) {
    int edits = name.starts_with(word) ? 1 : editDistance(word, name);
    if (edits < bestEdits) {
      best = &name;
      bestEdits = edits;
    }
  }
  if (!best) return {};
  return "Did you mean 'belvaro " + *best + "'?";
}

}  // namespace blv
