#include "term/key_decoder.h"

#include <algorithm>
#include <utility>

namespace blv {

namespace {

constexpr std::uint8_t ESC = 27;
constexpr std::uint8_t BEL = 7;

// Keys told by the final byte of their CSI or SS3 sequence (modifiers
// ignored): Esc [ A, Esc O A, Esc [ 1 ; 5 A are all Up.
struct FinalByteKey {
  std::uint8_t finalByte;
  int scanCode;
};
constexpr FinalByteKey FINAL_BYTE_KEYS[] = {
    {'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71}, {'F', 79},
    {'Z', 15}, {'P', 59}, {'Q', 60}, {'R', 61}, {'S', 62},
};

// Keys of the form Esc [ n ~, told by n.
struct NumberedKey {
  int number;
  int scanCode;
};
constexpr NumberedKey NUMBERED_KEYS[] = {
    {1, 71},  {2, 82},  {3, 83},  {4, 79},  {5, 73},   {6, 81},   {7, 71},
    {8, 79},  {11, 59}, {12, 60}, {13, 61}, {14, 62},  {15, 63},  {17, 64},
    {18, 65}, {19, 66}, {20, 67}, {21, 68}, {23, 133}, {24, 134},
};

// The numeric keypad in application mode (Esc O and a letter) types what
// its key shows.
struct KeypadKey {
  std::uint8_t finalByte;
  char typed;
};
constexpr KeypadKey KEYPAD_KEYS[] = {
    {'M', '\r'}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
    {'o', '/'},  {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'},
    {'u', '5'},  {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'X', '='},
};

// Parameters of the bracketed-paste markers Esc [ 200 ~ and Esc [ 201 ~.
constexpr int PASTE_START = 200;
constexpr int PASTE_END = 201;

int finalByteScanCode(std::uint8_t finalByte) {
  for (const FinalByteKey& key : FINAL_BYTE_KEYS)
    if (key.finalByte == finalByte) return key.scanCode;
  return 0;
}

int numberedScanCode(int number) {
  for (const NumberedKey& key : NUMBERED_KEYS)
    if (key.number == number) return key.scanCode;
  return 0;
}

bool isControl(std::uint8_t byte) {
  return byte < 32 || byte == 127;
}

}  // namespace

std::string KeyDecoder::takeKey() {
  if (keys_.empty()) return "";
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void KeyDecoder::reset() {
  keys_.clear();
  state_ = State::GROUND;
}

void KeyDecoder::emit(std::string key) {
  keys_.push_back(std::move(key));
  state_ = State::GROUND;
}

void KeyDecoder::emitExtended(int scanCode) {
  std::string key(1, '\0');
  key.push_back(static_cast<char>(scanCode));
  emit(std::move(key));
}

void KeyDecoder::timeout() {
  switch (state_) {
    case State::ESCAPE:
      emit("\x1b");
      break;
    case State::CSI:
    case State::CSI_LINUX:
    case State::SS3:
      // A sequence cut short: a key, but none that is known.
      emitExtended(0);
      break;
    default:
      // A report or a character cut short is no key at all.
      state_ = State::GROUND;
      break;
  }
}

void KeyDecoder::add(std::uint8_t byte) {
  switch (state_) {
    case State::GROUND:
      ground(byte);
      break;
    case State::ESCAPE:
      escape(byte);
      break;
    case State::CSI:
      csi(byte);
      break;
    case State::CSI_LINUX:
      emitExtended(byte >= 'A' && byte <= 'E' ? 59 + (byte - 'A') : 0);
      break;
    case State::SS3:
      if (isControl(byte)) {
        // Not a final byte: the sequence is an unknown key, and the control
        // byte starts a key of its own.
        emitExtended(0);
        add(byte);
        return;
      }
      for (const KeypadKey& key : KEYPAD_KEYS) {
        if (key.finalByte == byte) {
          emit(std::string(1, key.typed));
          return;
        }
      }
      emitExtended(finalByteScanCode(byte));
      break;
    case State::STRING:
      if (byte == BEL) state_ = State::GROUND;
      if (byte == ESC) state_ = State::STRING_ESC;
      break;
    case State::STRING_ESC:
      // ST ends the string; any other Esc pair is part of it.
      state_ = byte == '\\' ? State::GROUND : State::STRING;
      break;
    case State::MOUSE:
      if (--remaining_ == 0) state_ = State::GROUND;
      break;
    case State::UTF8:
      utf8(byte);
      break;
  }
}

void KeyDecoder::ground(std::uint8_t byte) {
  if (byte == ESC) {
    state_ = State::ESCAPE;
  } else if (byte == 127 || byte == 8) {
    emit("\b");
  } else if (byte == 13 || byte == 10) {
    emit("\r");
  } else if (byte == 0) {
    emitExtended(0);
  } else if (byte < 128) {
    emit(std::string(1, static_cast<char>(byte)));
  } else {
    utf8_.reset();
    // A byte that cannot start a UTF-8 character is no key.
    if (utf8_.add(byte) == Utf8Decoder::Step::MORE) state_ = State::UTF8;
  }
}

void KeyDecoder::escape(std::uint8_t byte) {
  switch (byte) {
    case '[':
      state_ = State::CSI;
      firstParameter_ = -1;
      firstDone_ = false;
      privateMarker_ = 0;
      intermediates_ = false;
      parameterBytes_ = 0;
      return;
    case 'O':
      state_ = State::SS3;
      return;
    case ']':  // OSC
    case 'P':  // DCS
    case '_':  // APC
    case '^':  // PM
    case 'X':  // SOS
      state_ = State::STRING;
      return;
    default:
      break;
  }
  if (isControl(byte)) {
    // Esc followed by another control key (Esc twice, Esc and Enter typed
    // ahead): the Esc alone, and the byte starts a key of its own.
    emit("\x1b");
    add(byte);
    return;
  }
  emitExtended(0);  // Esc with a character: an Alt key, unknown here
}

void KeyDecoder::csi(std::uint8_t byte) {
  if (byte == '[' && parameterBytes_ == 0 && !intermediates_) {
    state_ = State::CSI_LINUX;
    return;
  }
  if (byte == 'M' && parameterBytes_ == 0 && !intermediates_) {
    // An X10 mouse report: button, column and row follow as three bytes.
    state_ = State::MOUSE;
    remaining_ = 3;
    return;
  }
  if (byte >= 0x30 && byte <= 0x3F && !intermediates_) {
    ++parameterBytes_;
    if (byte >= '0' && byte <= '9' && !firstDone_) {
      firstParameter_ =
          std::min((firstParameter_ < 0 ? 0 : firstParameter_) * 10 + (byte - '0'), 9999);
    } else if (byte == ';' || byte == ':') {
      firstDone_ = true;
    } else if (byte >= '<') {
      privateMarker_ = static_cast<char>(byte);
    }
    return;
  }
  if (byte >= 0x20 && byte <= 0x2F) {
    intermediates_ = true;
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    finishCsi(byte);
    return;
  }
  // A byte that cannot be part of the sequence: the sequence is an unknown
  // key, and a control byte starts a key of its own.
  emitExtended(0);
  if (isControl(byte)) add(byte);
}

void KeyDecoder::finishCsi(std::uint8_t finalByte) {
  if (privateMarker_ == '<' && (finalByte == 'M' || finalByte == 'm')) {
    state_ = State::GROUND;  // an SGR mouse report
    return;
  }
  if (privateMarker_ == 0 && finalByte == '~' &&
      (firstParameter_ == PASTE_START || firstParameter_ == PASTE_END)) {
    state_ = State::GROUND;  // the pasted text between the markers stays keys
    return;
  }
  if (privateMarker_ == 0 && parameterBytes_ == 0 && (finalByte == 'I' || finalByte == 'O')) {
    state_ = State::GROUND;  // focus in and out reports
    return;
  }
  if (privateMarker_ != 0 || intermediates_) {
    emitExtended(0);
    return;
  }
  if (finalByte == '~') {
    emitExtended(numberedScanCode(firstParameter_ < 0 ? 1 : firstParameter_));
    return;
  }
  emitExtended(finalByteScanCode(finalByte));
}

void KeyDecoder::utf8(std::uint8_t byte) {
  switch (utf8_.add(byte)) {
    case Utf8Decoder::Step::MORE:
      return;
    case Utf8Decoder::Step::INVALID:
      // Not part of this character: it is dropped and the byte decoded afresh.
      state_ = State::GROUND;
      add(byte);
      return;
    case Utf8Decoder::Step::CHARACTER:
      break;
  }
  state_ = State::GROUND;
  // A character is a key when it is one of the codes 128 to 255; the glyphs
  // of the lower codes would type control keys.
  const int code = cp437FromUnicode(utf8_.codePoint());
  if (code >= 128) emit(std::string(1, static_cast<char>(code)));
}

}  // namespace blv
