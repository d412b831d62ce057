// Frame renderer: the bytes that bring a terminal from what it shows to a
// Screen, with no I/O of its own.
//
// Screen row r, column c is window row r, column c. Each cell is shown as
// its glyph (glyphs.h) in its colours, or, where the cell shows pixels, as
// their braille pattern in their colour on black. The renderer remembers
// what the terminal shows (`drawn_`: glyph and colours of every cell of the
// grid, the attributes in force, where the cursor is and whether it is
// visible) and sends only what differs: changed cells, a terminal scroll
// when the Screen scrolled, the cursor moves that are shortest.
//
// Invariant: when `valid_` is set, `drawn_` is exactly what the window
// shows in the grid's rows and columns; invalidate() clears it, and the
// next frame then starts with an erased window. A blank is the same as any
// other blank on the same background whatever its foreground, since nothing
// of the foreground shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/screen.h"
#include "term/terminal_caps.h"

namespace blv {

class FrameRenderer {
 public:
  explicit FrameRenderer(TerminalCaps caps);

  // The bytes that make the window (windowRows rows, 0 when not known) show
  // the screen, its cursor visible when showCursor; afterwards the renderer
  // takes the window to show it. Empty when nothing changed.
  std::string render(const Screen& screen, bool showCursor, int windowRows);
  // The window's content is no longer known (first use, a notice, a window
  // change, a hand-over).
  void invalidate();
  // The window row of the cursor after the last frame; 0 before the first.
  int cursorRow() const { return cursorRow_; }

  // What a cell shows: its glyph and PC attribute, or DEFAULT_COLOURS for a
  // cell erased in the terminal's own colours.
  struct Shown {
    char32_t glyph = U' ';
    std::uint16_t attribute = 0;
    bool operator==(const Shown&) const = default;
  };
  static constexpr std::uint16_t DEFAULT_COLOURS = 0x100;

 private:
  // The attributes in force in the terminal.
  struct Style {
    int foreground = -1;  // SGR colour parameter; -1 the terminal's own
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Style&) const = default;
  };

  // Erasing (and scrolling) leaves blanks on the Screen's black background
  // once the attributes are those of a black blank.
  bool erasesInBlack() const;
  // What an erased cell shows.
  Shown erased() const;
  Shown shownCell(const Screen& screen, int row, int column) const;
  Style styleOf(std::uint16_t attribute) const;
  std::size_t index(int row, int column) const;
  void eraseAll(std::string& out);
  bool scroll(std::string& out, const Screen& screen, int windowRows);
  bool rowMatches(int wantedRow, int drawnRow) const;
  void drawRow(std::string& out, int row);
  void write(std::string& out, int row, int column);
  void moveTo(std::string& out, int row, int column);
  void setStyle(std::string& out, const Style& style);
  void setBlankStyle(std::string& out, std::uint16_t attribute);
  void setLineDrawing(std::string& out, bool on);

  TerminalCaps caps_;
  std::vector<Shown> wanted_;
  std::vector<Shown> drawn_;
  int rows_ = 0;
  int columns_ = 0;
  bool valid_ = false;
  std::uint64_t scrolls_ = 0;  // the Screen's scroll count at the last frame
  bool styleKnown_ = false;
  Style style_;
  bool lineDrawingOn_ = false;
  // Where the terminal's cursor is; 0 when not known (after the last column
  // the terminal may hold a pending wrap).
  int atRow_ = 0;
  int atColumn_ = 0;
  bool cursorVisible_ = true;
  bool moved_ = false;  // the frame being built moved the cursor
  int cursorRow_ = 0;
};

}  // namespace blv
