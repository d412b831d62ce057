/*
 * Checks the renderer by replaying its bytes on a VirtualTerminal. Live ties one renderer to one
 * terminal, so that a frame is sent as a change from the one before, and expectSameAsFullRedraw
 * compares the outcome with a fresh pair that drew the same screen at once. Frames must reach the
 * terminal in the order they were rendered, since later bytes build on what earlier ones left.
 * Other tests limit the number of bytes, because a renderer that redrew everything each time would
 * pass the comparison too.
 */
#include "term/frame_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "screen/screen.h"
#include "term/glyphs.h"
#include "tests/support/screen_text.h"
#include "tests/support/terminal_caps_fixture.h"
#include "tests/support/virtual_terminal.h"

namespace blv {
namespace {

constexpr int ROWS = 25;
constexpr int COLUMNS = 80;

// What a fresh terminal shows after a full redraw of the screen.
VirtualTerminal fullRedraw(const TerminalCaps& caps, const Screen& screen, bool showCursor) {
  // A new renderer has no earlier frame to build on, so this one frame has to carry the whole
  // screen.
  FrameRenderer renderer(caps);
  VirtualTerminal terminal(ROWS, COLUMNS, caps.backgroundErase);
  terminal.feed(renderer.render(screen, showCursor, ROWS));
  return terminal;
}

// A renderer with the terminal it draws on, kept up to date frame by frame.
struct Live {
  // Members are set up in the order they are declared: caps must come before renderer and
  // terminal, which read the member because c has been moved from by then.
  explicit Live(TerminalCaps c, int window = ROWS)
      : caps(std::move(c)),
        renderer(caps),
        terminal(window, COLUMNS, caps.backgroundErase),
        windowRows(window) {}
  std::string frame(const Screen& screen, bool showCursor = false) {
    std::string bytes = renderer.render(screen, showCursor, windowRows);
    terminal.feed(bytes);
    return bytes;
  }
  TerminalCaps caps;
  FrameRenderer renderer;
  VirtualTerminal terminal;
  int windowRows;
};

// The live terminal shows what a full redraw shows, cursor included.
void expectSameAsFullRedraw(const Live& live, const Screen& screen, bool showCursor) {
  const VirtualTerminal full = fullRedraw(live.caps, screen, showCursor);
  EXPECT_EQ(live.terminal.errors(), "");
  EXPECT_EQ(full.errors(), "");
  EXPECT_EQ(live.terminal.differences(full), "");
  // On a difference the rows of both terminals are added to the report, as the positions alone say
  // little.
  if (!live.terminal.differences(full).empty()) {
    for (int r = 1; r <= ROWS; ++r)
      ADD_FAILURE() << r << " live " << live.terminal.rowText(r) << "\n"
                    << r << " full " << full.rowText(r);
  }
  EXPECT_EQ(live.terminal.cursorRow(), screen.cursorRow());
  // After a character in column 80 the Screen's cursor is pending, while a terminal keeps its
  // cursor on that column until the next character comes.
  EXPECT_EQ(live.terminal.cursorColumn(), screen.cursorPending() ? COLUMNS : screen.cursorColumn());
  // A terminal with no sequence to hide the cursor shows it whatever was asked for.
  if (!live.caps.hideCursor.empty()) {
    EXPECT_EQ(live.terminal.cursorVisible(), showCursor);
  }
}

TerminalCaps withoutBackgroundErase() {
  TerminalCaps caps = ansiTerminalCaps();
  // Erased cells then take the terminal's own background, so an erase cannot stand in for blanks
  // of a set colour.
  caps.backgroundErase = false;
  return caps;
}

TerminalCaps eightColours() {
  TerminalCaps caps = ansiTerminalCaps();
  caps.colours = 8;
  return caps;
}

TerminalCaps monochrome() {
  TerminalCaps caps = ansiTerminalCaps();
  // With no colours left, bold and reverse are the means that remain to tell attributes apart.
  caps.colours = 0;
  caps.blink = false;
  caps.hideCursor = caps.showCursor = "";
  caps.scrollRegion = false;
  return caps;
}

TerminalCaps asciiWithLineDrawing() {
  TerminalCaps caps = ansiTerminalCaps();
  caps.utf8 = false;
  caps.lineDrawing = true;
  // These switch the set G0 itself, which VirtualTerminal follows in g0LineDrawing_; the SO and SI
  // way is covered by terminfo entries.
  caps.enterLineDrawing = "\x1b(0";
  caps.exitLineDrawing = "\x1b(B";
  // The letters map to themselves, so a horizontal line, q in the VT100 set, is sent as "q".
  for (char c : std::string("qxlkmjtuvwn")) caps.lineDrawingMap[static_cast<unsigned char>(c)] = c;
  return caps;
}

struct CapsCase {
  const char* what;
  TerminalCaps caps;
};

// The first five are put together here and do not depend on the terminfo entries installed; the
// last five do.
const CapsCase CAPS_CASES[] = {
    {"xterm-like", ansiTerminalCaps()},
    {"no background erase", withoutBackgroundErase()},
    {"8 colours", eightColours()},
    {"monochrome, no cursor visibility", monochrome()},
    {"ASCII with line drawing", asciiWithLineDrawing()},
    // The terminals' own terminfo entries.
    {"xterm-256color", terminalCapsFor("xterm-256color", true)},
    {"tmux-256color", terminalCapsFor("tmux-256color", true)},
    {"screen-256color", terminalCapsFor("screen-256color", true)},
    {"linux", terminalCapsFor("linux", true)},
    {"vt100, ASCII", terminalCapsFor("vt100", false)},
};

TEST(FrameRenderer, TerminfoEntriesAreReadAsTheTerminalsAre) {
  struct Case {
    const char* term;
    int colours;
    bool backgroundErase;
    bool hidesCursor;
  };
  const Case cases[] = {
      {"xterm-256color", 256, true, true},
      {"tmux-256color", 256, false, true},
      {"screen-256color", 256, false, true},
      {"linux", 8, true, true},
      {"vt100", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const TerminalCaps caps = terminalCapsFor(c.term, false);
    EXPECT_TRUE(caps.addressable) << "no terminfo entry (Debian ncurses-base / ncurses-term)";
    EXPECT_EQ(caps.colours, c.colours);
    EXPECT_EQ(caps.backgroundErase, c.backgroundErase);
    EXPECT_EQ(!caps.hideCursor.empty(), c.hidesCursor);
    EXPECT_TRUE(caps.scrollRegion);
    EXPECT_TRUE(caps.lineDrawing);
  }
  // An unknown name is not an error: it gives capabilities that cannot address the cursor.
  EXPECT_FALSE(terminalCapsFor("no-such-terminal", true).addressable);
}

TEST(FrameRenderer, RandomScreensReplayLikeAFullRedraw) {
  for (const CapsCase& c : CAPS_CASES) {
    SCOPED_TRACE(c.what);
    // The seed is fixed and set anew for each terminal, so a failing step can be repeated and the
    // terminals are all given the same screens.
    std::mt19937 random(20261223);
    auto pick = [&](int from, int to) {
      return std::uniform_int_distribution<int>(from, to)(random);
    };
    Screen screen(ROWS, COLUMNS);
    Live live(c.caps);
    for (int step = 0; step < 200; ++step) {
      // Half of the steps, 5 to 9, write text; a fifth scroll, and clears, mode switches and dots
      // get a tenth each.
      switch (pick(0, 9)) {
        case 0:
          screen.clear();
          break;
        case 1:
          // A switch back to a text mode, as Display makes it.
          if (screen.hasGraphics()) {
            screen.reset(ROWS, COLUMNS);
          } else {
            screen.setGraphics(640, 350, 16);
          }
          break;
        case 2:
        case 3:
          // From the bottom row each new line scrolls, so one frame may have to make up for as
          // many as three scrolls.
          screen.setCursor(ROWS, pick(1, COLUMNS));
          for (int n = pick(1, 3); n > 0; --n) screen.newLine();
          break;
        case 4:
          for (int n = pick(1, 60); n > 0; --n)
            screen.setPixel(pick(0, 639), pick(0, 349), static_cast<std::uint8_t>(pick(0, 15)));
          break;
        default:
          // Up to 90 characters from any column run past the end of a row, and about one in six is
          // made a blank, as blanks may be erased instead of written.
          screen.setCursor(pick(1, ROWS), pick(1, COLUMNS));
          screen.setAttribute(static_cast<std::uint8_t>(pick(0, 255)));
          for (int n = pick(1, 90); n > 0; --n)
            screen.put(static_cast<std::uint8_t>(pick(0, 5) == 0 ? ' ' : pick(0, 255)));
          break;
      }
      const bool showCursor = pick(0, 1) == 1;
      live.frame(screen, showCursor);
      SCOPED_TRACE(step);
      expectSameAsFullRedraw(live, screen, showCursor);
      // Later frames build on a terminal that is already wrong, so going on would only repeat the
      // failure.
      if (HasFailure()) return;
    }
  }
}

TEST(FrameRenderer, TextCellsShowTheirGlyphs) {
  Screen screen(ROWS, COLUMNS);
  // 256 characters fill three rows of 80 and 16 cells of the fourth, hence the four rows compared.
  for (int code = 0; code < 256; ++code) screen.put(static_cast<std::uint8_t>(code));
  Live live(ansiTerminalCaps());
  live.frame(screen);
  for (int r = 1; r <= 4; ++r) EXPECT_EQ(live.terminal.rowText(r), rowUtf8(screen, r)) << r;
}

// A screen with a line prompt at row 12 whose cursor waits at column 60.
void linePrompt(Screen& screen) {
  screen.setCursor(12, 1);
  for (char c : std::string("Enter this weeks closing price for STOCK 00042 ...... ? "))
    screen.put(static_cast<std::uint8_t>(c));
  // The prompt ends in column 56; the cursor is set further on, and the typed character goes where
  // it stands.
  screen.setCursor(12, 60);
}

// before makes the screen of the first frame, whose size is not limited; change makes the second,
// which may take mostBytes at most.
struct ChangeCase {
  const char* what;
  std::function<void(Screen&)> before;
  std::function<void(Screen&)> change;
  bool showCursor;
  std::size_t mostBytes;
};

void fillWithText(Screen& screen) {
  for (int r = 1; r <= ROWS; ++r) {
    screen.setCursor(r, 1);
    // The number in the text makes the rows differ, so a row left in the wrong place by a scroll
    // is noticed.
    for (char c : "Line " + std::to_string(r) + " of a screen full of text, with words on it")
      screen.put(static_cast<std::uint8_t>(c));
  }
}

// An editor box at row 5: "ab" typed, the blinking block after it.
void editorBox(Screen& screen, const std::string& text) {
  screen.setAttribute(textAttribute(7, 0));
  screen.setCursor(5, 14);
  // The whole box is written again at each call, though little of it changes: from "ab" to "abx"
  // column 17 turns from block to x and column 18 from underscore to block. The renderer has to
  // find these two cells itself.
  for (char c : "[" + std::string(20, '_') + "]") screen.put(static_cast<std::uint8_t>(c));
  screen.setCursor(5, 15);
  for (char c : text) screen.put(static_cast<std::uint8_t>(c));
  // 31 is bright white, 15, with 16 added for blinking; 219 is the full block of code page 437.
  screen.setAttribute(textAttribute(31, 0));
  screen.put(219);
  screen.setAttribute(textAttribute(7, 0));
}

// The limits leave room for cursor moves and colours but not for a redraw: a clear may take 12
// bytes a row, and an unchanged screen must send nothing.
const ChangeCase CHANGE_CASES[] = {
    {"a character typed at a line prompt", linePrompt, [](Screen& s) { s.put('1'); }, true, 4},
    {"a character typed in an editor box", [](Screen& s) { editorBox(s, "ab"); },
     [](Screen& s) { editorBox(s, "abx"); }, false, 24},
    {"a scroll with a new line of text", fillWithText,
     [](Screen& s) {
       s.setCursor(ROWS, 1);
       s.newLine();
       for (char c : std::string("The new bottom line")) s.put(static_cast<std::uint8_t>(c));
     },
     false, 40},
    {"a clear", fillWithText, [](Screen& s) { s.clear(); }, false, 25 * 12},
    {"a chart mark", [](Screen& s) { s.setGraphics(640, 350, 16); },
     [](Screen& s) {
       // Cells are 8 dots wide, so dots 100 to 107 touch two of them, columns 13 and 14.
       for (int x = 100; x < 108; ++x) s.setPixel(x, 100, 14);
     },
     false, 24},
    {"nothing", fillWithText, [](Screen&) {}, false, 0},
};

TEST(FrameRenderer, EachChangeCostsOnlyItsBytes) {
  for (const ChangeCase& c : CHANGE_CASES) {
    SCOPED_TRACE(c.what);
    Screen screen(ROWS, COLUMNS);
    c.before(screen);
    Live live(ansiTerminalCaps());
    live.frame(screen, c.showCursor);
    c.change(screen);
    const std::string bytes = live.frame(screen, c.showCursor);
    EXPECT_LE(bytes.size(), c.mostBytes) << bytes;
    // Saving bytes must not cost content, so the result is compared as well.
    expectSameAsFullRedraw(live, screen, c.showCursor);
  }
}

TEST(FrameRenderer, AScrollIsSentAsATerminalScroll) {
  Screen screen(ROWS, COLUMNS);
  fillWithText(screen);
  Live live(ansiTerminalCaps());
  live.frame(screen);
  screen.setCursor(ROWS, 1);
  screen.newLine();
  // In a window of just 25 rows a line feed on the last row scrolls by itself, and the new row is
  // blank: the move and the line feed are all that is needed.
  EXPECT_EQ(live.frame(screen), "\x1b[25;1H\n");
  // In a taller window the scroll is kept to the grid's rows.
  Live tall(ansiTerminalCaps(), 30);
  tall.frame(screen);
  // The cursor is still on the bottom row, so this scrolls a second time.
  screen.newLine();
  const std::string bytes = tall.frame(screen);
  // Without the region a line feed on row 25 of 30 would move the cursor down and scroll nothing.
  EXPECT_NE(bytes.find("\x1b[1;25r"), std::string::npos) << bytes;
  EXPECT_LT(bytes.size(), 30u) << bytes;
  EXPECT_EQ(tall.terminal.rowText(24), rowUtf8(screen, 24));
  // The first row below the grid must stay untouched by the scroll.
  EXPECT_EQ(tall.terminal.rowText(26), std::string(COLUMNS, ' '));
}

TEST(FrameRenderer, AScrolledInLineCostsItsTextWhereErasingLeavesBlack) {
  struct Case {
    const char* term;
    bool utf8;
    std::size_t mostBytes;
  };
  // tmux and screen erase in their own background, not in black: there the
  // new line's blanks are written one by one.
  const Case cases[] = {
      {"xterm-256color", true, 40},   {"linux", true, 40},
      {"vt100", false, 40},           {"tmux-256color", true, 120},
      {"screen-256color", true, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    Screen screen(ROWS, COLUMNS);
    fillWithText(screen);
    Live live(terminalCapsFor(c.term, c.utf8));
    live.frame(screen);
    screen.setCursor(ROWS, 1);
    screen.newLine();
    for (char ch : std::string("The new bottom line")) screen.put(static_cast<std::uint8_t>(ch));
    const std::string bytes = live.frame(screen);
    // The text has 19 characters, which leaves 21 of 40 bytes for moves and colours. Where the
    // other 61 cells of the row are written as blanks, 80 bytes go on the row alone, hence 120.
    EXPECT_LE(bytes.size(), c.mostBytes) << bytes;
    // One line feed shows that the terminal did the scrolling; rows written again in place would
    // have none.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 1) << bytes;
    expectSameAsFullRedraw(live, screen, false);
  }
}

TEST(FrameRenderer, ColoursFollowTheTerminal) {
  struct Case {
    const char* what;
    TerminalCaps caps;
    std::uint8_t attribute;
    VirtualTerminal::Style style;
  };
  // Attributes number colours in the PC's order and SGR in its own: background 1, blue, is 44, and
  // foreground 14, yellow, is 93, or bold 33 where there are eight colours. A foreground of 16 or
  // more blinks: 30 is 14 blinking.
  const Case cases[] = {
      {"bright on 16 colours",
       ansiTerminalCaps(),
       textAttribute(15, 0),
       {97, 40, false, false, false}},
      {"blinking yellow on blue",
       ansiTerminalCaps(),
       textAttribute(30, 1),
       {93, 44, false, true, false}},
      {"bright on 8 colours is bold",
       eightColours(),
       textAttribute(14, 1),
       {33, 44, true, false, false}},
      {"no blink where the terminal has none",
       monochrome(),
       textAttribute(31, 0),
       {-1, -1, true, false, false}},
      {"a background without colours is reverse",
       monochrome(),
       textAttribute(0, 7),
       {-1, -1, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen screen(ROWS, COLUMNS);
    screen.setAttribute(c.attribute);
    screen.put('X');
    Live live(c.caps);
    live.frame(screen);
    EXPECT_EQ(live.terminal.cell(1, 1).style, c.style);
    EXPECT_EQ(live.terminal.errors(), "");
  }
}

TEST(FrameRenderer, WithoutUtf8OnlyAsciiAndLineDrawingAreSent) {
  Screen screen(ROWS, COLUMNS);
  // A double-line corner, two horizontals and a corner. The VT100 set has single lines only, so
  // they come out as "lqqk", or as "+--+" without line drawing.
  for (int code : {201, 205, 205, 187}) screen.put(static_cast<std::uint8_t>(code));
  screen.setCursor(2, 1);
  // Goes through all codes, those of control characters included, so that none reaches the
  // terminal as a byte it cannot take.
  for (int code = 0; code < 256; ++code) screen.put(static_cast<std::uint8_t>(code));
  // The text stays when graphics are switched on: row 1 is still looked for below.
  screen.setGraphics(640, 350, 2);
  for (int y = 200; y < 214; ++y) screen.setPixel(0, y, 1);  // row 15: every dot row
  screen.setPixel(8, 214, 1);                                // row 16, column 2: the top dots
  TerminalCaps plain = ansiTerminalCaps();
  plain.utf8 = false;
  // vt100 and tmux shift to their line-drawing set with SO, once it is made
  // available (enacs).
  for (const TerminalCaps& caps : {asciiWithLineDrawing(), plain, terminalCapsFor("vt100", false),
                                   terminalCapsFor("tmux-256color", false)}) {
    SCOPED_TRACE(caps.lineDrawing ? "line drawing " + caps.enterLineDrawing : "plain ASCII");
    Live live(caps);
    const std::string bytes = live.frame(screen);
    // Ends the test at the first such byte, as the row comparisons after it would mean little.
    for (unsigned char b : bytes) ASSERT_LT(b, 0x80) << "a byte beyond ASCII";
    EXPECT_EQ(live.terminal.rowText(1).substr(0, 4), caps.lineDrawing ? "lqqk" : "+--+");
    // rowText gives line drawing as plain letters, so the flag is needed to tell a drawn corner
    // from a letter l.
    EXPECT_EQ((live.terminal.cell(1, 1).glyph & LINE_DRAWING) != 0, caps.lineDrawing);
    EXPECT_EQ(live.terminal.rowText(15).substr(0, 1), ":");
    EXPECT_EQ(live.terminal.rowText(16).substr(1, 1), "'");
  }
}

TEST(FrameRenderer, PixelsWithNothingLitAreBlanks) {
  Screen plain(ROWS, COLUMNS);
  fillWithText(plain);
  // Copied before the switch, so the two screens differ in nothing but the graphics mode.
  Screen screen = plain;
  screen.setGraphics(640, 350, 16);
  Live text(ansiTerminalCaps());
  text.frame(plain);
  Live graphics(ansiTerminalCaps());
  graphics.frame(screen);
  // Compares the cells shown, not the bytes, so the renderer may send the two screens differently.
  EXPECT_EQ(graphics.terminal.differences(text.terminal), "");
}

}  // namespace
}  // namespace blv
