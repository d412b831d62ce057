// Devices: where the Console's screen is shown and its keys come from.
//
// A Device shows a Screen only when asked to (present), which the Console
// does when the program waits for a key, a line or a pause, or ends; it
// never draws per character. Keys are texts of one character, or two for an
// extended key (code 0 followed by the PC scan code: 72 up, 80 down, 75 left,
// 77 right, 71 Home, 79 End, 73 PgUp, 81 PgDn, 82 Ins, 83 Del, 59-68 F1-F10,
// 133-134 F11-F12, 15 for Shift-Tab). Enter is code 13, Backspace code 8,
// Esc code 27. At the end of redirected input a key read raises run-time
// error 62, "Input past end of file".
//
// Two devices exist: the terminal device (a real terminal in raw mode) and
// the stream device (input or output is not a terminal: bytes in, a plain
// transcript out). The tests bring their own (tests/support/).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "screen/screen.h"

namespace blv {

class TranscriptLayout;

class Device {
 public:
  virtual ~Device() = default;

  // Shows the screen as it is now. showCursor tells whether the text cursor
  // should be visible (it is while a line is typed).
  virtual void present(const Screen& screen, bool showCursor) = 0;
  // Waits for the next key and returns it; keys typed earlier come first.
  virtual std::string waitKey() = 0;
  // Keys read from a file ahead of their use, as their bytes (CR and LF each
  // an Enter, an LF right after a CR already dropped), for line input to take
  // a typed line in one go; empty when there are none or the keys do not come
  // from a file. keysTaken(n) gives up the first n of them, as n calls of
  // waitKey would.
  virtual std::string_view bufferedKeys() { return {}; }
  virtual void keysTaken(std::size_t /*count*/) {}
  // bufferedKeys(), read on from a regular file until at least wanted bytes
  // are buffered or the file has no more; what comes after the first of them
  // can be looked at before it is used.
  virtual std::string_view keysAhead(std::size_t /*wanted*/) { return bufferedKeys(); }
  // Sounds the console bell.
  virtual void beep() = 0;
  // An idle pause with no output and no key read.
  virtual void pause(std::chrono::milliseconds length) = 0;
  // Throws away every key typed ahead and not yet read.
  virtual void discardTypeAhead() = 0;
  // True when a key typed ahead is waiting to be read, so that the next
  // wait for a key returns at once.
  virtual bool keyWaiting() { return false; }
  // True when keyboard input or screen output is redirected (not a terminal).
  virtual bool redirected() const = 0;
  // True when the device can show a display whose text grid has this size.
  virtual bool canShowGrid(int rows, int columns) const = 0;
  // True when the device can show display mode `mode`, whose text grid has
  // this size; a device shows every mode whose grid it can show.
  virtual bool canShowMode(std::int16_t /*mode*/, int rows, int columns) const {
    return canShowGrid(rows, columns);
  }

  // What the Console printed, for a device that writes a transcript: the
  // codes of a run that landed on one row from (row, column) on, one cell
  // each (no codes: the cursor was placed there), and with endsLine a new
  // line started right after them, or, without codes, from (row, column),
  // the cursor there before the move (column one beyond the last when a row
  // was just filled). Rows count the rows scrolled off too, so a row keeps
  // its number while it scrolls. A typed line is reported once it is
  // accepted (or the input ends under it), as it then stands. The device
  // alone decides how this becomes its transcript.
  virtual void printed(std::int64_t /*row*/, int /*column*/, std::string_view /*codes*/,
                       bool /*endsLine*/) {}
  // The layout that printed hands every call to and that the device does
  // nothing else with, for a device whose transcript is that layout's (the
  // stream and block devices): the Console may then lay out into it itself,
  // as the printed calls would. Null for any other device.
  virtual TranscriptLayout* transcriptLayout() { return nullptr; }
  // False for a device that never shows the Screen's cells (it writes a
  // transcript from printed instead): the Console then keeps only the cursor.
  virtual bool showsScreen() const { return true; }
  // True when the device takes transcript bytes laid out elsewhere
  // (printedLaidOut): it writes its transcript to a regular file and reads
  // its keys from one, so nobody waits for any line of it.
  virtual bool takesLaidOut() const { return false; }
  // Bytes a BlockDevice laid out as this device lays out its transcript,
  // from the start of a line on the row where the transcript stands now,
  // over `rows` rows, ending a line: the same transcript as the printed
  // calls that made them. Only for a device that takesLaidOut().
  virtual void printedLaidOut(std::string_view /*transcript*/, std::int64_t /*rows*/) {}
  // True when the transcript's last line has ended at this row, none open.
  virtual bool transcriptAtLineStart(std::int64_t /*row*/) const { return false; }
  // Writes out all output the device still holds, so that a failure to write
  // it ends the program now (the weekly run does this before it puts the new
  // week in place, so a transcript that could not be written leaves
  // MARKET.DAT as it was).
  virtual void flush() {}

  // Gives the terminal back as it was found (before a hand-over or the end of
  // the program). Idempotent.
  virtual void release() {}
  // The typed bytes the device has read from the terminal and not yet used
  // as keys, which a hand-over passes on to the next program.
  virtual std::string unusedInput() const { return ""; }
  // Takes the terminal again after a hand-over that failed.
  virtual void reacquire() {}

  // Makes task the device's idle task: the work a program leaves until no key
  // is waiting (the weekly run's collected records), run each time a device
  // that waits for a person's keys (a terminal) is about to sleep with none
  // waiting, once the screen is shown. The task neither raises nor waits; an
  // empty task is none.
  void setIdleTask(std::function<void()> task) { idleTask_ = std::move(task); }

 protected:
  // Runs the idle task, if any.
  void runIdleTask() {
    if (idleTask_) idleTask_();
  }

 private:
  std::function<void()> idleTask_;
};

// The device for this process: the terminal device when standard input and
// output are both terminals that terminfo can address, otherwise the stream
// device (its keys read raw when standard input is a terminal).
std::unique_ptr<Device> makeDevice();

}  // namespace blv
