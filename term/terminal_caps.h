// Terminal capabilities: what the terminal named by TERM can show, from its
// terminfo entry, and which characters the locale's character set holds.
//
// The frame renderer writes cursor positions and colours in the ECMA-48 form
// (Esc [ row ; column H, Esc [ ... m), so a terminal counts as addressable
// only when its terminfo cursor addressing has that form; any other
// terminal (unknown, dumb, hard-copy) gets the stream device. Everything
// else is used only where the entry says the terminal has it.
#pragma once

#include <array>
#include <string>

namespace blv {

struct TerminalCaps {
  // Cursor addressing in the ECMA-48 form: the terminal device can be used.
  bool addressable = false;
  // Number of colours: 0 (none), 8, 16, 256 ...
  int colours = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  // Erasing and scrolling fill with the current background colour.
  bool backgroundErase = false;
  // A scroll region can be set (Esc [ top ; bottom r).
  bool scrollRegion = false;
  // Cursor visibility; both empty when the terminal cannot hide the cursor.
  std::string hideCursor;
  std::string showCursor;
  // The locale's character set is UTF-8; otherwise only ASCII is written,
  // and line drawing through the terminal's own set when it has one.
  bool utf8 = true;
  bool lineDrawing = false;
  // Makes the line-drawing set available (terminfo enacs, often empty).
  std::string enableLineDrawing;
  std::string enterLineDrawing;
  std::string exitLineDrawing;
  // The byte that shows each line-drawing character of the VT100 set
  // ('q' horizontal, 'x' vertical, 'l' 'k' 'm' 'j' corners, ...); 0 none.
  std::array<char, 128> lineDrawingMap{};
};

// The capabilities of the terminal named by TERM in the current locale:
// terminalCapsFor(TERM, the locale's character set is UTF-8), read once.
const TerminalCaps& terminalCaps();

// The capabilities of the terminal named `term` from its terminfo entry,
// leaving the entry in use as it was; not addressable when there is none
// (or `term` is empty).
TerminalCaps terminalCapsFor(const std::string& term, bool utf8);

}  // namespace blv
