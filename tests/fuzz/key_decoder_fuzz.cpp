// Fuzz target of the key decoder (term/key_decoder): any bytes from a
// terminal, with the waits for the next byte running out anywhere. In the
// input the byte 0xFF stands for such a timeout (no UTF-8 text holds 0xFF,
// so no key is lost to the stand-in).
//
// Promises checked:
// - no byte is lost: a byte other than Esc that arrives while nothing is held
//   is a key of its own (the expected one), a UTF-8 lead byte or Esc arriving
//   then is held, and after a timeout nothing is held; every other byte ends
//   in a key, in a swallowed sequence or in what is held, and no more keys
//   come out than bytes went in;
// - every key has one of the forms of the Device interface: one byte, or a
//   zero byte and a scan code the decoder knows;
// - a timeout while nothing is held changes nothing;
// - a terminal report (mouse, focus, OSC and DCS strings, paste markers)
//   arriving between keys costs no key and makes none;
// - after reset the decoder decodes as a new one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// What the input decodes to, with the promises of each single step checked.
std::vector<std::string> decodeChecked(blv::KeyDecoder& decoder, std::string_view input) {
  std::vector<std::string> keys;
  std::size_t bytes = 0;
  for (char c : input) {
    const auto byte = static_cast<std::uint8_t>(c);
    const bool heldBefore = decoder.needsMore();
    const std::size_t before = keys.size();
    feed(decoder, byte, keys);
    if (byte == TIMEOUT) {
      FUZZ_CHECK(!decoder.needsMore());
      FUZZ_CHECK(keys.size() <= before + 1);
      FUZZ_CHECK(heldBefore || keys.size() == before);
      continue;
    }
    ++bytes;
    if (!heldBefore && byte == 27) {
      FUZZ_CHECK(keys.size() == before && decoder.needsMore());
    } else if (!heldBefore && byte < 128) {
      FUZZ_CHECK(keys.size() == before + 1 && !decoder.needsMore());
      FUZZ_CHECK(keys.back() == plainKey(byte));
    } else if (!heldBefore && byte >= 0xC2 && byte <= 0xF4) {
      FUZZ_CHECK(keys.size() == before && decoder.needsMore());
    }
    for (std::size_t i = before; i < keys.size(); ++i) FUZZ_CHECK(wellFormed(keys[i]));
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
