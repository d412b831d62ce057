// blvtermcheck: shows a fixed test screen through the terminal device and
// prints the codes of every key read, for the end-to-end tests.
//
// Usage: blvtermcheck [pid-file]. The screen holds the menu frame characters,
// the codes 1 to 31 and 127, a text with escape and bell bytes in it, the
// colours and the codes 128 to 255. Rows 15 to 20 show "key N: c1 c2" for
// the last six keys read, the latest on row 20; row 21 a state word. Keys with an action of their
// own:
//   q  end (exit status 0)
//   d  rewrite rows 5 and 6 in another attribute (so they are drawn again)
//   b  sound the bell
//   p  read keys by polling from now on
//   f  a failed hand-over: release, exec a missing program, reacquire
//   h  hand over to "sh -c $BLV_HANDOVER"
// Every other key is only shown.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "screen/screen.h"
#include "term/terminal_device.h"
#include "term/type_ahead.h"
#include "tests/support/key_poll.h"

namespace {

using blv::Screen;

void putAt(Screen& screen, int row, int column, const std::string& text, std::uint8_t attribute) {
  screen.setCursor(row, column);
  screen.setAttribute(attribute);
  for (char c : text) screen.put(static_cast<std::uint8_t>(c));
}

void putRow(Screen& screen, int row, const std::string& text, std::uint8_t attribute) {
  std::string padded = text;
  padded.resize(static_cast<std::size_t>(screen.columns()) - 1, ' ');
  putAt(screen, row, 1, padded, attribute);
}

std::string codes(int from, int to) {
  std::string text;
  for (int c = from; c <= to; ++c) text.push_back(static_cast<char>(c));
  return text;
}

void drawControls(Screen& screen, std::uint8_t attribute) {
  putAt(screen, 5, 1, "ctl:" + codes(1, 31) + '\x7f' + ":end", attribute);
  putAt(screen, 6, 1, std::string("esc:\x1b[2J\x1b]0;title\x07\x1b[31m:end"), attribute);
}

void drawTestScreen(Screen& screen) {
  const std::uint8_t normal = blv::textAttribute(7, 0);
  putAt(screen, 1, 1, '\xc9' + std::string(78, '\xcd') + '\xbb', normal);
  putAt(screen, 2, 1, "\xba", normal);
  putAt(screen, 2, 3, "Terminal check", normal);
  putAt(screen, 2, 80, "\xba", normal);
  putAt(screen, 3, 1, '\xc8' + std::string(78, '\xcd') + '\xbc', normal);
  drawControls(screen, blv::textAttribute(15, 0));
  // Colours: each foreground 0-15 on background 0 (0 on 7), then blinking.
  putAt(screen, 7, 1, "col:", normal);
  for (int fg = 0; fg < 16; ++fg)
    putAt(screen, 7, 5 + fg, "X", blv::textAttribute(fg, fg == 0 ? 7 : 0));
  putAt(screen, 7, 22, "blink", blv::textAttribute(31, 0));
  putAt(screen, 7, 28, "bg", blv::textAttribute(14, 1));
  putAt(screen, 8, 1, "hi1:" + codes(128, 191), normal);
  putAt(screen, 9, 1, "hi2:" + codes(192, 255), normal);
  putRow(screen, 21, "ready", normal);
  screen.setCursor(22, 1);
}

std::string keyCodes(const std::string& key) {
  std::string text;
  for (char c : key) {
    if (!text.empty()) text += ' ';
    text += std::to_string(static_cast<unsigned char>(c));
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (FILE* f = std::fopen(argv[1], "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
  }
  auto device = blv::makeTerminalDevice();
  Screen screen(25, 80);
  drawTestScreen(screen);
  const std::uint8_t normal = blv::textAttribute(7, 0);
  bool polling = false;
  bool alternate = false;
  for (int count = 1;; ++count) {
    screen.setCursor(22, 1);
    device->present(screen, false);
    std::string key;
    if (polling) {
      while (key.empty()) key = blv::pollKey(*device);
    } else {
      key = device->waitKey();
    }
    // The last six keys, the latest on row 20.
    for (int row = 15; row < 20; ++row) {
      std::string above;
      for (int c = 1; c < screen.columns(); ++c)
        above.push_back(static_cast<char>(screen.cell(row + 1, c).code));
      putRow(screen, row, above, normal);
    }
    putRow(screen, 20, "key " + std::to_string(count) + ": " + keyCodes(key), normal);
    if (key == "q") break;
    if (key == "d") {
      alternate = !alternate;
      drawControls(screen, alternate ? blv::textAttribute(14, 1) : blv::textAttribute(15, 0));
    } else if (key == "b") {
      device->beep();
    } else if (key == "p") {
      polling = true;
      putRow(screen, 21, "polling", normal);
    } else if (key == "f") {
      device->release();
      execl("./no-such-program-here", "no-such-program-here", static_cast<char*>(nullptr));
      device->reacquire();
      putRow(screen, 21, "reacquired", normal);
    } else if (key == "h") {
      screen.setCursor(22, 1);
      device->present(screen, false);
      blv::passTypeAhead(device->unusedInput());
      device->release();
      const char* command = std::getenv("BLV_HANDOVER");
      execl("/bin/sh", "sh", "-c", command ? command : "exit 3", static_cast<char*>(nullptr));
      device->reacquire();
      putRow(screen, 21, "hand-over failed", normal);
    }
  }
  screen.setCursor(22, 1);
  device->present(screen, false);
  return 0;
}
