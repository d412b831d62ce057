#include "term/terminal_device.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "screen/screen.h"
#include "term/type_ahead.h"

namespace blv {
namespace {

void putText(Screen& screen, const std::string& text) {
  for (char c : text) screen.put(static_cast<std::uint8_t>(c));
}

// Runs `program` in a child whose standard input and output are a new
// pseudo-terminal of 80 x 25, after `typed` was typed into it; returns what
// the child wrote to the terminal and sets `status` to its exit status.
template <typename Program>
std::string onTerminal(const std::string& typed, Program program, int& status) {
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return "";
  }
  termios mode{};
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  // The kernel moves typed bytes to the terminal's input queue a moment after
  // the write: wait until all of them are there, so that the program sees its
  // keys waiting from its first call.
  for (int tries = 0; tries < 2000; ++tries) {
    int waiting = 0;
    if (ioctl(slave, FIONREAD, &waiting) == 0 && waiting >= static_cast<int>(typed.size())) break;
    usleep(1000);
  }
  const pid_t child = fork();
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    close(master);
    close(slave);
    _exit(program());
  }
  close(slave);
  std::string output;
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // the child is gone
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  waitpid(child, &status, 0);
  return output;
}

TEST(TerminalDevice, NoFrameIsDrawnWhileKeysAreWaiting) {
  int status = -1;
  const std::string output = onTerminal(
      "ab",
      [] {
        auto device = makeTerminalDevice();
        Screen screen(25, 80);
        putText(screen, "FIRST");
        device->present(screen, false);  // two keys are waiting: not drawn
        const std::string a = device->waitKey();
        const std::string b = device->waitKey();
        screen.clear();
        putText(screen, "SECOND");
        device->present(screen, false);  // no key waiting: drawn
        device->release();
        return a == "a" && b == "b" ? 0 : 3;
      },
      status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(output.find("FIRST"), std::string::npos) << output;
  EXPECT_NE(output.find("SECOND"), std::string::npos) << output;
}

// The idle task runs only once the keys typed ahead are used up and the
// device is about to sleep, after the screen is drawn (the task ends the
// child here, since no key will come).
TEST(TerminalDevice, TheIdleTaskRunsWhenTheKeysAreUsedUpAfterTheFrameIsDrawn) {
  int status = -1;
  const std::string output = onTerminal(
      "ab",
      [] {
        auto device = makeTerminalDevice();
        int keysRead = 0;
        device->setIdleTask([&keysRead] { _exit(keysRead == 2 ? 0 : 3); });
        Screen screen(25, 80);
        putText(screen, "WAITING");
        device->present(screen, false);
        device->waitKey();
        ++keysRead;
        device->waitKey();
        ++keysRead;
        device->waitKey();
        return 4;
      },
      status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(output.find("WAITING"), std::string::npos) << output;
}

TEST(TerminalDevice, AFrameHeldBackByWaitingKeysIsDrawnAtTheEnd) {
  int status = -1;
  const std::string output = onTerminal(
      "x",
      [] {
        auto device = makeTerminalDevice();
        Screen screen(25, 80);
        putText(screen, "LAST");
        device->present(screen, false);  // a key waits for the next program
        device->release();
        return 0;
      },
      status);
  EXPECT_NE(output.find("LAST"), std::string::npos) << output;
}

// A hand-over inside one child: the first device reads one key, passes on
// what it read and did not use, and gives the terminal back; the next
// device's keys are those, then the terminal's. A malformed variable is
// dropped.
TEST(TerminalDevice, KeysReadButNotUsedReachTheNextDeviceFirst) {
  struct Case {
    std::string typed;
    const char* variable;  // set before the first device, nullptr for none
    std::string keys;      // all keys the two devices read, in order
  };
  const Case cases[] = {
      {"abc\x1b[A", nullptr, std::string("a|b|c|\0H", 8)},
      {"ab", "7879", "x|y|a|b"},
      // Esc and Enter typed ahead: one byte gives two keys.
      {"\x1b\rz", nullptr, "\x1b|\r|z"},
      {"ab", "7", "a|b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    int status = -1;
    const std::string output = onTerminal(
        c.typed,
        [&c] {
          if (c.variable != nullptr) setenv(TYPE_AHEAD_VARIABLE, c.variable, 1);
          std::string keys;
          std::size_t count = 0;
          for (char k : c.keys) count += k == '|';
          {
            auto first = makeTerminalDevice();
            keys = first->waitKey();
            passTypeAhead(first->unusedInput());
            first->release();
          }
          auto next = makeTerminalDevice();
          if (std::getenv(TYPE_AHEAD_VARIABLE) != nullptr) return 4;
          for (std::size_t i = 0; i < count; ++i) keys += "|" + next->waitKey();
          next->release();
          return keys == c.keys ? 0 : 3;
        },
        status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace blv
