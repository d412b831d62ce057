// Console: the console operations of the system on a Screen and a Device.
//
// The only way any program prints or reads. Printing changes the Screen and
// tells the device what landed where (printed); the device shows the Screen
// only when the program waits for a key, a line or a pause, or ends. For a
// device that shows no Screen the Screen keeps only the cursor. Texts are byte
// strings of the PC character set. Number text, number reading and what a
// typed line gives (lineEntry) are the pure functions of number_text.h; the
// Console reads the line and prints the refusals.
//
// The fit rule: an item (a text or a number text printed by printText or
// printNumber) that is longer than the room left on the cursor's row is
// started on a new line, unless the cursor is at column 1 already; an item
// longer than a whole row then runs on across rows. So an item is never cut
// at the right edge when a row of its own would hold it. Prompts (printRaw)
// are not fitted: they start where the cursor is and wrap.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/number_text.h"
#include "screen/screen.h"
#include "term/devices.h"
#include "term/plain_codes.h"
#include "term/transcript_layout.h"

namespace blv {

// The item printNumber prints, formed on the stack: the number text and one
// blank.
class NumberItem {
 public:
  explicit NumberItem(float value) : length_(writeNumberText(value, text_)) {
    text_[length_++] = ' ';
  }
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[LONGEST_NUMBER_TEXT + 1];
  std::size_t length_;
};

// A number item of printLine: printed as printNumber prints it.
struct Number {
  float value;
};

namespace console_detail {

// Copies n bytes without a call, in words where it can: the items of a run
// are short, and a call on each would cost more than the copy.
inline void copyShort(char* out, const char* in, std::size_t n) {
  if (n > 16) {
    std::size_t i = 0;
    for (; i + 16 < n; i += 16) std::memcpy(out + i, in + i, 16);
    // The last piece overlaps the one before.
    std::memcpy(out + n - 16, in + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else if (n > 0) {
    out[0] = in[0];
    out[n / 2] = in[n / 2];
    out[n - 1] = in[n - 1];
  }
}

}  // namespace console_detail

class Console {
 public:
  explicit Console(Device& device, int rows = 25, int columns = 80);

  Screen& screen() { return screen_; }
  const Screen& screen() const { return screen_; }
  Device& device() { return device_; }

  // Clears the whole screen to the background colour; cursor at (1, 1).
  void clearScreen();
  // Puts the cursor at (row, column); a value left out keeps its current one.
  void moveCursor(std::optional<int> row, std::optional<int> column);
  // Sets the colours for later printing and clearing.
  void setColors(int foreground, int background);
  // Prints text at the cursor under the fit rule, then a new line if endLine.
  void printText(std::string_view text, bool endLine = false) {
    // The common item of a transcript: the Screen keeps no cells and the
    // text fits on the cursor's row, so the fit rule and the wrap have
    // nothing to do; the device hears of the text and its line end at once.
    if (!screen_.cellsKept() && !text.empty() &&
        text.size() <= static_cast<std::size_t>(screen_.columnsLeft())) {
      const std::int64_t row = pageRow();
      const int column = screen_.cursorColumn();
      screen_.passColumns(static_cast<int>(text.size()));
      device_.printed(row, column, text, endLine);
      if (endLine) screen_.newLine();
      return;
    }
    printFitted(text, endLine);
  }
  // Prints the items one after the other as printText does, the last one
  // ending the line if endLine. Items that fit on the cursor's row together
  // (so that each would fit in turn) go as one run: the same cells and the
  // same transcript, told to the device once.
  void printItems(std::span<const std::string_view> items, bool endLine = false);
  void printItems(std::initializer_list<std::string_view> items, bool endLine = false) {
    printItems(std::span<const std::string_view>(items.begin(), items.size()), endLine);
  }
  // Prints the items as printItems prints their texts: string literals,
  // texts and Numbers (each its number text and one blank). On a transcript
  // whose line goes on where the cursor is, a line of printable ASCII that
  // fits on the cursor's row is formed straight in the transcript's block,
  // the literals copied in sizes known here and the number texts written
  // there; any other line goes through printItems.
  template <class... Items>
  void printLine(bool endLine, const Items&... items);
  // Prints the number text of a single followed by one blank, under the fit rule.
  void printNumber(float value, bool endLine = false);
  // Starts a new line.
  void newLine();
  // Prints text at the cursor with the ordinary wrap and no fit rule (prompts).
  void printRaw(std::string_view text);

  // Waits for one key and returns it, without showing it.
  std::string readKey();
  // Sounds the console bell; the cursor does not move.
  void beep();
  // An idle pause; the screen is shown first.
  void pause(std::chrono::milliseconds length);

  // Line input of a text, a 16-bit integer or a single: prompt, typed line,
  // refusals with "Redo from start" as the console conventions give them.
  std::string inputText(std::string_view prompt);
  std::int16_t inputInteger(std::string_view prompt);
  float inputSingle(std::string_view prompt);
  // The line of the last entry accepted, as it was typed.
  const std::string& lastEntryTyped() const { return lastEntryTyped_; }

  // Reads keys until Y or N (either case) and returns "Y" or "N"; other keys
  // are ignored silently.
  std::string askYesNo();
  // Draws the double-line menu frame of rows 1 to 20.
  void drawMenuFrame();

  // Shows the screen now (the program waits or ends).
  void present(bool showCursor = false);

  // Switches to another text grid (a display mode): the screen is cleared.
  void resizeGrid(int rows, int columns);

  // The row number printed reports: the cursor row plus the rows scrolled off.
  std::int64_t pageRow() const {
    return static_cast<std::int64_t>(screen_.scrollCount()) + screen_.cursorRow();
  }
  // True when the cursor is at column 1 of a Screen that keeps no cells and
  // the device's transcript has ended its last line there.
  bool atTranscriptLineStart() const {
    return !screen_.cellsKept() && !screen_.cursorPending() && screen_.cursorColumn() == 1 &&
           device_.transcriptAtLineStart(pageRow());
  }
  // Passes on transcript bytes that another Console laid out from such a
  // start over `rows` rows, ending a line (Device::printedLaidOut): this
  // Console then stands where printing them itself would have left it.
  void printedLaidOut(std::string_view transcript, std::int64_t rows) {
    device_.printedLaidOut(transcript, rows);
    screen_.newLines(rows);
  }

 private:
  // printLine's items, each written at `at` + used (and up to
  // LINE_ITEM_REACH bytes beyond it) while used stays within room; used
  // grows by its text in any case.
  static constexpr std::size_t LINE_ITEM_REACH = 32;
  // The longest run printItems forms on the stack: wider than any row.
  static constexpr std::size_t LONGEST_RUN = 256;
  template <std::size_t N>
  static void putItem(char* at, std::size_t& used, std::size_t room, const char (&text)[N]) {
    static_assert(N - 1 <= LINE_ITEM_REACH);
    if (used <= room) std::memcpy(at + used, text, N - 1);
    used += N - 1;
  }
  static void putItem(char* at, std::size_t& used, std::size_t room, std::string_view text) {
    if (used + text.size() <= room) console_detail::copyShort(at + used, text.data(), text.size());
    used += text.size();
  }
  static void putItem(char* at, std::size_t& used, std::size_t room, Number number) {
    if (used > room) return;
    const std::size_t length = writeNumberText(number.value, at + used);
    at[used + length] = ' ';
    used += length + 1;
  }
  // The text an item of printLine stands for, a number's formed in `store`.
  template <std::size_t N>
  static std::string_view itemText(const char (&text)[N], char*) {
    return {text, N - 1};
  }
  static std::string_view itemText(std::string_view text, char*) { return text; }
  static std::string_view itemText(Number number, char* store) {
    const std::size_t length = writeNumberText(number.value, store);
    store[length] = ' ';
    return {store, length + 1};
  }
  // The fit rule (top of this file) for an item of this length.
  void fit(std::size_t length);
  // printText on any screen: the fit rule, the wrap, the line end.
  void printFitted(std::string_view text, bool endLine);
  // Tells the device where the cursor was placed (an empty run there).
  void cursorPlaced();
  std::string readLine(std::string_view prompt);
  // Reads lines until one is accepted for the kind, printing each refusal.
  LineEntry inputLine(std::string_view prompt, LineKind kind);

  Device& device_;
  // The device's transcript layout (Device::transcriptLayout), or null.
  TranscriptLayout* const layout_;
  Screen screen_;
  std::string lastEntryTyped_;
};

template <class... Items>
void Console::printLine(bool endLine, const Items&... items) {
  if (layout_ != nullptr && !screen_.cellsKept()) {
    // The bytes go where the layout would copy them, checked there once as
    // a whole; past the room nothing more is written, and the line then
    // goes the general way.
    const std::size_t room = std::min(static_cast<std::size_t>(screen_.columnsLeft()), LONGEST_RUN);
    if (char* const at =
            layout_->runAt(pageRow(), screen_.cursorColumn(), room + LINE_ITEM_REACH)) {
      std::size_t used = 0;
      (putItem(at, used, room, items), ...);
      if (used != 0 && used <= room && plainRun(at, used)) {
        layout_->ranOn(used, endLine);
        screen_.passColumns(static_cast<int>(used));
        if (endLine) screen_.newLine();
        return;
      }
    }
  }
  char numbers[sizeof...(Items)][LONGEST_NUMBER_TEXT + 1];
  std::size_t k = 0;
  // A braced list is evaluated in order: each item has its own store.
  const std::string_view texts[] = {itemText(items, numbers[k++])...};
  printItems(std::span<const std::string_view>(texts, sizeof...(Items)), endLine);
}

}  // namespace blv
