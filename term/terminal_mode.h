// Terminal mode: raw mode on standard input and giving it back, window size
// and the notice shown while the window is too small, and the one function
// through which the terminal device writes.
//
// One TerminalMode at a time owns the terminal. It saves the mode found,
// puts the terminal into raw mode, and restores the saved mode on leave(),
// in its destructor, at exit, and in the handlers of the signals that end a
// program (INT, TERM, HUP, QUIT, USR1, USR2, ALRM, VTALRM, PROF, XCPU). A
// handler uses only async-signal-safe calls on data prepared in advance (the
// saved mode and the exit text, which resets the terminal and moves the
// cursor below the last drawn cursor row) and the temporary files the
// process holds (core/temporary_files.h), then ends the process by the same
// signal. A window change wakes any wait through a self-pipe (wakeFd).
#pragma once

#include <string>

namespace blv {

// Writes all of text to standard output; a terminal that is gone takes no
// more output and the text is dropped.
void writeAll(const std::string& text);

struct WindowSize {
  int rows = 0;  // 0 x 0 when the terminal does not tell
  int columns = 0;
};

// The size of the window of standard output.
WindowSize queryWindowSize();
// True when the window shows a grid of this size (a window of unknown size
// is taken to).
bool windowHolds(const WindowSize& window, int rows, int columns);
// The notice asking for a window of rows x columns, in words that fit
// windowColumns (0 no limit): shorter words, never without the size.
std::string enlargeNotice(int rows, int columns, int windowColumns);

class TerminalMode {
 public:
  // Takes the terminal on inputFd into raw mode; raises a system error when
  // it is no terminal.
  explicit TerminalMode(int inputFd);
  ~TerminalMode();
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  bool raw() const { return raw_; }
  // Back into raw mode after leave().
  void enter();
  // Writes text (if any) and restores the mode found. Idempotent.
  void leave(const std::string& text);
  // What a signal that ends the program writes before the mode is restored.
  void setExitText(const std::string& text);
  // Readable after a window change.
  int wakeFd() const;
  // Empties the wake pipe; true when the window changed since last asked.
  bool takeWindowChange();

 private:
  int inputFd_;
  bool raw_ = false;
};

}  // namespace blv
