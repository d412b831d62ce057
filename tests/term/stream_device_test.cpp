#include "term/stream_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "core/code_page.h"
#include "core/runtime_error.h"
#include "program/console.h"
#include "screen/screen.h"
#include "tests/support/errors.h"

namespace blv {
namespace {

// A temporary file holding the given input bytes, open for reading.
struct InputFile {
  explicit InputFile(const std::string& bytes) {
    file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
  }
  ~InputFile() { std::fclose(file); }
  int fd() const { return fileno(file); }
  FILE* file;
};

std::string readAll(FILE* f) {
  std::rewind(f);
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

TEST(StreamDevice, EnterIsCrLfOrTheirPairAndEndOfInputIs62) {
  InputFile in("a\rb\nc\r\nd");
  InputFile out("");
  auto device = makeStreamDevice(in.fd(), out.fd());
  std::string keys;
  for (int i = 0; i < 7; ++i) keys += device->waitKey();
  EXPECT_EQ(keys, "a\rb\rc\rd");
  EXPECT_EQ(errorNumberOf([&] { device->waitKey(); }), ErrorNumber::INPUT_PAST_END);
}

TEST(StreamDevice, TranscriptIsPlainTextWithLineBreaks) {
  InputFile in("Acme\r");
  InputFile out("");
  {
    auto device = makeStreamDevice(in.fd(), out.fd());
    Console console(*device);
    console.clearScreen();
    console.moveCursor(2, 1);
    console.printText("Title", true);
    console.moveCursor(5, 10);
    console.printText("Name \x1b[2J\x07");
    EXPECT_EQ(console.inputText(" "), "Acme");
    console.moveCursor(7, 1);
    console.printText(std::string(1, static_cast<char>(201)));
    console.present();
    device->release();
  }
  EXPECT_EQ(readAll(out.file), "Title\n         Name ←[2J• Acme\n╔");
}

// Every code's glyph, whatever its place in a run and the run's length: runs
// of 1 to 80 codes, plain or with one other code at each place, and one run
// of every code far longer than the device's block.
TEST(StreamDevice, EveryCodeBecomesItsGlyphAtAnyPlaceInARun) {
  InputFile in("");
  InputFile out("");
  std::string expected;
  {
    auto device = makeStreamDevice(in.fd(), out.fd());
    std::int64_t row = 1;
    auto print = [&](const std::string& codes) {
      device->printed(row++, 1, codes, true);
      for (char c : codes) expected += cp437Utf8(static_cast<std::uint8_t>(c));
      expected += '\n';
    };
    const std::uint8_t others[] = {0, 7, 27, 31, 127, 128, 160, 176, 201, 255};
    for (std::size_t length = 1; length <= 80; ++length) {
      std::string plain;
      for (std::size_t i = 0; i < length; ++i) plain += static_cast<char>('!' + i % 90);
      print(plain);
      for (std::size_t at = 0; at < length; ++at) {
        std::string codes = plain;
        codes[at] = static_cast<char>(others[(length + at) % std::size(others)]);
        print(codes);
      }
    }
    std::string every;
    for (int i = 0; i < 300000; ++i) every += static_cast<char>(i % 256 ^ i / 256 % 256);
    print(every);
    device->release();
  }
  EXPECT_EQ(readAll(out.file), expected);
}

// Runs `script` on a Console over the stream device with `input` as its keys
// and returns the transcript.
template <class Script>
std::string transcriptOf(const std::string& input, Script script) {
  InputFile in(input);
  InputFile out("");
  {
    auto device = makeStreamDevice(in.fd(), out.fd());
    Console console(*device);
    script(console);
    device->release();
  }
  return readAll(out.file);
}

TEST(StreamDevice, TypedLineShowsAsAccepted) {
  struct Case {
    const char* keys;
    const char* transcript;
  };
  const Case cases[] = {
      {"12\b3\r", "? 13\n"},
      {"12\b\r", "? 1\n"},
      {"1\b\b\bx\r", "? x\n"},
      {"ab\b\b\r", "? \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(transcriptOf(c.keys, [](Console& console) { console.inputText(""); }), c.transcript);
  }
  // Keys that end before Enter still show what was typed.
  EXPECT_EQ(transcriptOf("12\b3",
                         [](Console& console) {
                           try {
                             console.inputText("");
                           } catch (const RuntimeError&) {
                           }
                         }),
            "? 13");
}

// Lines typed into a file are taken as the keys one by one would give them:
// CR, LF and CR LF each one Enter (also when a block of the file ends between
// CR and LF), Backspace, at most 255 characters; the next program reads on
// right after the last key taken.
TEST(StreamDevice, LinesFromAFileReadAsTheirKeys) {
  struct Case {
    std::string keys;
    std::vector<std::string> lines;
    off_t handOver;
  };
  const std::string block(65535, 'x');
  const std::vector<Case> cases = {
      {"ab\r\ncd\nef\rrest", {"ab", "cd", "ef"}, 10},
      {"a\r\n\r\nb\n\rc\r\n", {"a", "", "b", "", "c"}, 10},
      {"1\b\b2\x01\x7f"
       "3\r\n",
       {"23"},
       8},
      {block + "\r\nok\r", {std::string(255, 'x'), "ok"}, 65540},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.substr(0, 20));
    InputFile in(c.keys);
    InputFile out("");
    auto device = makeStreamDevice(in.fd(), out.fd());
    Console console(*device);
    for (const std::string& line : c.lines) EXPECT_EQ(console.inputText(""), line);
    device->release();
    EXPECT_EQ(lseek(in.fd(), 0, SEEK_CUR), c.handOver);
  }
}

TEST(StreamDevice, WrapsScrollsAndPlacedTextKeepTheirLines) {
  std::string row(80, 'x');
  // A full row then a new line is one line; text printed over the last row
  // after scrolling starts new lines as the rows go by.
  EXPECT_EQ(transcriptOf("",
                         [&](Console& console) {
                           console.printText(row, true);
                           console.printText("a");
                           console.moveCursor(25, 1);
                           for (int i = 0; i < 3; ++i) console.printText("b", true);
                           console.printText(row + "c");
                           console.moveCursor(std::nullopt, 1);
                           console.printText("d");
                         }),
            row + "\na\nb\nb\nb\n" + row + "\ncd");
  // A move to the right pads with blanks even when nothing follows on the row;
  // a clear on row 1 carries on the same line.
  EXPECT_EQ(transcriptOf("",
                         [](Console& console) {
                           console.moveCursor(3, 4);
                           console.moveCursor(5, 1);
                           console.printText("e");
                           console.moveCursor(1, 1);
                           console.printText("f");
                           console.clearScreen();
                           console.printText("g", true);
                           console.newLine();
                         }),
            "   \ne\nfg\n\n");
}

TEST(StreamDevice, HandOverLeavesUnreadInputForTheNextProgram) {
  InputFile in("EXrest");
  InputFile out("");
  auto device = makeStreamDevice(in.fd(), out.fd());
  EXPECT_EQ(device->waitKey(), "E");
  device->release();
  EXPECT_EQ(lseek(in.fd(), 0, SEEK_CUR), 1);
  EXPECT_FALSE(device->canShowGrid(25, 80));
  EXPECT_TRUE(device->redirected());
}

}  // namespace
}  // namespace blv
