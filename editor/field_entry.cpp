/*
 * Edits one line of text in place on the console. enterField alternates between two loops: the
 * outer one paints the text and its block, the inner one takes keys until one changes the text or
 * ends the entry. The entry lives in a local string, so the caller sees nothing of it before Enter
 * or Esc. Colours are state of the shared Console, and each drawing step relies on those the step
 * before it left.
 */
#include "editor/field_entry.h"

#include <cstdint>

namespace blv {

namespace {

constexpr char ENTER = 13;
constexpr std::uint8_t ESC = 27;
constexpr std::uint8_t BACKSPACE = 8;
constexpr char BLOCK = static_cast<char>(219);

// The next key. The wait sleeps in the kernel until a byte comes (or, inside
// an escape sequence, until the Esc wait runs out), so an idle field wakes
// the program not once.
std::string waitForKey(Console& console) {
  return console.readKey();
}

}  // namespace

int fieldColumn(const Field& field) {
  // The label "Stock's Name " (13 characters) at column 1 puts the "[" in column 14 and the text
  // in column 15.
  return field.labelColumn + static_cast<int>(field.fieldLabel.size()) + 1;
}

void showFieldLabel(Console& console, const Field& field) {
  console.moveCursor(field.fieldRow, field.labelColumn);
  console.printText(field.fieldLabel, true);
}

void drawFieldBox(Console& console, const Field& field) {
  console.setColors(7, 0);
  const int column = fieldColumn(field);
  console.moveCursor(field.fieldRow, column);
  console.printText(blanks(field.maxLength), true);
  console.moveCursor(field.fieldRow, column - 1);
  console.printText("[" + std::string(static_cast<std::size_t>(field.maxLength), '_') + "]", true);
  console.moveCursor(field.fieldRow, column);
}

std::string enterField(Console& console, const Field& field) {
  std::string entryText;
  bool redraw = true;
  for (;;) {
    if (redraw) {
      console.setColors(15, 0);
      showFieldLabel(console, field);
      drawFieldBox(console, field);
    }
    console.moveCursor(field.fieldRow, fieldColumn(field));
    console.printText(entryText);
    console.setColors(31, 0);
    console.printText(std::string(1, BLOCK));
    console.setColors(7, 0);
    redraw = false;

    // Keys that change nothing go back to waiting without drawing again.
    for (;;) {
      const std::string key = waitForKey(console);
      const auto code = static_cast<std::uint8_t>(key[0]);
      const auto length = static_cast<int>(entryText.size());
      if (key == std::string(1, ENTER)) {
        if (length >= field.minLength) {
          showFieldLabel(console, field);
          drawFieldBox(console, field);
          console.printText(entryText + " ", true);
          return entryText;
        }
        console.beep();
        continue;
      }
      if (code == ESC) {
        showFieldLabel(console, field);
        drawFieldBox(console, field);
        return "";
      }
      if (code == BACKSPACE) {
        if (length >= 1) {
          entryText.pop_back();
          // Printing the shorter text alone would leave the old block one column too far right, so
          // the box is drawn again; a typed character simply overwrites the block.
          redraw = true;
          break;
        }
        console.beep();
        continue;
      }
      // Tested after Enter, Esc and Backspace, so a full field can still be accepted, cancelled or
      // shortened.
      if (length == field.maxLength) continue;
      if (code >= 32 && code <= 126) {
        entryText.push_back(key[0]);
        break;
      }
      console.beep();
    }
  }
}

}  // namespace blv
