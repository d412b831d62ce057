/*
 * Drives enterField through scripted key presses and checks the text it returns, the beeps it
 * makes and the characters, attributes and cursor it leaves on the screen. A test turns readable
 * strings into single key presses and hands them to an Entry, whose constructor runs the field to
 * its end. If the script ends with Enter or Esc the field returns and its final look is checked.
 * If it stops earlier, the device runs out of keys and the screen is frozen in mid-edit.
 */
#include "editor/field_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_device.h"

namespace blv {
namespace {

const std::string ENTER = "\r";
const std::string ESC = "\x1b";
const std::string BACKSPACE = "\b";
const std::string TAB = "\t";
// The length must be given: built from a plain literal, the string would end at the leading zero
// and be empty.
const std::string UP = std::string("\0H", 2);
const std::string F1 = std::string("\0;", 2);
const char BLOCK = static_cast<char>(219);

// The values are row, column, label, minimum length and maximum length; the expected columns below
// are computed from them.
constexpr Field NAME_FIELD{1, 1, "Stock's Name ", 2, 20};
constexpr Field EARNINGS_FIELD{3, 1, "Stock's Yearly Earnings per Share or 0 (XX.XX) ", 1, 5};

// Splits ordinary text into one key per character, so {"IBM", ENTER} becomes four keys.
std::vector<std::string> keys(std::initializer_list<std::string> parts) {
  std::vector<std::string> all;
  for (const std::string& part : parts) {
    // Two-character texts starting with code 0 are one extended key.
    if (part.size() == 2 && part[0] == '\0') {
      all.push_back(part);
      continue;
    }
    for (char c : part) all.emplace_back(1, c);
  }
  return all;
}

// One run of a field. A script that ends too early leaves finished false and result empty, so
// tests check finished before anything else.
struct Entry {
  Entry(const Field& field, std::vector<std::string> keyList) : device(std::move(keyList)) {
    try {
      result = enterField(console, field);
      finished = true;
    } catch (const RuntimeError& error) {
      // The keys ran out while the field waited: the screen shows the entry
      // as it stands.
      EXPECT_EQ(error.number(), ErrorNumber::INPUT_PAST_END);
    }
  }
  std::string row(int r) const { return rowText(console.screen(), r); }
  std::uint8_t attribute(int r, int c) const { return console.screen().cell(r, c).attribute; }

  // The device must stay declared before the console, which is built on a reference to it.
  ScriptedDevice device;
  Console console{device};
  std::string result;
  bool finished = false;
};

// The box as it looks without the block. shown must not be longer than width, because the unsigned
// subtraction would wrap round to a huge count.
std::string boxed(const std::string& label, const std::string& shown, int width) {
  return label + "[" + shown + std::string(static_cast<std::size_t>(width) - shown.size(), '_') +
         "]";
}

TEST(FieldEntry, KeyRules) {
  struct Case {
    const char* what;
    Field field;
    std::vector<std::string> keys;
    std::string result;
    int beeps;
  };
  // Beeps are counted over the whole script. In the second case Enter is refused at lengths 0 and
  // 1 and accepted at 2, giving two beeps.
  const Case cases[] = {
      {"typed and Enter", NAME_FIELD, keys({"IBM", ENTER}), "IBM", 0},
      {"Enter below minLength beeps", NAME_FIELD, keys({ENTER, "I", ENTER, "B", ENTER}), "IB", 2},
      {"Esc gives empty text", NAME_FIELD, keys({"IBM", ESC}), "", 0},
      {"Esc on an empty field", EARNINGS_FIELD, keys({ESC}), "", 0},
      {"Backspace removes the last character", NAME_FIELD, keys({"IBX", BACKSPACE, "M", ENTER}),
       "IBM", 0},
      {"Backspace on empty beeps", NAME_FIELD,
       keys({BACKSPACE, "AB", BACKSPACE, BACKSPACE, BACKSPACE, "CD", ENTER}), "CD", 2},
      {"full field ignores keys silently", EARNINGS_FIELD,
       keys({"12.345", TAB, UP, F1, "\x7f", "\x01", ENTER}), "12.34", 0},
      {"Backspace still works when full", EARNINGS_FIELD, keys({"12.34", BACKSPACE, "5", ENTER}),
       "12.35", 0},
      {"Tab and an arrow key beep", NAME_FIELD, keys({"A", TAB, UP, "B", ENTER}), "AB", 2},
      {"function key, DEL, control and high codes beep", NAME_FIELD,
       keys({F1, "\x7f", "\x01", "\xe9", "AB", ENTER}), "AB", 4},
      {"blanks count towards minLength", NAME_FIELD, keys({"  ", ENTER}), "  ", 0},
      {"blank first", NAME_FIELD, keys({" A", ENTER}), " A", 0},
      {"printable edges", NAME_FIELD, keys({" ~", ENTER}), " ~", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Entry entry(c.field, c.keys);
    ASSERT_TRUE(entry.finished);
    EXPECT_EQ(entry.result, c.result);
    EXPECT_EQ(entry.device.beeps(), c.beeps);
    // No key may be left over: the field has to end at the last key of the script and not before.
    EXPECT_EQ(entry.device.keysLeft(), 0u);
  }
}

// Each key is waited for once, the screen shown before the wait and not
// again while it lasts (an idle field draws nothing).
TEST(FieldEntry, EachKeyWaitShowsTheScreenOnce) {
  Entry entry(NAME_FIELD, keys({"AB", ENTER}));
  ASSERT_TRUE(entry.finished);
  EXPECT_EQ(entry.result, "AB");
  // One present for each of A, B and Enter.
  EXPECT_EQ(entry.device.presents(), 3);
  EXPECT_EQ(entry.device.beeps(), 0);
}

TEST(FieldEntry, WhileEditingTheLabelIsBrightAndTheBlockFollowsTheText) {
  Entry entry(NAME_FIELD, keys({"IB"}));
  ASSERT_FALSE(entry.finished);
  // "[" at column 14, the text from column 15, "]" at column 35.
  std::string expected = boxed("Stock's Name ", "IB", 20);
  // String indexes start at 0 and columns at 1, so index 16 is column 17, just after "IB" in
  // columns 15 and 16.
  expected[16] = BLOCK;
  EXPECT_EQ(entry.row(1).substr(0, 35), expected);
  for (int c = 1; c <= 13; ++c) EXPECT_EQ(entry.attribute(1, c), textAttribute(15, 0)) << c;
  EXPECT_EQ(entry.attribute(1, 14), textAttribute(7, 0));
  EXPECT_EQ(entry.attribute(1, 15), textAttribute(7, 0));
  EXPECT_EQ(entry.attribute(1, 17), textAttribute(31, 0));
  EXPECT_EQ(entry.attribute(1, 18), textAttribute(7, 0));
}

TEST(FieldEntry, BackspaceRedrawsTheWholeField) {
  Entry entry(NAME_FIELD, keys({"IBM", BACKSPACE}));
  ASSERT_FALSE(entry.finished);
  std::string expected = boxed("Stock's Name ", "IB", 20);
  expected[16] = BLOCK;
  EXPECT_EQ(entry.row(1).substr(0, 35), expected);
  EXPECT_EQ(entry.attribute(1, 1), textAttribute(15, 0));
  // Column 18 held the block while "IBM" was shown, so it must have its normal attribute back.
  EXPECT_EQ(entry.attribute(1, 18), textAttribute(7, 0));
}

// The 13 label characters, the "[" and 20 letters fill columns 1 to 34, which puts the block in
// column 35, where the "]" was.
TEST(FieldEntry, FullFieldBlockCoversTheBracket) {
  Entry entry(NAME_FIELD, keys({"ABCDEFGHIJKLMNOPQRST"}));
  ASSERT_FALSE(entry.finished);
  EXPECT_EQ(entry.row(1).substr(0, 36),
            "Stock's Name [ABCDEFGHIJKLMNOPQRST" + std::string(1, BLOCK) + " ");
  EXPECT_EQ(entry.attribute(1, 35), textAttribute(31, 0));
}

TEST(FieldEntry, EnterShowsTheTextAndABlankInTheNormalLabel) {
  struct Case {
    std::vector<std::string> keys;
    std::string row;
  };
  const Case cases[] = {
      {keys({"IBM", ENTER}), boxed("Stock's Name ", "IBM ", 20)},
      // A full field: the blank replaces the "]".
      {keys({"ABCDEFGHIJKLMNOPQRST", ENTER}), "Stock's Name [ABCDEFGHIJKLMNOPQRST "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Entry entry(NAME_FIELD, c.keys);
    ASSERT_TRUE(entry.finished);
    EXPECT_EQ(entry.row(1).substr(0, 35), c.row);
    EXPECT_EQ(entry.row(1).substr(35), std::string(45, ' '));
    // Column 36 is included because it lies just past the box of a full field.
    for (int col = 1; col <= 36; ++col)
      EXPECT_EQ(entry.attribute(1, col), textAttribute(7, 0)) << col;
    // Enter moves the cursor to the start of the next row, whereas Esc keeps it inside the box.
    EXPECT_EQ(entry.console.screen().cursorRow(), 2);
    EXPECT_EQ(entry.console.screen().cursorColumn(), 1);
  }
}

TEST(FieldEntry, EscShowsTheEmptyBoxAndLeavesTheCursorAtItsStart) {
  Entry entry(EARNINGS_FIELD, keys({"12", ESC}));
  ASSERT_TRUE(entry.finished);
  EXPECT_EQ(entry.result, "");
  EXPECT_EQ(entry.row(3).substr(0, 55),
            boxed("Stock's Yearly Earnings per Share or 0 (XX.XX) ", "", 5) + " ");
  EXPECT_EQ(entry.attribute(3, 1), textAttribute(7, 0));
  EXPECT_EQ(entry.console.screen().cursorRow(), 3);
  // The label takes 47 columns and the "[" is column 48, so the text starts at 49.
  EXPECT_EQ(entry.console.screen().cursorColumn(), 49);
}

TEST(FieldEntry, TheBoxIsDrawnOverWhatTheRowHeld) {
  ScriptedDevice device(keys({"AB", ENTER}));
  Console console(device);
  console.printText(std::string(80, 'x'));
  std::string result = enterField(console, Field{1, 5, "Name ", 2, 4});
  EXPECT_EQ(result, "AB");
  // The box covers columns 5 to 15 only: four x's stay before it and 65 after it, making 80.
  EXPECT_EQ(rowText(console.screen(), 1), "xxxxName [AB _]" + std::string(65, 'x'));
}

}  // namespace
}  // namespace blv
