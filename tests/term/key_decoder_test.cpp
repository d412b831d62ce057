/*
 * Checks that a stream of terminal input bytes becomes the right keys, for well-formed sequences
 * as well as for reports, broken text and input cut short. Table rows hold bursts of bytes; a
 * fresh decoder takes them in order, with its wait running out after each burst, and the keys that
 * come out are compared as decimal text. Two further tests drive the decoder by hand, because they
 * depend on its state between bytes: one holds a half-received sequence without a timeout, the
 * other resets it midway.
 */
#include "term/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace blv {
namespace {

// The codes of each key, "0 72" for Up, keys separated by " | ".
std::string codes(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) {
    if (!text.empty()) text += " | ";
    std::string one;
    for (char c : key) {
      if (!one.empty()) one += ' ';
      // The cast keeps codes above 127 positive where char is signed: the key for é must read
      // "130", not "-126".
      one += std::to_string(static_cast<unsigned char>(c));
    }
    text += one;
  }
  return text;
}

// Feeds each burst of bytes, then lets the wait for the next byte run out.
std::vector<std::string> decodeBursts(const std::vector<std::string>& bursts) {
  // One decoder serves all bursts of a row, so bytes wrongly held from one burst would spoil the
  // keys of the next.
  KeyDecoder decoder;
  std::vector<std::string> keys;
  for (const std::string& burst : bursts) {
    for (char c : burst) decoder.add(static_cast<std::uint8_t>(c));
    while (decoder.hasKey()) keys.push_back(decoder.takeKey());
    // Comes after the complete keys are taken, and settles what is still held. A lone Esc yields
    // 27 here, which is why the bursts Esc and "[" give "27 | 91" while the same two bytes in one
    // burst give "0 0".
    decoder.timeout();
    while (decoder.hasKey()) keys.push_back(decoder.takeKey());
    EXPECT_FALSE(decoder.needsMore());
  }
  return keys;
}

// A row's bursts are std::string so that a NUL byte can be fed; it has to be built with a length,
// since a literal would end at the NUL.
struct Case {
  const char* what;
  std::vector<std::string> bursts;
  const char* keys;
};

// Extended keys are two codes, 0 and then the key's number. Shift and Ctrl parameters don't change
// the result: Shift-Up is "0 72" like Up. An escape sequence that is complete but unknown still
// counts as one key, "0 0".
const Case KEY_CASES[] = {
    {"Up (CSI)", {"\x1b[A"}, "0 72"},
    {"Up (SS3)", {"\x1bOA"}, "0 72"},
    {"Down", {"\x1b[B"}, "0 80"},
    {"Right", {"\x1b[C"}, "0 77"},
    {"Left", {"\x1b[D"}, "0 75"},
    {"Home", {"\x1b[H"}, "0 71"},
    {"Home (SS3)", {"\x1bOH"}, "0 71"},
    {"Home (1~)", {"\x1b[1~"}, "0 71"},
    {"Home (7~)", {"\x1b[7~"}, "0 71"},
    {"End", {"\x1b[F"}, "0 79"},
    {"End (4~)", {"\x1b[4~"}, "0 79"},
    {"End (8~)", {"\x1b[8~"}, "0 79"},
    {"PgUp", {"\x1b[5~"}, "0 73"},
    {"PgDn", {"\x1b[6~"}, "0 81"},
    {"Ins", {"\x1b[2~"}, "0 82"},
    {"Del", {"\x1b[3~"}, "0 83"},
    {"Shift-Del", {"\x1b[3;2~"}, "0 83"},
    {"Shift-Up", {"\x1b[1;2A"}, "0 72"},
    {"Ctrl-Left", {"\x1b[1;5D"}, "0 75"},
    {"F1 (SS3)", {"\x1bOP"}, "0 59"},
    {"F4 (SS3)", {"\x1bOS"}, "0 62"},
    {"Shift-F1", {"\x1b[1;2P"}, "0 59"},
    {"F1 (11~)", {"\x1b[11~"}, "0 59"},
    {"F5", {"\x1b[15~"}, "0 63"},
    {"Ctrl-F6", {"\x1b[17;5~"}, "0 64"},
    {"F10", {"\x1b[21~"}, "0 68"},
    {"F11", {"\x1b[23~"}, "0 133"},
    {"F12", {"\x1b[24~"}, "0 134"},
    {"Linux console F1", {"\x1b[[A"}, "0 59"},
    {"Linux console F5", {"\x1b[[E"}, "0 63"},
    {"Shift-Tab", {"\x1b[Z"}, "0 15"},
    {"keypad Enter", {"\x1bOM"}, "13"},
    {"keypad 7", {"\x1bOw"}, "55"},
    {"keypad 0 and .", {"\x1bOp\x1bOn"}, "48 | 46"},
    {"keypad + - * /", {"\x1bOk\x1bOm\x1bOj\x1bOo"}, "43 | 45 | 42 | 47"},
    {"unknown final byte", {"\x1b[99z"}, "0 0"},
    {"private sequence", {"\x1b[?1;2c"}, "0 0"},
    {"unknown SS3", {"\x1bOz"}, "0 0"},
    {"Alt-x", {"\x1bx"}, "0 0"},
    {"Backspace (DEL)", {"\x7f"}, "8"},
    {"Backspace (BS)", {"\x08"}, "8"},
    {"Enter (CR)", {"\r"}, "13"},
    {"Enter (LF)", {"\n"}, "13"},
    {"Tab", {"\t"}, "9"},
    {"Ctrl-A", {"\x01"}, "1"},
    {"Ctrl-Z", {"\x1a"}, "26"},
    {"NUL", {std::string(1, '\0')}, "0 0"},
    {"a letter", {"a"}, "97"},
    {"é", {"\xc3\xa9"}, "130"},
    {"═", {"\xe2\x95\x90"}, "205"},
    {"█", {"\xe2\x96\x88"}, "219"},
    {"ÿ", {"\xc3\xbf"}, "152"},
};

TEST(KeyDecoder, KeysFromTheirBytes) {
  for (const Case& c : KEY_CASES) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(codes(decodeBursts(c.bursts)), c.keys);
  }
}

// Many rows end with an ordinary key to show where the input before it stopped: in the X10 mouse
// row three bytes after "M" are swallowed and "a" remains, 97. Reports and undecodable text yield
// nothing, whereas a cut or unknown key sequence yields "0 0". The overlong bytes e0 82 a2 carry
// the bits of U+00A2, the cent sign, yet must not produce its key.
const Case ROBUST_CASES[] = {
    {"lone Esc, decided by the wait", {"\x1b"}, "27"},
    {"Esc twice", {"\x1b\x1b"}, "27 | 27"},
    {"Esc then Enter typed ahead", {"\x1b\r"}, "27 | 13"},
    {"Esc and a letter typed apart", {"\x1b", "["}, "27 | 91"},
    {"sequence cut short by the wait", {"\x1b["}, "0 0"},
    {"unknown sequence taken whole", {"\x1b[99;12zz"}, "0 0 | 122"},
    {"control byte inside a sequence", {"\x1b[1\r"}, "0 0 | 13"},
    {"Esc inside an SS3 sequence", {"\x1bO\x1b[B"}, "0 0 | 0 80"},
    {"OSC ended by BEL", {"\x1b]0;77\x07x"}, "120"},
    {"OSC ended by ST", {"\x1b]0;title\x1b\\x"}, "120"},
    {"DCS", {"\x1bP1$r0m\x1b\\y"}, "121"},
    {"APC",
     {"\x1b_hidden\x07"
      "z"},
     "122"},
    {"PM", {"\x1b^private\x1b\\1"}, "49"},
    {"string cut short by the wait", {"\x1b]0;ti", "a"}, "97"},
    {"X10 mouse report", {"\x1b[M 4%a"}, "97"},
    {"SGR mouse press and release", {"\x1b[<0;12;5M\x1b[<0;12;5mb"}, "98"},
    {"bracketed paste", {"\x1b[200~12\r\x1b[201~"}, "49 | 50 | 13"},
    {"focus reports", {"\x1b[I\x1b[Oc"}, "99"},
    {"broken UTF-8 keeps the next key",
     {"\xc3"
      "A"},
     "65"},
    {"broken UTF-8 before Esc", {"\xe2\x95\x1b[A"}, "0 72"},
    {"UTF-8 cut short by the wait", {"\xe2\x95", "B"}, "66"},
    {"stray continuation byte",
     {"\x80"
      "C"},
     "67"},
    {"character with no PC code",
     {"\xe2\x82\xac"
      "x"},
     "120"},
    // The glyphs of codes 0 to 31 would type control keys.
    {"glyph of a control code",
     {"\xe2\x98\xba"
      "x"},
     "120"},
    {"symbol for null",
     {"\xe2\x90\x80"
      "x"},
     "120"},
    {"overlong form of a glyph",
     {"\xe0\x82\xa2"
      "x"},
     "120"},
};

TEST(KeyDecoder, ReportsAndBrokenInputCostNoKey) {
  for (const Case& c : ROBUST_CASES) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(codes(decodeBursts(c.bursts)), c.keys);
  }
}

TEST(KeyDecoder, ASplitSequenceStaysOneKeyUntilTheWaitRunsOut) {
  KeyDecoder decoder;
  decoder.add(0x1b);
  EXPECT_TRUE(decoder.needsMore());
  EXPECT_FALSE(decoder.hasKey());
  // The rest arrives later, but before the wait ran out.
  decoder.add('[');
  EXPECT_TRUE(decoder.needsMore());
  decoder.add('A');
  // The final byte completes the key at once, so no timeout is needed before taking it.
  EXPECT_FALSE(decoder.needsMore());
  EXPECT_EQ(codes({decoder.takeKey()}), "0 72");
  EXPECT_FALSE(decoder.hasKey());
}

TEST(KeyDecoder, ResetForgetsHeldBytesAndKeys) {
  KeyDecoder decoder;
  // Leaves two finished keys waiting and an unfinished sequence held, so the reset has both kinds
  // of state to drop.
  for (char c : std::string("ab\x1b[")) decoder.add(static_cast<std::uint8_t>(c));
  decoder.reset();
  EXPECT_FALSE(decoder.hasKey());
  EXPECT_FALSE(decoder.needsMore());
  // Had the held Esc and "[" survived the reset, this byte would complete the Up sequence instead
  // of being a plain letter.
  decoder.add('A');
  EXPECT_EQ(decoder.takeKey(), "A");
}

}  // namespace
}  // namespace blv
