// Fuzz target of the key decoder (term/key_decoder): any bytes from a
// terminal, with the waits for the next byte running out anywhere. In the
// input the byte 0xFF stands for such a timeout (no UTF-8 text holds 0xFF,
// so no key is lost to the stand-in).
//
// Promises checked:
// - no byte is lost: each byte, followed alongside by a model of where bytes
//   belong (InputModel, below), completes a key, is held as part of an
//   incomplete one (needsMore), is swallowed as part of a terminal report or
//   of what is no key, or ends a broken sequence and is decoded afresh; the
//   keys a step makes are as many as the model says, the plain ones (typed
//   characters, Enter, Backspace, Esc, UTF-8 characters in code page 437)
//   exactly those, and after a timeout nothing is held;
// - every key has one of the forms of the Device interface: one byte, or a
//   zero byte and a scan code the decoder knows; no more keys come out than
//   bytes went in;
// - a timeout while nothing is held changes nothing;
// - a terminal report (mouse, focus, OSC and DCS strings, paste markers)
//   arriving between keys costs no key and makes none;
// - after reset the decoder decodes as a new one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/code_page.h"
#include "term/key_decoder.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr std::uint8_t TIMEOUT = 0xFF;

// Reports a terminal sends on its own, none of them a key.
constexpr std::string_view REPORTS[] = {
    "\x1b[<0;12;5M",            // SGR mouse press
    "\x1b[<64;1;200m",          // SGR mouse release
    "\x1b[M !!",                // X10 mouse report
    "\x1b[M\x1b[A",             // X10 mouse report whose bytes look like a key
    "\x1b[I",                   // focus in
    "\x1b[O",                   // focus out
    "\x1b]0;title\x07",         // OSC ended by BEL
    "\x1b]11;rgb:0/0/0\x1b\\",  // OSC ended by ST
    "\x1bP1$r0m\x1b\\",         // DCS
    "\x1b_app\x1b\\",           // APC
    "\x1b[200~",                // paste start: the pasted text stays keys
    "\x1b[201~",                // paste end
};

bool knownScanCode(std::uint8_t code) {
  return code == 0 || code == 15 || (code >= 59 && code <= 68) || (code >= 71 && code <= 83) ||
         code == 133 || code == 134;
}

bool wellFormed(const std::string& key) {
  if (key.size() == 1) {
    const auto byte = static_cast<std::uint8_t>(key[0]);
    return byte != 0 && byte != '\n' && byte != 127;
  }
  return key.size() == 2 && key[0] == '\0' && knownScanCode(static_cast<std::uint8_t>(key[1]));
}

// The key a byte below 128 other than Esc makes when nothing is held.
std::string plainKey(std::uint8_t byte) {
  if (byte == 127 || byte == 8) return "\b";
  if (byte == 13 || byte == 10) return "\r";
  if (byte == 0) return std::string(2, '\0');
  return std::string(1, static_cast<char>(byte));
}

void drain(blv::KeyDecoder& decoder, std::vector<std::string>& keys) {
  while (decoder.hasKey()) keys.push_back(decoder.takeKey());
}

// Feeds one input byte (or timeout) to the decoder, keys to keys.
void feed(blv::KeyDecoder& decoder, std::uint8_t byte, std::vector<std::string>& keys) {
  if (byte == TIMEOUT)
    decoder.timeout();
  else
    decoder.add(byte);
  drain(decoder, keys);
}

// A UTF-8 character under way, by the rules of well-formed UTF-8 (shortest
// forms, no surrogates, up to U+10FFFF).
struct Utf8Character {
  int remaining = 0;
  char32_t codePoint = 0;
  std::uint8_t lowest = 0x80;  // the range of the next byte
  std::uint8_t highest = 0xBF;

  // Begins a character at a lead byte; false for any other byte.
  bool begin(std::uint8_t byte) {
    lowest = 0x80;
    highest = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      remaining = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      remaining = 2;
      lowest = byte == 0xE0 ? 0xA0 : 0x80;
      highest = byte == 0xED ? 0x9F : 0xBF;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      remaining = 3;
      lowest = byte == 0xF0 ? 0x90 : 0x80;
      highest = byte == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    codePoint = byte & (0x7F >> (remaining + 1));
    return true;
  }
};

// Where each byte of terminal input belongs, by the decoder's contract: the
// ECMA-48 forms of escape sequences (Esc [ parameters 30-3F, intermediates
// 20-2F, a final byte 40-7E; Esc O and one byte; the strings OSC, DCS, APC,
// PM and SOS up to BEL or ST), the X10 mouse report's three bytes, UTF-8,
// and what ends a sequence early (a control byte: the sequence is an unknown
// key and the byte is decoded afresh). It tells for each byte which keys
// must come out (a known key, or nullopt for a scan code of a sequence) and
// whether anything is held after it; it does not look up scan codes.
class InputModel {
 public:
  std::vector<std::optional<std::string>> keys;  // those the last step made
  bool held() const { return state_ != State::GROUND; }

  void add(std::uint8_t byte) {
    keys.clear();
    step(byte);
  }
  void timeout() {
    keys.clear();
    if (state_ == State::ESCAPE) keys.emplace_back("\x1b");
    if (state_ == State::CSI || state_ == State::CSI_LINUX || state_ == State::SS3)
      keys.emplace_back(std::nullopt);
    state_ = State::GROUND;
  }

 private:
  enum class State { GROUND, ESCAPE, CSI, CSI_LINUX, SS3, STRING, STRING_ESC, MOUSE, UTF8 };

  static bool isControl(std::uint8_t byte) { return byte < 32 || byte == 127; }

  void key(std::optional<std::string> value) {
    keys.push_back(std::move(value));
    state_ = State::GROUND;
  }
  // The sequence held ends as an unknown key; a control byte that ended it
  // is decoded afresh, any other is part of it.
  void endEarly(std::uint8_t byte) {
    key(std::nullopt);
    if (isControl(byte)) step(byte);
  }

  void step(std::uint8_t byte) {
    switch (state_) {
      case State::GROUND:
        if (byte == 27)
          state_ = State::ESCAPE;
        else if (byte < 128)
          key(plainKey(byte));
        else if (character_.begin(byte))
          state_ = State::UTF8;
        return;
      case State::ESCAPE:
        if (byte == '[') {
          state_ = State::CSI;
          first_ = -1;
          firstDone_ = false;
          marker_ = Marker::NONE;
          intermediates_ = false;
          parameters_ = 0;
        } else if (byte == 'O') {
          state_ = State::SS3;
        } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
          state_ = State::STRING;
        } else if (isControl(byte)) {
          key("\x1b");
          step(byte);
        } else {
          key(std::nullopt);  // Alt and a character
        }
        return;
      case State::CSI:
        csi(byte);
        return;
      case State::CSI_LINUX:
        key(std::nullopt);
        return;
      case State::SS3:
        if (isControl(byte))
          endEarly(byte);
        else
          key(std::nullopt);  // a keypad key types a character; known either way
        return;
      case State::STRING:
        if (byte == 7) state_ = State::GROUND;
        if (byte == 27) state_ = State::STRING_ESC;
        return;
      case State::STRING_ESC:
        state_ = byte == '\\' ? State::GROUND : State::STRING;
        return;
      case State::MOUSE:
        if (--mouseBytes_ == 0) state_ = State::GROUND;
        return;
      case State::UTF8:
        if (byte < character_.lowest || byte > character_.highest) {
          state_ = State::GROUND;
          step(byte);
          return;
        }
        character_.codePoint = character_.codePoint << 6 | (byte & 0x3F);
        character_.lowest = 0x80;
        character_.highest = 0xBF;
        if (--character_.remaining > 0) return;
        state_ = State::GROUND;
        if (const int code = blv::cp437FromUnicode(character_.codePoint); code >= 128)
          key(std::string(1, static_cast<char>(code)));
        return;
    }
  }

  void csi(std::uint8_t byte) {
    const bool bare = parameters_ == 0 && !intermediates_;
    if (bare && byte == '[') {
      state_ = State::CSI_LINUX;
    } else if (bare && byte == 'M') {
      state_ = State::MOUSE;
      mouseBytes_ = 3;
    } else if (byte >= 0x30 && byte <= 0x3F && !intermediates_) {
      ++parameters_;
      if (byte >= '0' && byte <= '9' && !firstDone_)
        first_ = std::min((first_ < 0 ? 0 : first_) * 10 + (byte - '0'), 9999);
      else if (byte == ';' || byte == ':')
        firstDone_ = true;
      else if (byte >= '<')
        marker_ = byte == '<' ? Marker::MOUSE : Marker::OTHER;
    } else if (byte >= 0x20 && byte <= 0x2F) {
      intermediates_ = true;
    } else if (byte >= 0x40 && byte <= 0x7E) {
      // Reports a terminal sends on its own are no keys: an SGR mouse report,
      // the paste markers, focus in and out.
      const bool report =
          (marker_ == Marker::MOUSE && (byte == 'M' || byte == 'm')) ||
          (marker_ == Marker::NONE && byte == '~' && (first_ == 200 || first_ == 201)) ||
          (marker_ == Marker::NONE && parameters_ == 0 && (byte == 'I' || byte == 'O'));
      if (report)
        state_ = State::GROUND;
      else
        key(std::nullopt);
    } else {
      endEarly(byte);
    }
  }

  enum class Marker { NONE, MOUSE, OTHER };
  State state_ = State::GROUND;
  int first_ = -1;
  bool firstDone_ = false;
  Marker marker_ = Marker::NONE;
  bool intermediates_ = false;
  int parameters_ = 0;
  int mouseBytes_ = 0;
  Utf8Character character_;
};

// What the input decodes to, each step checked against the model.
std::vector<std::string> decodeChecked(blv::KeyDecoder& decoder, std::string_view input) {
  std::vector<std::string> keys;
  InputModel model;
  std::size_t bytes = 0;
  for (char c : input) {
    const auto byte = static_cast<std::uint8_t>(c);
    const std::size_t before = keys.size();
    feed(decoder, byte, keys);
    if (byte == TIMEOUT) {
      model.timeout();
    } else {
      model.add(byte);
      ++bytes;
    }
    FUZZ_CHECK(decoder.needsMore() == model.held());
    FUZZ_CHECK(keys.size() == before + model.keys.size());
    for (std::size_t i = 0; i < model.keys.size() && before + i < keys.size(); ++i) {
      const std::string& got = keys[before + i];
      FUZZ_CHECK(wellFormed(got));
      if (model.keys[i]) FUZZ_CHECK(got == *model.keys[i]);
    }
    FUZZ_CHECK(keys.size() <= bytes);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using blv::KeyDecoder;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  KeyDecoder plain;
  const std::vector<std::string> keys = decodeChecked(plain, input);

  // The same bytes with a timeout, and then a report, wherever nothing is held.
  KeyDecoder waited;
  KeyDecoder reported;
  std::vector<std::string> waitedKeys;
  std::vector<std::string> reportedKeys;
  std::size_t nextReport = 0;
  for (char c : input) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (!waited.needsMore()) feed(waited, TIMEOUT, waitedKeys);
    if (!reported.needsMore()) {
      const std::size_t before = reportedKeys.size();
      for (char r : REPORTS[nextReport++ % std::size(REPORTS)])
        feed(reported, static_cast<std::uint8_t>(r), reportedKeys);
      FUZZ_CHECK(reportedKeys.size() == before && !reported.needsMore());
    }
    feed(waited, byte, waitedKeys);
    feed(reported, byte, reportedKeys);
  }
  FUZZ_CHECK(waitedKeys == keys);
  FUZZ_CHECK(reportedKeys == keys);

  // A decoder reset after any bytes (keys waiting or a sequence held).
  plain.reset();
  FUZZ_CHECK(!plain.needsMore() && !plain.hasKey() && plain.takeKey().empty());
  FUZZ_CHECK(decodeChecked(plain, input) == keys);
  return 0;
}
