// The terminal device: standard input and output are a terminal in raw mode.
//
// Output. present() turns the Screen it was given into a frame of glyphs and
// attributes (`wanted_`) and brings the window up to it by writing only the
// cells that differ from the frame last drawn (`drawn_`), in one write.
// Screen row r, column c is window row r, column c. A text cell is the UTF-8
// form of its code page 437 glyph, so no byte of any text ever reaches the
// terminal as a control character; a cell of a graphics screen that shows
// pixels is their braille pattern in their colour on black. The only control
// sequences written are the device's own: cursor position, SGR colours,
// erase, cursor visibility, and BEL for the bell. The alternate screen is
// never used, so what a program leaves stays visible.
//
// Invariant: when `drawnValid_` is set, `drawn_` is exactly what the window
// shows in rows 1..drawnRows_, columns 1..drawnColumns_; anything that may
// have disturbed the window (first use, notice, resize, reacquire) clears it
// and the next drawing starts with an erased window and draws every cell.
//
// Input. Keys are decoded from bytes read one at a time, only as far as the
// key being decoded needs, so keys typed ahead stay queued in the terminal
// and reach the next program after a hand-over. The one exception is a byte
// that turned out not to belong to the key before it (`pendingByte_`).
// Waiting sleeps in poll() on the terminal and on a self-pipe that the
// SIGWINCH handler writes to; a window change is handled there: the size is
// asked again and the last presented Screen drawn anew, or, while the window
// is smaller than the Screen's grid, a one-line notice is shown and input is
// left unread (the keys are kept until the window is large enough).
//
// Giving back. The terminal mode found at start is restored by release(), by
// the destructor, at exit, and by the handlers of SIGINT, SIGTERM, SIGHUP and
// SIGQUIT, which use only async-signal-safe calls on data prepared in advance
// (the saved mode and the text that resets the terminal and moves the cursor
// below the last drawn cursor row), then end the process by the same signal.
#include "common/terminal_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "common/braille.h"
#include "common/error_trap.h"
#include "common/process_start.h"
#include "common/screen.h"

namespace blv {

namespace {

// How long a lone Esc waits for the rest of an escape sequence, and how long
// any later byte of a sequence (or of a UTF-8 character) is waited for.
constexpr int ESCAPE_WAIT_MS = 40;
constexpr int SEQUENCE_WAIT_MS = 100;
// The sleep of a key poll that finds nothing.
constexpr int POLL_SLEEP_MS = 15;
// Unchanged cells between two changed ones on a row that are written again
// rather than skipped with a cursor move (which takes 6 to 8 bytes).
constexpr int SHORT_GAP = 3;

constexpr int NO_BYTE = -1;
constexpr int END_OF_INPUT = -2;

// ANSI colour number of each PC colour number 0-7 (PC: blue is 1 and red 4;
// ANSI: red is 1 and blue 4).
constexpr int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int GIVE_BACK_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// ---- State shared with the signal handlers ---------------------------------

termios gSavedMode;
volatile sig_atomic_t gRawActive = 0;
int gWakeRead = -1;
int gWakeWrite = -1;

// The text the signal handlers write before restoring the mode. Two buffers,
// so that the one a handler may be reading is never being rewritten.
constexpr std::size_t EXIT_TEXT_SIZE = 64;
char gExitText[2][EXIT_TEXT_SIZE];
volatile sig_atomic_t gExitTextLength[2] = {0, 0};
volatile sig_atomic_t gExitTextIndex = 0;

void setExitText(const std::string& text) {
  int next = 1 - gExitTextIndex;
  std::size_t length = std::min(text.size(), EXIT_TEXT_SIZE);
  std::memcpy(gExitText[next], text.data(), length);
  gExitTextLength[next] = static_cast<sig_atomic_t>(length);
  gExitTextIndex = next;
}

extern "C" void onGiveBackSignal(int signalNumber) {
  if (gRawActive) {
    int i = gExitTextIndex;
    ssize_t ignored = ::write(STDOUT_FILENO, gExitText[i], static_cast<size_t>(gExitTextLength[i]));
    (void)ignored;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gSavedMode);
    gRawActive = 0;
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signalNumber, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(signalNumber);
}

extern "C" void onWindowChange(int) {
  int savedErrno = errno;
  if (gWakeWrite >= 0) {
    ssize_t ignored = ::write(gWakeWrite, "w", 1);
    (void)ignored;
  }
  errno = savedErrno;
}

// ---- Output helpers ---------------------------------------------------------

void writeAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) endOnOutputFailure(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
}

void appendNumber(std::string& out, int value) {
  out += std::to_string(value);
}

void appendCursorPosition(std::string& out, int row, int column) {
  out += "\x1b[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, column);
  out += 'H';
}

// SGR of a PC attribute byte: bits 0-2 colour, bit 3 bright, bits 4-6 the
// background, bit 7 blink.
void appendAttribute(std::string& out, std::uint8_t attribute) {
  int foreground = attribute & 7;
  bool bright = (attribute & 8) != 0;
  int background = (attribute >> 4) & 7;
  out += "\x1b[0;";
  appendNumber(out, (bright ? 90 : 30) + ANSI_COLOUR[foreground]);
  out += ';';
  appendNumber(out, 40 + ANSI_COLOUR[background]);
  if (attribute & 0x80) out += ";5";
  out += 'm';
}

// One cell of the window: the glyph and the PC attribute it is shown in.
struct ShownCell {
  char32_t glyph = U' ';
  std::uint8_t attribute = 7;
  bool operator==(const ShownCell&) const = default;
};

ShownCell shownCell(const Screen& screen, int row, int column) {
  if (cellShowsPixels(screen, row, column)) {
    char32_t dots = brailleForCell(screen, row, column);
    // A cell with no lit pixel is a plain blank, so that the text around a
    // chart copies and reads as text.
    if (dots == U'\u2800') return {U' ', 7};
    return {dots, textAttribute(brailleColour(screen, row, column), 0)};
  }
  const Cell& cell = screen.cell(row, column);
  return {cp437ToUnicode(cell.code), cell.attribute};
}

struct WindowSize {
  int rows = 0;
  int columns = 0;
};

// The window size, 0 x 0 when the terminal does not tell.
WindowSize queryWindowSize() {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return {};
  return {ws.ws_row, ws.ws_col};
}

bool holds(const WindowSize& window, int rows, int columns) {
  if (window.rows == 0 || window.columns == 0) return true;  // size unknown: assume it fits
  return window.rows >= rows && window.columns >= columns;
}

// The code page 437 code (128-255) of a code point, or -1 when it has none.
int cp437FromUnicode(char32_t codePoint) {
  for (int code = 128; code < 256; ++code)
    if (cp437ToUnicode(static_cast<std::uint8_t>(code)) == codePoint) return code;
  return -1;
}

std::string extendedKey(int scanCode) {
  std::string key(1, '\0');
  key.push_back(static_cast<char>(scanCode));
  return key;
}

// Scan codes of the keys whose sequence is told by its final byte (CSI or
// SS3 form, modifiers ignored), and of those that end in "~" and are told by
// their first parameter.
struct FinalByteKey {
  int finalByte;
  int scanCode;
};
constexpr FinalByteKey FINAL_BYTE_KEYS[] = {
    {'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71}, {'F', 79},
    {'Z', 15}, {'P', 59}, {'Q', 60}, {'R', 61}, {'S', 62},
};
struct NumberedKey {
  int number;
  int scanCode;
};
constexpr NumberedKey NUMBERED_KEYS[] = {
    {1, 71},  {2, 82},  {3, 83},  {4, 79},  {5, 73},   {6, 81},   {7, 71},
    {8, 79},  {11, 59}, {12, 60}, {13, 61}, {14, 62},  {15, 63},  {17, 64},
    {18, 65}, {19, 66}, {20, 67}, {21, 68}, {23, 133}, {24, 134},
};

// Scan code of a sequence's final byte with its first parameter; 0 for a
// sequence of no known key.
int sequenceScanCode(int finalByte, int firstParameter) {
  if (finalByte == '~') {
    for (const NumberedKey& key : NUMBERED_KEYS)
      if (key.number == firstParameter) return key.scanCode;
    return 0;
  }
  for (const FinalByteKey& key : FINAL_BYTE_KEYS)
    if (key.finalByte == finalByte) return key.scanCode;
  return 0;
}

// ---- The device -------------------------------------------------------------

class TerminalDevice;
TerminalDevice* gLiveDevice = nullptr;
void releaseAtExit();

class TerminalDevice : public Device {
 public:
  TerminalDevice() {
    if (::tcgetattr(STDIN_FILENO, &gSavedMode) != 0) raiseSystemError(errno);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) raiseSystemError(errno);
    gWakeRead = fds[0];
    gWakeWrite = fds[1];
    installHandlers();
    window_ = queryWindowSize();
    enterRawMode();
    gLiveDevice = this;
    static bool atExitRegistered = false;
    if (!atExitRegistered) {
      std::atexit(releaseAtExit);
      atExitRegistered = true;
    }
  }

  ~TerminalDevice() override {
    release();
    restoreHandlers();
    gLiveDevice = nullptr;
    ::close(gWakeRead);
    ::close(gWakeWrite);
    gWakeRead = gWakeWrite = -1;
  }

  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  void present(const Screen& screen, bool showCursor) override {
    bool unchanged =
        presented_ && &screen == lastScreen_ && screen.version() == lastVersion_ &&
        screen.cursorRow() == wantedCursorRow_ && screen.cursorColumn() == wantedCursorColumn_ &&
        screen.cursorPending() == wantedCursorPending_ && showCursor == wantedShowCursor_;
    if (unchanged && (drawnValid_ || noticeShown_)) return;
    if (!unchanged) {
      lastScreen_ = &screen;
      lastVersion_ = screen.version();
      wantedRows_ = screen.rows();
      wantedColumns_ = screen.columns();
      wanted_.resize(static_cast<std::size_t>(wantedRows_ * wantedColumns_));
      for (int r = 1; r <= wantedRows_; ++r)
        for (int c = 1; c <= wantedColumns_; ++c) wanted_[index(r, c)] = shownCell(screen, r, c);
      wantedCursorRow_ = screen.cursorRow();
      wantedCursorColumn_ = screen.cursorColumn();
      wantedCursorPending_ = screen.cursorPending();
      wantedShowCursor_ = showCursor;
      presented_ = true;
    }
    // Drawn after reacquire() when the terminal is given back meanwhile.
    if (!raw_) return;
    if (takeWindowChange()) drawnValid_ = false;
    render();
  }

  std::string waitKey() override {
    for (;;) {
      if (pendingByte_ == NO_BYTE && !waitForInput(-1)) continue;
      std::string key = readKey();
      if (!key.empty()) return key;
    }
  }

  std::string pollKey() override {
    if (pendingByte_ == NO_BYTE && !waitForInput(POLL_SLEEP_MS)) return "";
    return readKey();
  }

  void beep() override { writeAll("\a"); }

  void pause(std::chrono::milliseconds length) override {
    timespec t{static_cast<time_t>(length.count() / 1000),
               static_cast<long>((length.count() % 1000) * 1000000)};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
  }

  void discardTypeAhead() override {
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    pendingByte_ = NO_BYTE;
  }

  bool redirected() const override { return false; }

  bool canShowGrid(int rows, int columns) const override {
    return holds(queryWindowSize(), rows, columns);
  }

  void release() override {
    if (!raw_) return;
    std::string out = "\x1b[0m\x1b[?25h";
    if (presented_) {
      int row = noticeShown_ ? 2 : wantedCursorRow_;
      appendCursorPosition(out, row,
                           noticeShown_ || wantedCursorPending_ ? 1 : wantedCursorColumn_);
      // A cursor beyond the end of its row stands for the start of the next.
      if (wantedCursorPending_ && !noticeShown_) out += "\r\n";
    }
    writeAll(out);
    gRawActive = 0;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gSavedMode);
    raw_ = false;
    currentAttribute_ = -1;
  }

  void reacquire() override {
    if (raw_) return;
    enterRawMode();
    window_ = queryWindowSize();
    drawnValid_ = false;
    noticeShown_ = false;
  }

 private:
  std::size_t index(int row, int column) const {
    return static_cast<std::size_t>((row - 1) * wantedColumns_ + (column - 1));
  }

  void installHandlers() {
    struct sigaction action {};
    action.sa_handler = onGiveBackSignal;
    sigemptyset(&action.sa_mask);
    for (int s : GIVE_BACK_SIGNALS) sigaddset(&action.sa_mask, s);
    for (std::size_t i = 0; i < std::size(GIVE_BACK_SIGNALS); ++i)
      ::sigaction(GIVE_BACK_SIGNALS[i], &action, &previousActions_[i]);
    struct sigaction resize {};
    resize.sa_handler = onWindowChange;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &resize, &previousResize_);
  }

  void restoreHandlers() {
    for (std::size_t i = 0; i < std::size(GIVE_BACK_SIGNALS); ++i)
      ::sigaction(GIVE_BACK_SIGNALS[i], &previousActions_[i], nullptr);
    ::sigaction(SIGWINCH, &previousResize_, nullptr);
  }

  void enterRawMode() {
    termios raw = gSavedMode;
    // Keys arrive one by one, unechoed and untranslated; Ctrl-C still
    // raises SIGINT.
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | INPCK));
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
    raw.c_lflag |= ISIG;
    raw.c_cflag = static_cast<tcflag_t>((raw.c_cflag & ~CSIZE) | CS8);
    // Ctrl-Z is an ordinary key: a program stopped by it would be resumed
    // in the shell's terminal mode.
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    setExitText("\x1b[0m\x1b[?25h");
    gRawActive = 1;
    if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) {
      gRawActive = 0;
      raiseSystemError(errno);
    }
    raw_ = true;
  }

  // Brings the window up to the wanted frame: the changed cells, or all of
  // them after anything that disturbed the window, or the notice when the
  // window is too small for the grid.
  void render() {
    if (!holds(window_, wantedRows_, wantedColumns_)) {
      showNotice();
      return;
    }
    std::string out = "\x1b[?25l";
    bool full = !drawnValid_ || drawnRows_ != wantedRows_ || drawnColumns_ != wantedColumns_;
    if (full) {
      out += "\x1b[0m\x1b[H\x1b[2J";
      currentAttribute_ = -1;
      drawn_ = wanted_;
      drawnRows_ = wantedRows_;
      drawnColumns_ = wantedColumns_;
    }
    int atRow = 0;  // where the terminal's cursor is; 0 when not known
    int atColumn = 0;
    for (int r = 1; r <= wantedRows_; ++r) {
      for (int c = 1; c <= wantedColumns_; ++c) {
        const ShownCell& cell = wanted_[index(r, c)];
        ShownCell& shown = drawn_[index(r, c)];
        if (!full && cell == shown) continue;
        shown = cell;
        if (r == atRow && c > atColumn && atColumn > 0 && c - atColumn <= SHORT_GAP &&
            sameAttribute(r, atColumn, c)) {
          // A short gap of unchanged cells is cheaper written again than skipped.
          for (int g = atColumn; g < c; ++g) appendUtf8(out, wanted_[index(r, g)].glyph);
        } else if (r != atRow || c != atColumn) {
          appendCursorPosition(out, r, c);
        }
        if (cell.attribute != currentAttribute_) {
          appendAttribute(out, cell.attribute);
          currentAttribute_ = cell.attribute;
        }
        appendUtf8(out, cell.glyph);
        atRow = r;
        // After the last column the terminal may hold a pending wrap.
        atColumn = c == wantedColumns_ ? 0 : c + 1;
      }
    }
    appendCursorPosition(out, wantedCursorRow_,
                         wantedCursorPending_ ? wantedColumns_ : wantedCursorColumn_);
    if (wantedShowCursor_) out += "\x1b[?25h";
    writeAll(out);
    drawnValid_ = true;
    noticeShown_ = false;
    prepareExitText(wantedCursorRow_);
  }

  // True when the cells of row r from column `from` up to (not including)
  // `to` are in the attribute now in force.
  bool sameAttribute(int r, int from, int to) const {
    for (int c = from; c < to; ++c)
      if (wanted_[index(r, c)].attribute != currentAttribute_) return false;
    return true;
  }

  void showNotice() {
    std::string text = "Please enlarge the window to " + std::to_string(wantedColumns_) + " x " +
                       std::to_string(wantedRows_);
    if (window_.columns > 0 && text.size() > static_cast<std::size_t>(window_.columns))
      text.resize(static_cast<std::size_t>(window_.columns));
    std::string out = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J" + text;
    writeAll(out);
    currentAttribute_ = -1;
    drawnValid_ = false;
    noticeShown_ = true;
    prepareExitText(1);
  }

  // What a give-back signal writes: colours reset, cursor shown, and the
  // cursor at the start of the row below `row`.
  static void prepareExitText(int row) {
    std::string text = "\x1b[0m\x1b[?25h";
    appendCursorPosition(text, row, 1);
    text += "\r\n";
    setExitText(text);
  }

  // Empties the self-pipe; true when the window changed since it was last
  // emptied, and then window_ is the new size.
  bool takeWindowChange() {
    char drain[64];
    bool changed = false;
    while (::read(gWakeRead, drain, sizeof drain) > 0) changed = true;
    if (changed) window_ = queryWindowSize();
    return changed;
  }

  void handleWindowChange() {
    takeWindowChange();
    drawnValid_ = false;
    if (presented_ && raw_) render();
  }

  // Keys are left unread while the window cannot show the grid.
  bool inputHeld() const { return presented_ && !holds(window_, wantedRows_, wantedColumns_); }

  // Sleeps until a byte of input can be read (true) or timeoutMs passes
  // (false; -1 waits without limit), handling window changes meanwhile. A
  // limited wait also ends early, empty, at a window change.
  bool waitForInput(int timeoutMs) {
    for (;;) {
      pollfd fds[2] = {{gWakeRead, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      int ready = ::poll(fds, inputHeld() ? 1 : 2, timeoutMs);
      if (ready < 0) {
        if (errno != EINTR) raiseRuntimeError(62);
        if (timeoutMs >= 0) return false;
        continue;
      }
      if (ready == 0) return false;
      if (fds[0].revents != 0) {
        handleWindowChange();
        if (timeoutMs >= 0) return false;
        continue;
      }
      if (fds[1].revents != 0) return true;  // a byte, or the end that read() reports
    }
  }

  // The next input byte: at once if one is there, otherwise after waiting up
  // to timeoutMs; NO_BYTE when none came, END_OF_INPUT when the terminal is
  // gone.
  int nextByte(int timeoutMs) {
    if (pendingByte_ != NO_BYTE) {
      int b = pendingByte_;
      pendingByte_ = NO_BYTE;
      return b;
    }
    for (;;) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      int ready = ::poll(&p, 1, timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return END_OF_INPUT;
      if (ready == 0) return NO_BYTE;
      unsigned char byte;
      ssize_t n = ::read(STDIN_FILENO, &byte, 1);
      if (n == 1) return byte;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return NO_BYTE;
      return END_OF_INPUT;
    }
  }

  // Decodes one key from input that is ready; empty when the bytes read
  // make no key (a character outside the PC character set).
  std::string readKey() {
    int first = nextByte(0);
    if (first == END_OF_INPUT) raiseRuntimeError(62);
    if (first == NO_BYTE) return "";
    if (first == 27) return decodeEscape();
    if (first == 127 || first == 8) return "\b";
    if (first == 13 || first == 10) return "\r";
    if (first == 0) return extendedKey(0);
    if (first < 128) return std::string(1, static_cast<char>(first));
    return decodeUtf8(first);
  }

  std::string decodeEscape() {
    int b = nextByte(ESCAPE_WAIT_MS);
    if (b == NO_BYTE || b == END_OF_INPUT) return "\x1b";
    if (b == '[') return decodeCsi();
    if (b == 'O') {
      int f = nextByte(SEQUENCE_WAIT_MS);
      if (f == 'M') return "\r";  // Enter of the numeric keypad
      return extendedKey(f < 0 ? 0 : sequenceScanCode(f, 1));
    }
    if (b < 32 || b == 127) {
      // Esc followed by another control key (Esc pressed twice, Esc and
      // Enter typed ahead): the Esc alone, the next byte starts a new key.
      pendingByte_ = b;
      return "\x1b";
    }
    return extendedKey(0);  // Esc with a character: an Alt key, unknown here
  }

  // The rest of "Esc [": parameter bytes, intermediate bytes, a final byte.
  std::string decodeCsi() {
    int b = nextByte(SEQUENCE_WAIT_MS);
    if (b == '[') {  // the Linux console's F1-F5: Esc [ [ A to E
      int f = nextByte(SEQUENCE_WAIT_MS);
      return extendedKey(f >= 'A' && f <= 'E' ? 59 + (f - 'A') : 0);
    }
    bool privateForm = false;
    bool inFirst = true;
    int firstParameter = -1;
    while (b >= 0x30 && b <= 0x3F) {
      if (b >= '0' && b <= '9' && inFirst) {
        firstParameter = (firstParameter < 0 ? 0 : firstParameter) * 10 + (b - '0');
        if (firstParameter > 9999) firstParameter = 9999;
      } else if (b == ';' || b == ':') {
        inFirst = false;
      } else if (b >= '<') {
        privateForm = true;
      }
      b = nextByte(SEQUENCE_WAIT_MS);
    }
    while (b >= 0x20 && b <= 0x2F) b = nextByte(SEQUENCE_WAIT_MS);
    if (b < 0x40 || b > 0x7E || privateForm) return extendedKey(0);
    return extendedKey(sequenceScanCode(b, firstParameter < 0 ? 1 : firstParameter));
  }

  // A UTF-8 character whose first byte is `first`: its code page 437 code, or
  // nothing when it has none or the bytes are not UTF-8.
  std::string decodeUtf8(int first) {
    int more;
    char32_t codePoint;
    if (first >= 0xC2 && first <= 0xDF) {
      more = 1;
      codePoint = static_cast<char32_t>(first & 0x1F);
    } else if (first >= 0xE0 && first <= 0xEF) {
      more = 2;
      codePoint = static_cast<char32_t>(first & 0x0F);
    } else if (first >= 0xF0 && first <= 0xF4) {
      more = 3;
      codePoint = static_cast<char32_t>(first & 0x07);
    } else {
      return "";
    }
    for (int i = 0; i < more; ++i) {
      int b = nextByte(SEQUENCE_WAIT_MS);
      if (b < 0) return "";
      if ((b & 0xC0) != 0x80) {
        pendingByte_ = b;  // not part of this character: it starts the next key
        return "";
      }
      codePoint = (codePoint << 6) | static_cast<char32_t>(b & 0x3F);
    }
    int code = cp437FromUnicode(codePoint);
    if (code < 0) return "";
    return std::string(1, static_cast<char>(code));
  }

  bool raw_ = false;
  WindowSize window_;
  struct sigaction previousActions_[std::size(GIVE_BACK_SIGNALS)]{};
  struct sigaction previousResize_ {};

  // The last presented Screen.
  bool presented_ = false;
  const Screen* lastScreen_ = nullptr;
  std::uint64_t lastVersion_ = 0;
  std::vector<ShownCell> wanted_;
  int wantedRows_ = 0;
  int wantedColumns_ = 0;
  int wantedCursorRow_ = 1;
  int wantedCursorColumn_ = 1;
  bool wantedCursorPending_ = false;
  bool wantedShowCursor_ = false;

  // What the window shows.
  bool drawnValid_ = false;
  bool noticeShown_ = false;
  std::vector<ShownCell> drawn_;
  int drawnRows_ = 0;
  int drawnColumns_ = 0;
  int currentAttribute_ = -1;  // the SGR in force; -1 when not known

  int pendingByte_ = NO_BYTE;
};

void releaseAtExit() {
  if (gLiveDevice != nullptr) gLiveDevice->release();
}

}  // namespace

std::unique_ptr<Device> makeTerminalDevice() {
  return std::make_unique<TerminalDevice>();
}

}  // namespace blv
