#include "term/terminal_caps.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/terminfo_text.h"

// terminfo defines many short macros (columns, lines, ...): this file alone
// includes it, after everything else.
#include <term.h>

namespace blv {

namespace {

// A terminfo string capability with its padding ("$<5>") taken out; empty
// when the terminal has none.
std::string stringCap(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
  return withoutPadding(value);
}

bool flagCap(const char* name) {
  return tigetflag(const_cast<char*>(name)) > 0;
}

// True when the locale's character set (LC_CTYPE from the environment) is
// UTF-8. The program itself keeps the "C" character classes.
bool localeIsUtf8() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

// The capabilities of the entry cur_term holds.
TerminalCaps readCaps(bool utf8) {
  TerminalCaps caps;
  caps.utf8 = utf8;
  const std::string cup = stringCap("cup");
  caps.addressable =
      !flagCap("hc") && !flagCap("gn") && cup.rfind("\x1b[", 0) == 0 && cup.back() == 'H';
  const int colours = tigetnum(const_cast<char*>("colors"));
  caps.colours = colours >= 8 ? colours : 0;
  caps.bold = !stringCap("bold").empty();
  caps.blink = !stringCap("blink").empty();
  caps.reverse = !stringCap("rev").empty();
  caps.backgroundErase = flagCap("bce");
  caps.scrollRegion = !stringCap("csr").empty();
  caps.hideCursor = stringCap("civis");
  caps.showCursor = stringCap("cnorm");
  if (caps.hideCursor.empty() || caps.showCursor.empty()) caps.hideCursor = caps.showCursor = "";
  const std::string acsc = stringCap("acsc");
  caps.enableLineDrawing = stringCap("enacs");
  caps.enterLineDrawing = stringCap("smacs");
  caps.exitLineDrawing = stringCap("rmacs");
  if (!caps.utf8 && !acsc.empty() && !caps.enterLineDrawing.empty() &&
      !caps.exitLineDrawing.empty()) {
    for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
      const auto from = static_cast<unsigned char>(acsc[i]);
      if (from < 128) caps.lineDrawingMap[from] = acsc[i + 1];
    }
    // Only a set that has every character of a frame is used.
    caps.lineDrawing = true;
    for (char c : std::string("qxlkmjtuvwn"))
      if (caps.lineDrawingMap[static_cast<unsigned char>(c)] == 0) caps.lineDrawing = false;
  }
  return caps;
}

}  // namespace

const TerminalCaps& terminalCaps() {
  static const TerminalCaps caps = [] {
    const char* term = std::getenv("TERM");
    return terminalCapsFor(term != nullptr ? term : "", localeIsUtf8());
  }();
  return caps;
}

TerminalCaps terminalCapsFor(const std::string& term, bool utf8) {
  TerminalCaps caps;
  caps.utf8 = utf8;
  if (term.empty()) return caps;
  TERMINAL* const previous = cur_term;
  int error = 0;
  if (setupterm(const_cast<char*>(term.c_str()), STDOUT_FILENO, &error) == 0) caps = readCaps(utf8);
  // A refused entry (hard-copy or generic) is loaded all the same: it is
  // freed as well, and the previous one is in use again.
  if (cur_term != previous) del_curterm(set_curterm(previous));
  return caps;
}

}  // namespace blv
