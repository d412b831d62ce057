// Terminal keys: the key decoder fed from a terminal in raw mode.
//
// Bytes are read one at a time, only as far as the key being decoded needs,
// so keys typed ahead stay queued in the terminal and reach the next program
// after a hand-over. How many bytes the terminal holds is asked once per
// burst (FIONREAD), so a burst costs one read per byte and no poll. Waiting
// sleeps in poll() on the terminal and on the window-change pipe; while a
// key is incomplete the wait lasts at most the decoder's Esc wait.
#pragma once

#include <string>

#include "common/key_decoder.h"

namespace blv {

class TerminalKeys {
 public:
  // What the owner does around a wait.
  class Hooks {
   public:
    virtual ~Hooks() = default;
    // Called before the wait sleeps with no key and no byte waiting.
    virtual void beforeSleep() {}
    // Called when the window changed during a wait.
    virtual void windowChanged() {}
    // True while keys are to be left unread (the window is too small).
    virtual bool inputHeld() const { return false; }
  };

  TerminalKeys(int inputFd, int wakeFd, Hooks& hooks);

  // The next key, waiting up to timeoutMs for its first byte (-1 without
  // limit); empty when none came or, for a limited wait, the window changed.
  // Raises run-time error 62 when the terminal is gone.
  std::string next(int timeoutMs);
  // True when a decoded key or an unread byte is waiting.
  bool waiting();
  // Throws away the keys typed ahead.
  void discard();

 private:
  enum { NO_BYTE = -1, END_OF_INPUT = -2, WINDOW_CHANGE = -3 };
  int nextByte(int timeoutMs);

  int inputFd_;
  int wakeFd_;
  Hooks& hooks_;
  KeyDecoder decoder_;
  int available_ = 0;  // bytes the terminal is known to hold
};

}  // namespace blv
