// Standard output's width and emphasis.
//
// The terminfo entry is loaded only for a terminal that may have colour,
// read, and freed again: nothing of it stays loaded, and the entry that was
// current before (none in belvaro) is current again afterwards. A capability
// is used without its padding ("$<5>"), which only a slow terminal needs.
#include "cli/terminal_output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "core/terminfo_text.h"

// terminfo defines many short macros (columns, lines, ...): this file alone
// in belvaro includes it, after everything else.
#include <term.h>

namespace blv {

namespace {

// A positive whole number, as $COLUMNS names one; 0 for anything else.
std::size_t positiveNumber(const char* text) {
  if (text == nullptr || *text < '1' || *text > '9') return 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  return *end == '\0' && value <= 100000 ? static_cast<std::size_t>(value) : 0;
}

// A string capability of the current entry; null when it has none.
const char* stringCapability(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

OutputStyle emphasisOfCurrentEntry() {
  OutputStyle style;
  const char* foreground = stringCapability("setaf");
  const char* reset = stringCapability("sgr0");
  if (tigetnum(const_cast<char*>("colors")) < 8 || foreground == nullptr || reset == nullptr)
    return style;
  const int RED = 1;
  if (const char* bold = stringCapability("bold"); bold != nullptr)
    style.emphasisOn = withoutPadding(bold);
  if (const char* red = tiparm(foreground, RED); red != nullptr)
    style.emphasisOn += withoutPadding(red);
  style.emphasisOff = withoutPadding(reset);
  if (style.emphasisOn.empty()) style.emphasisOff.clear();
  return style;
}

}  // namespace

std::optional<std::size_t> outputWidth(bool terminal, unsigned windowColumns,
                                       const char* columnsVariable) {
  const std::size_t named = positiveNumber(columnsVariable);
  if (terminal) {
    if (windowColumns > 0) return windowColumns;
    return named > 0 ? named : 80;
  }
  if (named > 0) return named;
  return std::nullopt;
}

bool colourWanted(bool terminal, const char* noColor) {
  return terminal && (noColor == nullptr || *noColor == '\0');
}

OutputStyle emphasisOf(const std::string& term) {
  OutputStyle style;
  if (term.empty()) return style;
  TERMINAL* const previous = cur_term;
  int error = 0;
  if (setupterm(const_cast<char*>(term.c_str()), STDOUT_FILENO, &error) == 0)
    style = emphasisOfCurrentEntry();
  // An entry that setupterm refused (hard-copy, generic) may be loaded all
  // the same: it is freed as well.
  if (cur_term != previous) del_curterm(set_curterm(previous));
  return style;
}

OutputStyle standardOutputStyle() {
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  winsize window{};
  if (terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0) window.ws_col = 0;
  OutputStyle style;
  if (colourWanted(terminal, std::getenv("NO_COLOR"))) {
    const char* term = std::getenv("TERM");
    style = emphasisOf(term != nullptr ? term : "");
  }
  style.width = outputWidth(terminal, window.ws_col, std::getenv("COLUMNS"));
  return style;
}

}  // namespace blv
