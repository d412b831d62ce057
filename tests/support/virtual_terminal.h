// Virtual terminal: a small model of an xterm-like terminal for tests. It
// takes the bytes the frame renderer writes and keeps the cells they leave:
// glyph, colours, bold, blink and reverse, the cursor and its visibility.
// Every byte it does not understand is noted as an error, so a test sees
// when the renderer sends something a terminal would not take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/code_page.h"

namespace blv {

class VirtualTerminal {
 public:
  struct Style {
    int foreground = -1;  // SGR colour parameter; -1 the terminal's own
    int background = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Style&) const = default;
  };
  struct Cell {
    char32_t glyph = U' ';  // LINE_DRAWING | byte for the line-drawing set
    Style style;
  };

  // backgroundErase: erasing and scrolling fill with the current background.
  VirtualTerminal(int rows, int columns, bool backgroundErase);

  void feed(const std::string& bytes);

  const Cell& cell(int row, int column) const;
  // The row's glyphs as UTF-8 (line drawing as the VT100 bytes).
  std::string rowText(int row) const;
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  bool cursorVisible() const { return cursorVisible_; }
  int bells() const { return bells_; }
  const std::string& errors() const { return errors_; }
  // Where this terminal looks different from the other ("" when it looks
  // the same): a blank shows only its background.
  std::string differences(const VirtualTerminal& other) const;

 private:
  void printable(char32_t glyph);
  void control(const std::string& parameters, char final);
  void lineFeed();
  void scrollUp();
  void erase(int row, int fromColumn, int toColumn);

  int rows_;
  int columns_;
  bool backgroundErase_;
  std::vector<Cell> cells_;
  int row_ = 1;
  int column_ = 1;
  bool pendingWrap_ = false;
  int top_ = 1;
  int bottom_;
  Style style_;
  // The character sets G0 and G1 (Esc ( 0, Esc ) 0: line drawing; a
  // VT100 starts with both in ASCII) and which is in use (SO G1, SI G0).
  bool g0LineDrawing_ = false;
  bool g1LineDrawing_ = false;
  bool shifted_ = false;
  bool cursorVisible_ = true;
  int bells_ = 0;
  std::string errors_;
  // Bytes of an unfinished escape sequence.
  std::string held_;
  // An unfinished UTF-8 character.
  Utf8Decoder utf8_;
};

}  // namespace blv
