// How belvaro's tables meet standard output: the width they fit and the
// sequences that make a line stand out, decided once from whether standard
// output is a terminal, its window, $COLUMNS, $NO_COLOR and the terminfo
// entry of $TERM.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace blv {

struct OutputStyle {
  // The width in characters every line fits; none: the whole texts.
  std::optional<std::size_t> width;
  // Written before and after a line that stands out; both empty where
  // nothing may stand out (not a terminal, NO_COLOR, no colours).
  std::string emphasisOn;
  std::string emphasisOff;
};

// The width of a table: on a terminal the window's columns, else (a window
// of 0 columns) $COLUMNS, else 80; for output that is not a terminal
// $COLUMNS when it names a positive number, else none (a file or a pipe
// keeps the whole texts). `columnsVariable` is $COLUMNS, null when unset.
std::optional<std::size_t> outputWidth(bool terminal, unsigned windowColumns,
                                       const char* columnsVariable);

// Colour may be used: on a terminal, unless $NO_COLOR (`noColor`, null when
// unset) is set to a non-empty text.
bool colourWanted(bool terminal, const char* noColor);

// The emphasis of the terminfo entry `term` (bold where it has bold, then
// red, and the reset after): emphasisOn and emphasisOff of the result; both
// empty when the entry is unknown or has fewer than 8 colours.
OutputStyle emphasisOf(const std::string& term);

// The style of standard output as it is now.
OutputStyle standardOutputStyle();

}  // namespace blv
