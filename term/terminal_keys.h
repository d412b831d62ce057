// Terminal keys: the key decoder fed from a terminal in raw mode.
//
// The terminal's bytes are read in blocks: a poll that finds input waiting,
// then one read of what is there (up to READ_BLOCK bytes) into `buffer_`,
// from which the decoder takes bytes only as far as the key being decoded
// needs. What was read but not used (the bytes of an incomplete or queued
// key in `held_`, then the rest of the block) is unusedBytes(): a hand-over
// passes it on (type_ahead.h), and the keys take what the program before
// them passed on first, before the terminal. Waiting sleeps in poll() on the
// terminal and on the window-change pipe; while a key is incomplete the wait
// lasts at most the decoder's Esc wait.
#pragma once

#include <cstddef>
#include <string>

#include "term/key_decoder.h"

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

  static constexpr std::size_t READ_BLOCK = 4096;

  // Takes the bytes the program before this one passed on (type_ahead.h).
  TerminalKeys(int inputFd, int wakeFd, Hooks& hooks);

  // The next key, waiting up to timeoutMs for its first byte (-1 without
  // limit); empty when none came or, for a limited wait, the window changed.
  // Raises run-time error 62 when the terminal is gone.
  std::string next(int timeoutMs);
  // True when a decoded key or an unread byte is waiting.
  bool waiting();
  // Throws away the keys typed ahead.
  void discard();
  // The bytes read from the terminal (or passed on) and not yet used, in
  // the order they were typed.
  std::string unusedBytes() const;

 private:
  enum { NO_BYTE = -1, END_OF_INPUT = -2, WINDOW_CHANGE = -3 };
  int nextByte(int timeoutMs);

  int inputFd_;
  int wakeFd_;
  Hooks& hooks_;
  KeyDecoder decoder_;
  std::string buffer_;  // the last block read; bytes from pos_ on unused
  std::size_t pos_ = 0;
  // The bytes behind the decoder's state: those of an incomplete key, or
  // the byte of a key queued behind the one returned.
  std::string held_;
};

}  // namespace blv
