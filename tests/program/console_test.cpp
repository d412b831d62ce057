/*
 * Drives a Console over scripted and in-memory devices and checks the text, cursor and attributes
 * it leaves behind. Keys are queued in the device, calls go through the Console, and results are
 * read back from its Screen or from the device's counters. Rows and columns count from 1 on a
 * screen of 25 rows by 80 columns. The printLine and read-ahead tests also run pairs of consoles
 * over block devices and compare the transcripts byte for byte, so that a quick path cannot drift
 * from the plain one. A device is declared before its Console and so outlives it.
 */
#include "program/console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime_error.h"
#include "term/block_device.h"
#include "term/transcript_layout.h"
#include "tests/support/errors.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_device.h"

namespace blv {
namespace {

std::string row(const Console& console, int r) {
  return rowText(console.screen(), r);
}

// Tests compare whole rows, so stray characters after the text fail them too. The text must not be
// longer than width: the subtraction is unsigned and would wrap round to an enormous count.
std::string padded(const std::string& text, int width = 80) {
  return text + std::string(static_cast<std::size_t>(width) - text.size(), ' ');
}

// From column 20 there are 61 cells left on row 12, too few for 64 characters. The item moves as a
// whole to row 13, row 12 stays blank, and the cursor ends at column 65.
TEST(ConsoleFit, ItemThatDoesNotFitStartsOnTheNextRow) {
  ScriptedDevice device;
  Console console(device);
  const std::string text(64, 'x');
  console.moveCursor(12, 20);
  console.printText(text);
  EXPECT_EQ(row(console, 12), padded(""));
  EXPECT_EQ(row(console, 13), padded(text));
  EXPECT_EQ(console.screen().cursorRow(), 13);
  EXPECT_EQ(console.screen().cursorColumn(), 65);
}

// The fit rule does not apply to prompts: 61 of the 64 characters fill row 12 and the other three
// open row 13, where the typed text follows directly. Enter then puts the cursor at the start of
// row 14.
TEST(ConsoleFit, PromptIsNotMovedButWraps) {
  ScriptedDevice device;
  device.typeLine("ok");
  Console console(device);
  const std::string prompt(64, 'p');
  console.moveCursor(12, 20);
  EXPECT_EQ(console.inputText(prompt), "ok");
  EXPECT_EQ(row(console, 12), std::string(19, ' ') + std::string(61, 'p'));
  EXPECT_EQ(row(console, 13), padded("pppok"));
  EXPECT_EQ(console.screen().cursorRow(), 14);
  EXPECT_EQ(console.screen().cursorColumn(), 1);
}

// After 80 characters the wrap is still outstanding, and the line end uses it up. If both took
// effect, "b" would land on row 3 and leave row 2 empty.
TEST(ConsoleFit, FullRowThenNewLineLeavesNoEmptyRow) {
  ScriptedDevice device;
  Console console(device);
  console.printText(std::string(80, 'a'), true);
  console.printText("b");
  EXPECT_EQ(row(console, 1), std::string(80, 'a'));
  EXPECT_EQ(row(console, 2), padded("b"));
}

// Moving to a new row cannot help text longer than a row, so it is split: 80 cells, then 20, with
// the cursor at column 21. Printing an empty text changes nothing unless it ends the line, which
// moves the cursor to row 3.
TEST(ConsoleFit, TextLongerThanARowAtColumnOneRunsAcrossRows) {
  ScriptedDevice device;
  Console console(device);
  console.printText(std::string(100, 'z'));
  EXPECT_EQ(row(console, 1), std::string(80, 'z'));
  EXPECT_EQ(row(console, 2), padded(std::string(20, 'z')));
  console.printText("");
  EXPECT_EQ(console.screen().cursorColumn(), 21);
  console.printText("", true);
  EXPECT_EQ(console.screen().cursorRow(), 3);
}

// Items printed together land where they land printed one by one under the
// fit rule: as one run when they fit on the row, each fitted otherwise.
TEST(ConsoleFit, ItemsPrintAsTheirTextsOneByOne) {
  struct Case {
    int column;
    std::vector<std::string> items;
    bool endLine;
    std::vector<std::string> rows;  // rows 1 to 3 as printed
  };
  const std::string long30(30, 'l');
  // From column 71 ten cells are left, and two items of five fill them exactly. From column 76
  // five are left, too few for "ab" and "cdef" together: "ab" takes columns 76 and 77, and "cdef",
  // with three cells left, goes to row 2.
  const std::vector<Case> cases = {
      {1,
       {"ab", "", "cd "},
       false,
       {"ab"
        "cd ",
        "", ""}},
      {60, {"1234567890", long30}, true, {std::string(59, ' ') + "1234567890", long30, ""}},
      {71, {"12345", "67890"}, true, {std::string(70, ' ') + "1234567890", "", ""}},
      {76, {"ab", "cdef"}, false, {std::string(75, ' ') + "ab", "cdef", ""}},
      {5, {}, true, {"", "", ""}},
      {1, {std::string(90, 'z'), "y"}, false, {std::string(80, 'z'), "zzzzzzzzzzy", ""}},
  };
  for (const Case& c : cases) {
    ScriptedDevice device;
    Console console(device);
    ScriptedDevice oneByOneDevice;
    Console oneByOne(oneByOneDevice);
    console.moveCursor(1, c.column);
    oneByOne.moveCursor(1, c.column);
    std::vector<std::string_view> views(c.items.begin(), c.items.end());
    console.printItems(views, c.endLine);
    // The line end goes with the last item. Without items this loop prints nothing even if endLine
    // is set, so the case at column 5 requires printItems to leave the cursor at row 1, column 5.
    for (std::size_t i = 0; i < c.items.size(); ++i)
      oneByOne.printText(c.items[i], c.endLine && i + 1 == c.items.size());
    for (int r = 1; r <= 3; ++r) {
      EXPECT_EQ(row(console, r), padded(c.rows[static_cast<std::size_t>(r - 1)])) << c.column;
      EXPECT_EQ(row(console, r), row(oneByOne, r)) << c.column;
    }
    EXPECT_EQ(console.screen().cursorRow(), oneByOne.screen().cursorRow()) << c.column;
    EXPECT_EQ(console.screen().cursorColumn(), oneByOne.screen().cursorColumn()) << c.column;
    EXPECT_EQ(console.screen().cursorPending(), oneByOne.screen().cursorPending()) << c.column;
  }
}

// A transcript laid out as the block device lays it out, into memory, but
// with the layout kept to itself: its Console tells it every line through
// printed.
class PrintedOnlyDevice : public Device {
 public:
  // The layout writes into the vector's own storage, so the vector must outlive this device and
  // must not be resized meanwhile.
  explicit PrintedOnlyDevice(std::vector<char>& memory) {
    layout_.target(memory.data(), memory.size());
  }
  std::size_t used() const { return layout_.used(); }
  void present(const Screen&, bool) override {}
  std::string waitKey() override { return ""; }
  void beep() override {}
  void pause(std::chrono::milliseconds) override {}
  void discardTypeAhead() override {}
  bool redirected() const override { return true; }
  bool canShowGrid(int, int) const override { return false; }
  bool showsScreen() const override { return false; }
  void printed(std::int64_t row, int column, std::string_view codes, bool endsLine) override {
    layout_.printed(row, column, codes, endsLine);
  }

 private:
  TranscriptLayout layout_;
};

// printLine lays a line out straight into the transcript's block where it
// can: the transcript and the cursor are those of the printed calls of its
// items printed together, wherever the line starts, whatever it holds and
// however little room is left; on a Screen that keeps its cells the line
// lands where printItems puts its texts.
TEST(ConsoleLine, SameAsItsItemsPrintedTogether) {
  struct Case {
    const char* name;
    int column;  // where the line starts on row 1 (0: after an open "ab")
    std::string text;
    float number;
    bool endLine;
    std::size_t memory;  // of the transcript
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The row-filling case counts out as 5 blanks, 4 letters, " 1 ", 4 characters of "  x=" and " 2
  // ": 19 cells, from column 62 to column 80. The cursor is then left at the edge of the row with
  // the line still open.
  const Case cases[] = {
      {"a line from column 1", 1, "Acme Tools", 24.54f, true, 4096},
      {"a line left open", 1, "Acme Tools", 24.54f, false, 4096},
      {"on after text of the line", 0, "Acme", -0.25f, true, 4096},
      {"at a column placed", 40, "Acme", 3.4e38f, true, 4096},
      {"filling the row exactly", 62, "Acme", 1.0f, false, 4096},
      {"not fitting on the row", 60, "Acme", 12345678.0f, true, 4096},
      {"longer than a row", 1, std::string(70, 'x'), 1.5e-20f, true, 4096},
      {"a code that is not plain", 1, "caf\x82 \xc9\xcd", 1.0f, true, 4096},
      {"damaged numbers", 1, "", nan, true, 4096},
      {"all empty but numbers", 0, "", -INFINITY, false, 4096},
      {"little room left in the block", 1, "Acme Tools", 24.54f, true, 60},
  };
  // Every console under comparison starts from the same position. The number is printed a second
  // time doubled, which turns 3.4e38 into an infinity. The closing "next" reveals where the line
  // left the cursor, including a wrap that is still outstanding.
  auto print = [](Console& console, const Case& c) {
    if (c.column == 0) {
      console.printText("ab");
    } else {
      console.moveCursor(1, c.column);
    }
    console.printLine(c.endLine, "     ", c.text, Number{c.number}, "  x=", Number{c.number * 2});
    console.printText("next", true);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockDevice block;
    std::vector<char> straight(c.memory);
    block.target(straight.data(), straight.size());
    Console console(block);
    std::vector<char> told(c.memory);
    PrintedOnlyDevice printedOnly(told);
    Console reference(printedOnly);
    print(console, c);
    print(reference, c);
    // Strings built from pointer and length compare the number of bytes written as well as the
    // bytes, and leave out the unused rest of the memory.
    EXPECT_EQ(std::string(straight.data(), block.used()),
              std::string(told.data(), printedOnly.used()));
    EXPECT_EQ(console.pageRow(), reference.pageRow());
    EXPECT_EQ(console.screen().cursorColumn(), reference.screen().cursorColumn());

    ScriptedDevice shown;
    Console cells(shown);
    ScriptedDevice itemsShown;
    Console items(itemsShown);
    print(cells, c);
    if (c.column == 0) {
      items.printText("ab");
    } else {
      items.moveCursor(1, c.column);
    }
    // The texts are held in named strings because the array below keeps views into them. A number
    // counts as its text plus one blank, the form printNumber gives it.
    const std::string first = numberText(c.number) + " ";
    const std::string second = numberText(c.number * 2) + " ";
    const std::string_view texts[] = {"     ", c.text, first, "  x=", second};
    items.printItems(texts, c.endLine);
    items.printText("next", true);
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(row(cells, r), row(items, r)) << r;
    EXPECT_EQ(cells.screen().cursorRow(), items.screen().cursorRow());
  }
  // A block too small even for the line raises BlockFull as the printed
  // calls do.
  BlockDevice block;
  // The ten characters of "Acme Tools" alone are more than eight bytes can hold.
  std::vector<char> tiny(8);
  block.target(tiny.data(), tiny.size());
  Console console(block);
  EXPECT_THROW(console.printLine(true, "Acme Tools", Number{1.0f}), BlockDevice::BlockFull);
}

// Ending a line on row 25 moves everything up by one: "bottom" goes to row 24, row 25 becomes
// blank and the cursor stays on row 25.
TEST(ConsoleScroll, NewLineOnTheLastRowScrollsTheScreen) {
  ScriptedDevice device;
  Console console(device);
  console.printText("top", true);
  console.moveCursor(25, 1);
  console.printText("bottom", true);
  EXPECT_EQ(row(console, 24), padded("bottom"));
  EXPECT_EQ(row(console, 25), padded(""));
  EXPECT_EQ(console.screen().cursorRow(), 25);
  // A character in the last cell of row 25 scrolls only when the next one comes.
  console.moveCursor(25, 80);
  console.printText("1");
  EXPECT_EQ(row(console, 24), padded("bottom"));
  // The outstanding wrap is carried out now: the screen scrolls, "1" goes up to row 24 in column
  // 80, and "2" starts the new row 25.
  console.printText("2");
  EXPECT_EQ(row(console, 24), padded("", 79) + "1");
  EXPECT_EQ(row(console, 25), padded("2"));
}

// A number that is not negative has a leading blank in the place of the sign, and a zero before
// the decimal point is dropped. So " 12.5 ", "-.25 " and " 7 " follow each other, which puts two
// blanks before the 7.
TEST(ConsoleNumbers, PrintNumberAddsOneBlankUnderTheFitRule) {
  ScriptedDevice device;
  Console console(device);
  console.printNumber(12.5f);
  console.printNumber(-0.25f);
  console.printNumber(7.0f);
  EXPECT_EQ(row(console, 1), padded(" 12.5 -.25  7 "));
  console.moveCursor(2, 76);
  console.printNumber(123.5f);  // six characters do not fit in five columns
  EXPECT_EQ(row(console, 3), padded(" 123.5 "));
}

// Blanks around unquoted text are trimmed, and a comma in it makes the line refused. Quotes
// protect a comma, but text after the closing quote is refused; a quote left open runs to the end
// of the line. An empty line is a valid answer.
TEST(ConsoleLineInput, TextKind) {
  struct Case {
    const char* typed;
    const char* value;
    int redos;
  };
  const Case cases[] = {
      {"  Acme Tools  ", "Acme Tools", 0},
      {"\"Smith, Jones\"", "Smith, Jones", 0},
      {"Smith, Jones", "ok", 1},
      {"\"quoted\" tail", "ok", 1},
      {"", "", 0},
      {"\"open quote, to the end", "open quote, to the end", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ScriptedDevice device;
    device.typeLine(c.typed);
    // This second line answers the repeated prompt of a refused case. Where the first line is
    // accepted it simply stays unread.
    device.typeLine("ok");
    Console console(device);
    EXPECT_EQ(console.inputText("Name "), c.value);
    int redos = 0;
    for (int r = 1; r <= 25; ++r)
      if (row(console, r) == padded("Redo from start")) ++redos;
    EXPECT_EQ(redos, c.redos);
  }
}

// Each refusal takes two rows, one for the prompt with the typed text and one for the message, so
// the third attempt stands on row 5. The blank after "12 " is accepted and remains visible.
TEST(ConsoleLineInput, NumberKindsRefuseAndAskAgain) {
  ScriptedDevice device;
  for (const char* line : {"12a", "3,4", "12 "}) device.typeLine(line);
  Console console(device);
  EXPECT_EQ(console.inputSingle("Price "), 12.0f);
  EXPECT_EQ(row(console, 1), padded("Price 12a"));
  EXPECT_EQ(row(console, 2), padded("Redo from start"));
  EXPECT_EQ(row(console, 3), padded("Price 3,4"));
  EXPECT_EQ(row(console, 4), padded("Redo from start"));
  EXPECT_EQ(row(console, 5), padded("Price 12 "));
  EXPECT_EQ(console.screen().cursorRow(), 6);
}

// 40000 is above 32767, the largest 16-bit integer, and 1E39 is above the largest single, about
// 3.4E38. Each overflow adds its own row before the redo message: the first attempt takes rows 1
// to 3, the two accepted integers rows 4 and 5, and 1E39 row 6. The empty line that follows counts
// as 0.
TEST(ConsoleLineInput, OverflowIsShownOnItsOwnRow) {
  ScriptedDevice device;
  for (const char* line : {"40000", "12.5", "13.5"}) device.typeLine(line);
  device.typeLine("1E39");
  device.typeLine("");
  Console console(device);
  EXPECT_EQ(console.inputInteger("N "), 12);  // half to even
  EXPECT_EQ(row(console, 2), padded("Overflow"));
  EXPECT_EQ(row(console, 3), padded("Redo from start"));
  EXPECT_EQ(console.inputInteger("N "), 14);
  EXPECT_EQ(console.inputSingle("S "), 0.0f);
  EXPECT_EQ(row(console, 7), padded("Overflow"));
}

// Backspace removes the x both from the value and from the row, so typing 5 afterwards gives 125.
TEST(ConsoleLineInput, EmptyPromptShowsQuestionMarkAndBackspaceEdits) {
  ScriptedDevice device;
  device.type("12x");
  device.key("\b");
  // The length is passed because the key begins with a NUL character, at which a plain C string
  // would end.
  device.key(std::string("\0K", 2));  // an arrow key is ignored
  device.typeLine("5");
  Console console(device);
  EXPECT_EQ(console.inputSingle(""), 125.0f);
  EXPECT_EQ(row(console, 1), padded("? 125"));
}

// Lines whose keys are read ahead (a file's) and taken a whole line at a
// time are the lines typed key by key: the same texts, transcript and
// cursor, whatever the keys hold and wherever the prompt leaves the cursor.
TEST(ConsoleLineInput, LinesReadAheadAreTheLinesTypedKeyByKey) {
  // The block device's keys, given one at a time.
  class KeyByKeyDevice : public BlockDevice {
   public:
    // With nothing offered in advance, the Console has to ask for each key singly. All else is
    // inherited, so a difference in the results can come only from the way the keys are taken.
    std::string_view bufferedKeys() override { return {}; }
  };
  struct Case {
    const char* name;
    std::string keys;
    std::size_t prompt;  // its length
  };
  // With a prompt of 75 characters, "12345" ends exactly in column 80 and "123456" runs one
  // character over. The literal is split after \x7f because the digit 3 would otherwise be read as
  // part of the hexadecimal escape.
  const Case cases[] = {
      {"lines ended by CR, LF and both", "12.5\r7\nab\r\ncd\r\r\n\rx\r", 2},
      {"rubbed out and ignored keys",
       "1\b\b2\x01\x7f"
       "3\r\n9\r",
       2},
      {"codes of the upper half", "caf\x82\r\xc9\xcd\xbb\r", 2},
      {"a line that fills the row", "12345\r6\r", 75},
      {"a line that wraps", "123456\r6\r", 75},
      {"a line longer than any", std::string(300, 'x') + "\r\nok\r", 1},
      {"a last line with no Enter", "1\r2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reads until the keys run out, which the device reports by throwing. A last line without
    // Enter throws before it is stored, so it is missing from the result on both sides, though its
    // keys may still show in the transcript.
    auto read = [&](BlockDevice& device, std::vector<char>& memory) {
      device.target(memory.data(), memory.size());
      device.giveKeys(c.keys);
      Console console(device);
      std::vector<std::string> lines;
      try {
        for (;;) {
          lines.push_back(console.inputText(std::string(c.prompt, 'p')));
          // The cursor position is joined to the text, so that one comparison of the vectors
          // covers both after every line.
          lines.back() += "|" + std::to_string(console.pageRow()) + "," +
                          std::to_string(console.screen().cursorColumn());
        }
      } catch (const BlockDevice::KeysUsedUp&) {
      }
      return lines;
    };
    BlockDevice ahead;
    std::vector<char> aheadMemory(4096);
    KeyByKeyDevice keyByKey;
    std::vector<char> keyByKeyMemory(4096);
    EXPECT_EQ(read(ahead, aheadMemory), read(keyByKey, keyByKeyMemory));
    EXPECT_EQ(std::string(aheadMemory.data(), ahead.used()),
              std::string(keyByKeyMemory.data(), keyByKey.used()));
  }
}

// The digits are there but Enter never comes, so the partial line must raise the error and not be
// returned as 12.
TEST(ConsoleLineInput, EndOfInputRaisesError62) {
  ScriptedDevice device;
  device.type("12");
  Console console(device);
  EXPECT_EQ(errorNumberOf([&] { console.inputSingle("P "); }), ErrorNumber::INPUT_PAST_END);
}

// The q and the 7 are consumed without echo or beep, and the y comes back as a capital. The screen
// is blank afterwards because the answer itself is not shown either.
TEST(ConsoleYesNo, IgnoresOtherKeysSilently) {
  ScriptedDevice device;
  device.type("q7y");
  Console console(device);
  EXPECT_EQ(console.askYesNo(), "Y");
  EXPECT_EQ(device.keysLeft(), 0u);
  EXPECT_EQ(device.beeps(), 0);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(row(console, r), padded(""));
  device.type("n");
  EXPECT_EQ(console.askYesNo(), "N");
}

// The text is printed first because the frame is drawn over it: the frame takes columns 1 and 80
// of row 2 and keeps what lies between. That is why one of the two leading blanks is gone from the
// expected row. The frame spans rows 1 to 20 and leaves the cursor below it.
TEST(ConsoleFrame, CellsOfTheMenuFrame) {
  ScriptedDevice device;
  Console console(device);
  console.moveCursor(2, 1);
  console.printText(padded("  menu text"), true);
  console.drawMenuFrame();
  const Screen& s = console.screen();
  EXPECT_EQ(
      rowUtf8(s, 1), "╔" + [] {
        std::string r;
        for (int i = 0; i < 78; ++i) r += "═";
        return r;
      }() + "╗");
  EXPECT_EQ(rowUtf8(s, 2), "║ menu text" + std::string(68, ' ') + "║");
  EXPECT_EQ(s.cell(4, 1).code, 199);
  EXPECT_EQ(s.cell(4, 40).code, 196);
  EXPECT_EQ(s.cell(4, 80).code, 182);
  for (int r = 5; r <= 19; ++r) {
    EXPECT_EQ(s.cell(r, 1).code, 186);
    EXPECT_EQ(s.cell(r, 80).code, 186);
    EXPECT_EQ(s.cell(r, 2).code, ' ');
  }
  EXPECT_EQ(s.cell(20, 1).code, 200);
  EXPECT_EQ(s.cell(20, 79).code, 205);
  EXPECT_EQ(s.cell(20, 80).code, 188);
  EXPECT_EQ(s.cell(20, 80).attribute, 7);
  EXPECT_EQ(s.cursorRow(), 21);
  EXPECT_EQ(s.cursorColumn(), 1);
}

// The attribute holds the background times 16 plus the low four bits of the foreground. Foreground
// 31 is 16 + 15, and its 16 becomes the top bit: 0x80 + 0x0F = 0x8F. Colours 15 on 1 give 0x1F,
// which clearing spreads over the cells.
TEST(ConsoleColors, ClearUsesTheBackgroundAndAttributesFollowSetColors) {
  ScriptedDevice device;
  Console console(device);
  console.setColors(31, 0);
  console.printText("x");
  EXPECT_EQ(console.screen().cell(1, 1).attribute, 0x8F);
  console.setColors(15, 1);
  console.clearScreen();
  EXPECT_EQ(console.screen().cell(25, 80).attribute, 0x1F);
  EXPECT_EQ(console.screen().cell(1, 1).code, ' ');
}

// Screen changes have to reach the device before the wait, or the user would be asked for a key on
// an outdated picture.
TEST(ConsoleKeys, ReadKeyShowsTheScreenFirst) {
  ScriptedDevice device;
  device.type("a");
  Console console(device);
  EXPECT_EQ(console.readKey(), "a");
  EXPECT_EQ(device.presents(), 1);
}

}  // namespace
}  // namespace blv
