// Key decoder: the bytes a terminal sends for its keys, turned into the keys
// of the Device interface (see devices.h), with no I/O of its own.
//
// Bytes go in one at a time (add), and so does the news that the wait for
// the next byte ran out (timeout); keys come out in order (takeKey). While a
// key is incomplete the decoder holds its bytes (needsMore); the caller then
// waits at most ESCAPE_WAIT_MS for another byte. A lone Esc is told from the
// start of an escape sequence only by that wait, so a sequence whose bytes
// arrive apart stays one key.
//
// Invariant: every byte added either completes a key, is held as part of the
// one incomplete key or terminal report, or is dropped as part of something
// that is no key (a terminal report, a broken UTF-8 character, a character
// with no PC code); a control byte that turns out not to belong to what is
// held is decoded afresh, so nothing broken costs the next key. Inside an
// escape sequence (after Esc [ or Esc O) any other byte that cannot continue
// it, one of 128 or above among them, ends it as an unknown key and is
// dropped with it: no terminal sends a character there.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "core/code_page.h"

namespace blv {

class KeyDecoder {
 public:
  // How long an incomplete key waits for its next byte.
  static constexpr int ESCAPE_WAIT_MS = 150;

  // Takes the next byte of input.
  void add(std::uint8_t byte);
  // Tells that no byte came within ESCAPE_WAIT_MS: what is held is decided.
  void timeout();
  // True when bytes are held that the next byte may complete.
  bool needsMore() const { return state_ != State::GROUND; }
  bool hasKey() const { return !keys_.empty(); }
  // The oldest decoded key; empty when there is none.
  std::string takeKey();
  // Forgets every held byte and decoded key (type-ahead thrown away).
  void reset();

 private:
  enum class State {
    GROUND,
    ESCAPE,      // after Esc
    CSI,         // after Esc [
    CSI_LINUX,   // after Esc [ [ (the Linux console's F1-F5)
    SS3,         // after Esc O
    STRING,      // inside an OSC, DCS, APC, PM or SOS string
    STRING_ESC,  // Esc inside such a string: ST when "\" follows
    MOUSE,       // the three bytes of an X10 mouse report
    UTF8,        // the continuation bytes of a UTF-8 character
  };

  void ground(std::uint8_t byte);
  void escape(std::uint8_t byte);
  void csi(std::uint8_t byte);
  void finishCsi(std::uint8_t finalByte);
  void utf8(std::uint8_t byte);
  void emit(std::string key);
  void emitExtended(int scanCode);

  State state_ = State::GROUND;
  std::deque<std::string> keys_;
  // CSI: the first parameter (-1 none yet), whether the first is complete,
  // a private marker ("<", "=", ">", "?") and intermediate bytes.
  int firstParameter_ = -1;
  bool firstDone_ = false;
  char privateMarker_ = 0;
  bool intermediates_ = false;
  int parameterBytes_ = 0;
  // MOUSE: bytes still to come.
  int remaining_ = 0;
  // UTF8: the character under way.
  Utf8Decoder utf8_;
};

}  // namespace blv
