/*
 * Switches the terminal between its saved mode and raw mode, and gives it back when the program
 * leaves, exits or is ended by a signal. The saved mode, the descriptors and the exit text are
 * globals because a signal handler gets no object to work on, so only one TerminalMode may live at
 * a time. A resize travels as a byte through a pipe: the SIGWINCH handler writes it, a poll() on
 * wakeFd() wakes, and takeWindowChange() drains it.
 */
#include "term/terminal_mode.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/file_io.h"
#include "core/process_start.h"
#include "core/runtime_error.h"
#include "core/temporary_files.h"

namespace blv {

namespace {

constexpr int GIVE_BACK_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                     SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// ---- State shared with the signal handlers ---------------------------------

termios gSavedMode;
int gInputFd = -1;
volatile sig_atomic_t gRawActive = 0;
int gWakeRead = -1;
int gWakeWrite = -1;
TerminalMode* gLiveMode = nullptr;
struct sigaction gPreviousActions[std::size(GIVE_BACK_SIGNALS)];
struct sigaction gPreviousResize;

// The exit text, in two buffers so that the one a handler may be reading is
// never being rewritten.
constexpr std::size_t EXIT_TEXT_SIZE = 128;
char gExitText[2][EXIT_TEXT_SIZE];
volatile sig_atomic_t gExitTextLength[2] = {0, 0};
volatile sig_atomic_t gExitTextIndex = 0;

extern "C" void onGiveBackSignal(int signalNumber) {
  if (gRawActive) {
    int i = gExitTextIndex;
    ssize_t ignored = ::write(STDOUT_FILENO, gExitText[i], static_cast<size_t>(gExitTextLength[i]));
    (void)ignored;
    ::tcsetattr(gInputFd, TCSADRAIN, &gSavedMode);
    gRawActive = 0;
  }
  endBySignal(signalNumber);
}

// A full pipe makes the write fail, which loses nothing since a byte is already waiting. errno is
// put back because the handler may run between a failed call and the check of its errno.
extern "C" void onWindowChange(int) {
  int savedErrno = errno;
  if (gWakeWrite >= 0) {
    ssize_t ignored = ::write(gWakeWrite, "w", 1);
    (void)ignored;
  }
  errno = savedErrno;
}

void leaveAtExit() {
  if (gLiveMode != nullptr) gLiveMode->leave("");
}

}  // namespace

void writeAll(const std::string& text) {
  const int failure = writeAll(STDOUT_FILENO, text.data(), text.size());
  if (failure != 0) endOnOutputFailure(failure == NOTHING_WRITTEN ? EIO : failure);
}

WindowSize queryWindowSize() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_row, ws.ws_col};
}

// A zero size counts as unknown and is taken to fit; otherwise a terminal that reports no size
// would hold back its keys for good.
bool windowHolds(const WindowSize& window, int rows, int columns) {
  if (window.rows == 0 || window.columns == 0) return true;
  return window.rows >= rows && window.columns >= columns;
}

std::string enlargeNotice(int rows, int columns, int windowColumns) {
  const std::string size = std::to_string(columns) + " x " + std::to_string(rows);
  const std::string forms[] = {"Please enlarge the window to " + size,
                               "Enlarge the window to " + size, "Enlarge to " + size,
                               "Need " + size, size};
  // The longest form that fits wins: for 25 rows and 80 columns the forms take 36, 29, 18, 12 and
  // 7 characters, so a window 20 columns wide gets "Enlarge to 80 x 25".
  for (const std::string& form : forms)
    if (windowColumns <= 0 || form.size() <= static_cast<std::size_t>(windowColumns)) return form;
  // Narrower still: the size alone, which the terminal wraps over rows.
  return std::to_string(columns) + "x" + std::to_string(rows);
}

TerminalMode::TerminalMode(int inputFd) : inputFd_(inputFd) {
  if (::tcgetattr(inputFd, &gSavedMode) != 0) raiseSystemError(errno);
  gInputFd = inputFd;
  int fds[2];
  // Non-blocking at both ends: the handler must not hang on a full pipe, and the drain loop ends
  // when the pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) raiseSystemError(errno);
  gWakeRead = fds[0];
  gWakeWrite = fds[1];
  struct sigaction action {};
  action.sa_handler = onGiveBackSignal;
  sigemptyset(&action.sa_mask);
  // While one of these signals is handled the others wait, so the give-back is not interrupted by
  // a second one.
  for (int s : GIVE_BACK_SIGNALS) sigaddset(&action.sa_mask, s);
  for (std::size_t i = 0; i < std::size(GIVE_BACK_SIGNALS); ++i)
    ::sigaction(GIVE_BACK_SIGNALS[i], &action, &gPreviousActions[i]);
  struct sigaction resize {};
  resize.sa_handler = onWindowChange;
  sigemptyset(&resize.sa_mask);
  // Interrupted reads and writes go on by themselves, but poll() still returns EINTR, which
  // TerminalKeys handles itself.
  resize.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &resize, &gPreviousResize);
  enter();
  gLiveMode = this;
  static bool atExitRegistered = false;
  if (!atExitRegistered) {
    std::atexit(leaveAtExit);
    atExitRegistered = true;
  }
}

TerminalMode::~TerminalMode() {
  leave("");
  for (std::size_t i = 0; i < std::size(GIVE_BACK_SIGNALS); ++i)
    ::sigaction(GIVE_BACK_SIGNALS[i], &gPreviousActions[i], nullptr);
  ::sigaction(SIGWINCH, &gPreviousResize, nullptr);
  gLiveMode = nullptr;
  ::close(gWakeRead);
  ::close(gWakeWrite);
  gWakeRead = gWakeWrite = -1;
}

void TerminalMode::enter() {
  if (raw_) return;
  termios raw = gSavedMode;
  // Keys arrive one by one, unechoed and untranslated; Ctrl-C still raises
  // SIGINT.
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | INPCK));
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
  raw.c_lflag |= ISIG;
  raw.c_cflag = static_cast<tcflag_t>((raw.c_cflag & ~CSIZE) | CS8);
  // Ctrl-Z is an ordinary key: a program stopped by it would be resumed in
  // the shell's terminal mode.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  // A read returns as soon as one byte is there, with no timer; time limits come from poll().
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Set before the mode changes, so that a signal arriving just after the switch still restores
  // the terminal.
  gRawActive = 1;
  if (::tcsetattr(inputFd_, TCSADRAIN, &raw) != 0) {
    gRawActive = 0;
    raiseSystemError(errno);
  }
  raw_ = true;
}

void TerminalMode::leave(const std::string& text) {
  if (!raw_) return;
  writeAll(text);
  gRawActive = 0;
  ::tcsetattr(inputFd_, TCSADRAIN, &gSavedMode);
  raw_ = false;
}

// Fills the buffer not in use and switches the index last; text beyond EXIT_TEXT_SIZE bytes is cut
// off.
void TerminalMode::setExitText(const std::string& text) {
  int next = 1 - gExitTextIndex;
  std::size_t length = std::min(text.size(), EXIT_TEXT_SIZE);
  std::memcpy(gExitText[next], text.data(), length);
  gExitTextLength[next] = static_cast<sig_atomic_t>(length);
  gExitTextIndex = next;
}

int TerminalMode::wakeFd() const {
  return gWakeRead;
}

bool TerminalMode::takeWindowChange() {
  char drain[64];
  bool changed = false;
  while (::read(gWakeRead, drain, sizeof drain) > 0) changed = true;
  return changed;
}

}  // namespace blv
