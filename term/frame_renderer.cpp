#include "term/frame_renderer.h"

#include <algorithm>
#include <utility>

#include "screen/braille.h"
#include "term/glyphs.h"

namespace blv {

namespace {

// ANSI colour number of each PC colour number 0-7 (PC: blue is 1 and red 4;
// ANSI: red is 1 and blue 4).
constexpr int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Unchanged cells between two changed ones on a row that are written again
// rather than skipped with a cursor move.
constexpr int SHORT_GAP = 3;
// A blank tail of a row at least this long is erased rather than written.
constexpr int ERASE_TAIL = 4;

bool isBlank(char32_t glyph) {
  return glyph == U' ';
}

void appendNumber(std::string& out, int value) {
  out += std::to_string(value);
}

// Esc [ n X, without n when it is 1.
void appendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) appendNumber(out, n);
  out.push_back(final);
}

}  // namespace

FrameRenderer::FrameRenderer(TerminalCaps caps) : caps_(std::move(caps)) {}

void FrameRenderer::invalidate() {
  valid_ = false;
  styleKnown_ = false;
  atRow_ = atColumn_ = 0;
  cursorVisible_ = true;
}

bool FrameRenderer::erasesInBlack() const {
  // Without colours black is the terminal's own background, which erasing
  // leaves whether or not it erases in the current colours.
  return caps_.backgroundErase || caps_.colours == 0;
}

FrameRenderer::Shown FrameRenderer::erased() const {
  return Shown{U' ', erasesInBlack() ? std::uint16_t{0} : DEFAULT_COLOURS};
}

std::size_t FrameRenderer::index(int row, int column) const {
  return static_cast<std::size_t>((row - 1) * columns_ + (column - 1));
}

FrameRenderer::Shown FrameRenderer::shownCell(const Screen& screen, int row, int column) const {
  Shown shown;
  if (screen.cellLit(row, column) && cellShowsPixels(screen, row, column)) {
    shown.glyph = brailleGlyph(brailleForCell(screen, row, column), caps_);
    shown.attribute = textAttribute(brailleColour(screen, row, column), 0);
  } else {
    const Cell& cell = screen.cell(row, column);
    shown.glyph = cellGlyph(cell.code, caps_);
    shown.attribute = cell.attribute;
  }
  // Of a blank only the background shows.
  if (isBlank(shown.glyph)) shown.attribute &= 0x70;
  return shown;
}

FrameRenderer::Style FrameRenderer::styleOf(std::uint16_t attribute) const {
  Style style;
  const int foreground = attribute & 7;
  const bool bright = (attribute & 8) != 0;
  const int background = (attribute >> 4) & 7;
  if (caps_.colours >= 16) {
    style.foreground = (bright ? 90 : 30) + ANSI_COLOUR[foreground];
    style.background = 40 + ANSI_COLOUR[background];
  } else if (caps_.colours >= 8) {
    style.foreground = 30 + ANSI_COLOUR[foreground];
    style.background = 40 + ANSI_COLOUR[background];
    style.bold = bright && caps_.bold;
  } else {
    style.bold = bright && caps_.bold;
    style.reverse = background != 0 && caps_.reverse;
  }
  style.blink = (attribute & 0x80) != 0 && caps_.blink;
  return style;
}

void FrameRenderer::setStyle(std::string& out, const Style& style) {
  if (styleKnown_ && style == style_) return;
  std::string parameters;
  auto add = [&](int p) {
    if (!parameters.empty()) parameters.push_back(';');
    appendNumber(parameters, p);
  };
  const bool reset = !styleKnown_ || (style_.bold && !style.bold) ||
                     (style_.blink && !style.blink) || (style_.reverse && !style.reverse) ||
                     (style_.foreground >= 0 && style.foreground < 0) ||
                     (style_.background >= 0 && style.background < 0);
  if (reset) parameters = "0";
  const Style from = reset ? Style{} : style_;
  if (style.foreground >= 0 && style.foreground != from.foreground) add(style.foreground);
  if (style.background >= 0 && style.background != from.background) add(style.background);
  if (style.bold && !from.bold) add(1);
  if (style.blink && !from.blink) add(5);
  if (style.reverse && !from.reverse) add(7);
  out += "\x1b[" + parameters + "m";
  style_ = style;
  styleKnown_ = true;
}

void FrameRenderer::setBlankStyle(std::string& out, std::uint16_t attribute) {
  // Only the background (or reverse video) shows in a blank: keep the rest.
  const Style wanted = styleOf(attribute);
  if (styleKnown_ && style_.background == wanted.background && style_.reverse == wanted.reverse)
    return;
  Style style = styleKnown_ ? style_ : wanted;
  style.background = wanted.background;
  style.reverse = wanted.reverse;
  setStyle(out, style);
}

void FrameRenderer::setLineDrawing(std::string& out, bool on) {
  if (on == lineDrawingOn_) return;
  out += on ? caps_.enterLineDrawing : caps_.exitLineDrawing;
  lineDrawingOn_ = on;
}

void FrameRenderer::moveTo(std::string& out, int row, int column) {
  if (row == atRow_ && column == atColumn_) return;
  moved_ = true;
  std::string shortest;
  if (row == atRow_ && atColumn_ > 0) {
    if (column == 1) {
      shortest = "\r";
    } else if (column < atColumn_) {
      appendCsi(shortest, atColumn_ - column, 'D');
    } else {
      appendCsi(shortest, column - atColumn_, 'C');
    }
  }
  std::string address = "\x1b[";
  appendNumber(address, row);
  address.push_back(';');
  appendNumber(address, column);
  address.push_back('H');
  out += !shortest.empty() && shortest.size() < address.size() ? shortest : address;
  atRow_ = row;
  atColumn_ = column;
}

void FrameRenderer::write(std::string& out, int row, int column) {
  const Shown& cell = wanted_[index(row, column)];
  moveTo(out, row, column);
  if (isBlank(cell.glyph)) {
    setBlankStyle(out, cell.attribute);
  } else {
    setStyle(out, styleOf(cell.attribute));
  }
  if ((cell.glyph & LINE_DRAWING) != 0) {
    setLineDrawing(out, true);
    out.push_back(caps_.lineDrawingMap[cell.glyph & 0x7F]);
  } else {
    if (!isBlank(cell.glyph)) setLineDrawing(out, false);
    appendGlyph(out, cell.glyph);
  }
  drawn_[index(row, column)] = cell;
  // After the last column the terminal may hold a pending wrap.
  atColumn_ = column == columns_ ? 0 : column + 1;
  if (atColumn_ == 0) atRow_ = 0;
}

void FrameRenderer::eraseAll(std::string& out) {
  // Where erasing leaves black, every blank of a cleared Screen is erased.
  if (erasesInBlack()) {
    setBlankStyle(out, 0);
  } else {
    out += "\x1b[0m";
    style_ = Style{};
    styleKnown_ = true;
  }
  // A terminal that was reset or handed over may have lost its line-drawing set.
  if (caps_.lineDrawing) {
    out += caps_.enableLineDrawing;
    lineDrawingOn_ = true;
  }
  setLineDrawing(out, false);
  out += "\x1b[H\x1b[2J";
  moved_ = true;
  atRow_ = atColumn_ = 1;
  drawn_.assign(wanted_.size(), erased());
}

bool FrameRenderer::rowMatches(int wantedRow, int drawnRow) const {
  return std::equal(wanted_.begin() + static_cast<std::ptrdiff_t>(index(wantedRow, 1)),
                    wanted_.begin() + static_cast<std::ptrdiff_t>(index(wantedRow, 1)) + columns_,
                    drawn_.begin() + static_cast<std::ptrdiff_t>(index(drawnRow, 1)));
}

bool FrameRenderer::scroll(std::string& out, const Screen& screen, int windowRows) {
  const std::uint64_t count = screen.scrollCount();
  if (count <= scrolls_ || count - scrolls_ >= static_cast<std::uint64_t>(rows_)) return false;
  const int lines = static_cast<int>(count - scrolls_);
  // Scroll only when it saves rows: the Screen may also have been cleared.
  int shifted = 0;
  int kept = 0;
  for (int r = 1; r + lines <= rows_; ++r) {
    if (rowMatches(r, r + lines)) ++shifted;
    if (rowMatches(r, r)) ++kept;
  }
  if (shifted <= kept) return false;
  const bool wholeWindow = windowRows == rows_;
  if (!wholeWindow && !caps_.scrollRegion) return false;
  setLineDrawing(out, false);
  if (erasesInBlack()) setBlankStyle(out, 0);
  if (!wholeWindow) out += "\x1b[1;" + std::to_string(rows_) + "r";
  atRow_ = atColumn_ = 0;
  moveTo(out, rows_, 1);
  out.append(static_cast<std::size_t>(lines), '\n');
  if (!wholeWindow) {
    out += "\x1b[r";  // the whole window again; the cursor goes home
    atRow_ = atColumn_ = 1;
  }
  const auto shift = static_cast<std::ptrdiff_t>(lines * columns_);
  std::move(drawn_.begin() + shift, drawn_.end(), drawn_.begin());
  std::fill(drawn_.end() - shift, drawn_.end(), erased());
  return true;
}

void FrameRenderer::drawRow(std::string& out, int row) {
  // A blank tail (one background) that differs is erased to the end of the
  // line in one go where erasing fills with the background.
  int tail = columns_ + 1;
  const std::uint16_t background = wanted_[index(row, columns_)].attribute;
  // Erasing fills with the background colour, never with reverse video.
  if (erasesInBlack() && !styleOf(background).reverse) {
    while (tail > 1 && isBlank(wanted_[index(row, tail - 1)].glyph) &&
           wanted_[index(row, tail - 1)].attribute == background)
      --tail;
    bool differs = false;
    for (int c = tail; c <= columns_; ++c)
      differs = differs || wanted_[index(row, c)] != drawn_[index(row, c)];
    if (columns_ - tail + 1 < ERASE_TAIL || !differs) tail = columns_ + 1;
  }
  for (int c = 1; c < tail; ++c) {
    if (wanted_[index(row, c)] == drawn_[index(row, c)]) continue;
    // A short gap of unchanged cells in the same style is cheaper written
    // again than skipped.
    if (row == atRow_ && c > atColumn_ && atColumn_ > 0 && c - atColumn_ <= SHORT_GAP) {
      bool same = true;
      for (int g = atColumn_; g < c && same; ++g) {
        const Shown& cell = wanted_[index(row, g)];
        same = (cell.glyph & LINE_DRAWING) == 0 && (isBlank(cell.glyph) || !lineDrawingOn_) &&
               (isBlank(cell.glyph) ? styleOf(cell.attribute).background == style_.background
                                    : styleOf(cell.attribute) == style_);
      }
      if (same)
        for (int g = atColumn_; g < c; ++g) write(out, row, g);
    }
    write(out, row, c);
  }
  if (tail <= columns_) {
    moveTo(out, row, tail);
    setBlankStyle(out, wanted_[index(row, tail)].attribute);
    out += "\x1b[K";
    for (int c = tail; c <= columns_; ++c) drawn_[index(row, c)] = wanted_[index(row, c)];
  }
}

std::string FrameRenderer::render(const Screen& screen, bool showCursor, int windowRows) {
  std::string out;
  moved_ = false;
  const bool resized = screen.rows() != rows_ || screen.columns() != columns_;
  rows_ = screen.rows();
  columns_ = screen.columns();
  wanted_.resize(static_cast<std::size_t>(rows_ * columns_));
  for (int r = 1; r <= rows_; ++r)
    for (int c = 1; c <= columns_; ++c) wanted_[index(r, c)] = shownCell(screen, r, c);
  if (!valid_ || resized) {
    eraseAll(out);
  } else {
    scroll(out, screen, windowRows);
  }
  scrolls_ = screen.scrollCount();
  for (int r = 1; r <= rows_; ++r)
    if (!rowMatches(r, r)) drawRow(out, r);
  const int cursorColumn = screen.cursorPending() ? columns_ : screen.cursorColumn();
  moveTo(out, screen.cursorRow(), cursorColumn);
  valid_ = true;
  cursorRow_ = screen.cursorRow();
  if (caps_.hideCursor.empty()) return out;
  // The cursor is hidden while it moves about, and shown at the end if asked.
  std::string framed;
  bool visible = cursorVisible_;
  if (visible && moved_) {
    framed = caps_.hideCursor;
    visible = false;
  }
  framed += out;
  if (showCursor && !visible) framed += caps_.showCursor;
  if (!showCursor && visible) framed += caps_.hideCursor;
  cursorVisible_ = showCursor;
  return framed;
}

}  // namespace blv
