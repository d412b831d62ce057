#include "program/console.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace blv {

namespace {

constexpr std::size_t LONGEST_LINE = 255;

// A key that line input takes into the line as it is: not Enter, Backspace,
// another control code or Delete, which it ignores.
bool typedAsIs(std::uint8_t code) {
  return code >= 32 && code != 127;
}

}  // namespace

Console::Console(Device& device, int rows, int columns)
    : device_(device), layout_(device.transcriptLayout()), screen_(rows, columns) {
  if (!device_.showsScreen()) screen_.keepCells(false);
}

void Console::cursorPlaced() {
  device_.printed(pageRow(), screen_.cursorColumn(), {}, false);
}

void Console::clearScreen() {
  screen_.clear();
  cursorPlaced();
}

void Console::moveCursor(std::optional<int> row, std::optional<int> column) {
  screen_.setCursor(row.value_or(screen_.cursorRow()), column.value_or(screen_.cursorColumn()));
  cursorPlaced();
}

void Console::setColors(int foreground, int background) {
  screen_.setAttribute(textAttribute(foreground, background));
}

void Console::newLine() {
  int column = screen_.cursorPending() ? screen_.columns() + 1 : screen_.cursorColumn();
  device_.printed(pageRow(), column, {}, true);
  screen_.newLine();
}

void Console::fit(std::size_t length) {
  bool atColumnOne = !screen_.cursorPending() && screen_.cursorColumn() == 1;
  if (length > static_cast<std::size_t>(screen_.columnsLeft()) && !atColumnOne) newLine();
}

void Console::printRaw(std::string_view text) {
  // A prompt that fits on the cursor's row of a Screen that keeps no cells
  // (every prompt of a transcript) has nothing to wrap: the device hears of
  // it at once.
  if (!screen_.cellsKept() && !text.empty() &&
      text.size() <= static_cast<std::size_t>(screen_.columnsLeft())) {
    const std::int64_t row = pageRow();
    const int column = screen_.cursorColumn();
    screen_.passColumns(static_cast<int>(text.size()));
    device_.printed(row, column, text, false);
    return;
  }
  while (!text.empty()) {
    if (screen_.cursorPending()) screen_.newLine();
    std::int64_t row = pageRow();
    int column = screen_.cursorColumn();
    std::size_t n = screen_.putRun(text);
    device_.printed(row, column, text.substr(0, n), false);
    text.remove_prefix(n);
  }
}

void Console::printFitted(std::string_view text, bool endLine) {
  fit(text.size());
  printRaw(text);
  if (endLine) newLine();
}

void Console::printItems(std::span<const std::string_view> items, bool endLine) {
  // The run is formed while it fits; an item that would not fit on the row
  // with those before it has the items printed one by one.
  const std::size_t room =
      std::min(static_cast<std::size_t>(std::max(screen_.columnsLeft(), 0)), LONGEST_RUN);
  char run[LONGEST_RUN];
  std::size_t used = 0;
  bool fits = true;
  for (std::string_view item : items) {
    if (item.size() > room - used) {
      fits = false;
      break;
    }
    console_detail::copyShort(run + used, item.data(), item.size());
    used += item.size();
  }
  if (fits && used != 0) {
    printText(std::string_view(run, used), endLine);
    return;
  }
  for (std::size_t i = 0; i < items.size(); ++i)
    printText(items[i], endLine && i + 1 == items.size());
}

// The text and its blank are built on the stack: a weekly run prints a
// quarter of a million numbers.
void Console::printNumber(float value, bool endLine) {
  printText(NumberItem(value).view(), endLine);
}

void Console::present(bool showCursor) {
  device_.present(screen_, showCursor);
}

std::string Console::readKey() {
  present();
  return device_.waitKey();
}

void Console::beep() {
  device_.beep();
}

void Console::pause(std::chrono::milliseconds length) {
  present();
  device_.pause(length);
}

std::string Console::askYesNo() {
  for (;;) {
    std::string k = upperCase(readKey());
    if (k == "Y" || k == "N") return k;
  }
}

void Console::drawMenuFrame() {
  auto line = [](std::uint8_t left, std::uint8_t middle, std::uint8_t right) {
    std::string text(1, static_cast<char>(left));
    text += std::string(78, static_cast<char>(middle));
    text.push_back(static_cast<char>(right));
    return text;
  };
  const std::string bar(1, static_cast<char>(186));
  setColors(7, 0);
  moveCursor(1, 1);
  printText(line(201, 205, 187), true);
  for (int row = 2; row <= 3; ++row) {
    printText(bar);
    moveCursor(std::nullopt, 80);
    printText(bar, true);
  }
  printText(line(199, 196, 182), true);
  for (int row = 5; row <= 19; ++row) {
    moveCursor(std::nullopt, 1);
    printText(bar);
    moveCursor(std::nullopt, 80);
    printText(bar, true);
  }
  printText(line(200, 205, 188), true);
}

void Console::resizeGrid(int rows, int columns) {
  screen_.reset(rows, columns);
  cursorPlaced();
}

std::string Console::readLine(std::string_view prompt) {
  printRaw(prompt.empty() ? std::string_view("? ") : prompt);
  // Where each character of the line was echoed; the echo goes to the Screen
  // only, and the line is reported to the device as it stands when it is
  // accepted, so a character rubbed out never reaches a transcript.
  struct Place {
    int row;
    int column;
    std::uint64_t scrolls;
  };
  // At most LONGEST_LINE characters, so they and their places fit on the stack.
  std::array<char, LONGEST_LINE> line;
  std::size_t length = 0;
  std::array<Place, LONGEST_LINE> places;
  auto reportLine = [&] {
    const std::string_view typed(line.data(), length);
    for (std::size_t i = 0; i < length;) {
      std::size_t end = i + 1;
      while (end < length &&
             places[end].row + places[end].scrolls == places[i].row + places[i].scrolls)
        ++end;
      device_.printed(static_cast<std::int64_t>(places[i].row + places[i].scrolls),
                      places[i].column, typed.substr(i, end - i), false);
      i = end;
    }
  };
  // One key of the line; true for Enter.
  auto take = [&](std::uint8_t code) {
    if (code == 13) return true;
    if (code == 8) {
      if (length == 0) return false;
      Place place = places[--length];
      // Erase the character on the screen where it was echoed, following any
      // scroll since.
      int row = place.row - static_cast<int>(screen_.scrollCount() - place.scrolls);
      if (row >= 1) {
        screen_.setCursor(row, place.column);
        screen_.put(' ');
        screen_.setCursor(row, place.column);
      }
      return false;
    }
    if (!typedAsIs(code) || length >= LONGEST_LINE) return false;
    screen_.put(code);
    int column = screen_.cursorPending() ? screen_.columns() : screen_.cursorColumn() - 1;
    places[length] = {screen_.cursorRow(), column, screen_.scrollCount()};
    line[length++] = static_cast<char>(code);
    return false;
  };
  for (;;) {
    present(true);
    // Keys read ahead from a file are taken up to the Enter at once; the
    // screen is shown again only where a key is waited for.
    const std::string_view keys = device_.bufferedKeys();
    if (length == 0 && !screen_.cellsKept()) {
      // The line of nearly every entry from a file: keys that are all taken
      // as typed (no Backspace, nothing ignored) up to an Enter, on the
      // cursor's row. Its echo only moves the cursor of a Screen that keeps
      // no cells, and the line is reported as one run.
      const std::size_t room =
          std::min(static_cast<std::size_t>(screen_.columnsLeft()), LONGEST_LINE);
      std::size_t n = 0;
      while (n < keys.size() && n <= room && typedAsIs(static_cast<std::uint8_t>(keys[n]))) ++n;
      if (n < keys.size() && n <= room && (keys[n] == '\r' || keys[n] == '\n')) {
        std::string typed(keys.substr(0, n));
        device_.keysTaken(n + 1);
        if (n > 0) {
          const std::int64_t row = pageRow();
          const int column = screen_.cursorColumn();
          screen_.passColumns(static_cast<int>(n));
          device_.printed(row, column, typed, false);
        }
        newLine();
        return typed;
      }
    }
    if (!keys.empty()) {
      std::size_t used = 0;
      bool enter = false;
      while (!enter && used < keys.size()) {
        const auto code = static_cast<std::uint8_t>(keys[used++]);
        enter = take(code == '\n' ? 13 : code);
      }
      device_.keysTaken(used);
      if (!enter) continue;
    } else {
      std::string key;
      try {
        key = device_.waitKey();
      } catch (...) {
        reportLine();
        throw;
      }
      if (key.size() != 1) continue;  // extended keys have no meaning here
      if (!take(static_cast<std::uint8_t>(key[0]))) continue;
    }
    reportLine();
    newLine();
    return std::string(line.data(), length);
  }
}

LineEntry Console::inputLine(std::string_view prompt, LineKind kind) {
  for (;;) {
    std::string line = readLine(prompt);
    LineEntry entry = lineEntry(line, kind);
    if (entry.outcome == LineEntry::Outcome::Accepted) {
      lastEntryTyped_ = std::move(line);
      return entry;
    }
    if (entry.outcome == LineEntry::Outcome::Overflow) printText("Overflow", true);
    printText("Redo from start", true);
  }
}

std::string Console::inputText(std::string_view prompt) {
  return inputLine(prompt, LineKind::Text).text;
}

std::int16_t Console::inputInteger(std::string_view prompt) {
  return inputLine(prompt, LineKind::Integer).integer;
}

float Console::inputSingle(std::string_view prompt) {
  return inputLine(prompt, LineKind::Single).single;
}

}  // namespace blv
