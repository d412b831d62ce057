/*
 * Holds the device that writes into memory against the stream device: the same keys and prints go
 * through a Console on each, and the lines read and the bytes written must agree. Further tests
 * put a piece laid out in memory into the middle of a stream's transcript, and check the
 * exceptions that end a piece when its memory or its keys run out.
 */
#include "term/block_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "program/console.h"
#include "term/stream_device.h"
#include "tests/support/errors.h"

namespace blv {
namespace {

// A temporary file holding the given bytes, open for reading and writing.
struct TempFile {
  explicit TempFile(const std::string& bytes) {
    file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Flushed and rewound so that a reader on the bare descriptor finds the bytes from the first
    // one on.
    std::fflush(file);
    std::rewind(file);
  }
  ~TempFile() { std::fclose(file); }
  int fd() const { return fileno(file); }
  std::string text() const {
    std::rewind(file);
    std::string all;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) all.append(buffer, n);
    return all;
  }
  FILE* file;
};

// What a console does with the keys until they run out: each line read, a
// line of its own printed after it, and a number item that ends the line.
std::vector<std::string> readLines(Console& console) {
  std::vector<std::string> lines;
  // The loop has no other end than an exception. Both kinds are caught, so either device gives
  // back the lines it completed before its keys ran out.
  try {
    for (;;) {
      lines.push_back(console.inputText("? "));
      console.printText("got " + lines.back(), false);
      console.printNumber(static_cast<float>(lines.size()), true);
    }
  } catch (const RuntimeError&) {
  } catch (const BlockDevice::KeysUsedUp&) {
  }
  return lines;
}

TEST(BlockDevice, KeysAndTranscriptAreTheStreamDevicesOwn) {
  // Lines ended by CR, by LF and by both in either order, empty lines, backspaces with nothing to
  // delete, control bytes, a long line and bytes above 0x7F. The fourth literal is split because a
  // 3 right after \x7f would be read as part of the hex escape.
  const std::string cases[] = {
      "12.5\r7\r",
      "ab\r\ncd\nef\rrest\r",
      "a\r\n\r\nb\n\rc\r\n",
      "1\b\b2\x01\x7f"
      "3\r\n",
      std::string(300, 'x') + "\r\nok\r",
      "caf\x82\r\xc9\xcd\xbb\r",
  };
  for (const std::string& keys : cases) {
    SCOPED_TRACE(keys.substr(0, 20));
    TempFile in(keys);
    TempFile out("");
    std::vector<std::string> streamLines;
    {
      // The stream device is gone at the end of this block, before its transcript is compared.
      auto stream = makeStreamDevice(in.fd(), out.fd());
      Console console(*stream);
      streamLines = readLines(console);
    }
    BlockDevice block;
    std::vector<char> memory(8192);
    block.target(memory.data(), memory.size());
    block.giveKeys(keys);
    Console console(block);
    EXPECT_EQ(readLines(console), streamLines);
    EXPECT_TRUE(block.keysUsedUp());
    EXPECT_EQ(std::string(memory.data(), block.used()), out.text());
  }
}

TEST(BlockDevice, LaidOutBytesJoinTheStreamTranscript) {
  // The same lines printed straight to a transcript, and laid out in memory
  // between lines of the transcript's own.
  auto print = [](Console& console, int from, int to) {
    for (int i = from; i < to; ++i) {
      console.printText("line", false);
      console.printNumber(static_cast<float>(i), true);
    }
  };
  TempFile in("");
  TempFile direct("");
  {
    auto stream = makeStreamDevice(in.fd(), direct.fd());
    Console console(*stream);
    print(console, 0, 40);
  }
  TempFile joined("");
  {
    auto stream = makeStreamDevice(in.fd(), joined.fd());
    EXPECT_TRUE(stream->takesLaidOut());
    Console console(*stream);
    print(console, 0, 30);
    // The piece laid out elsewhere starts at the beginning of a line, so the transcript must stand
    // at one too.
    ASSERT_TRUE(console.atTranscriptLineStart());
    BlockDevice block;
    std::vector<char> memory(1024);
    block.target(memory.data(), memory.size());
    Console elsewhere(block);
    for (int row = 1; row < 25; ++row) elsewhere.newLine();
    // Targeting the memory afresh leaves the bytes of those 24 new lines out of the piece.
    block.target(memory.data(), memory.size());
    // The rows moved from here on are passed along with the bytes, so the console can take account
    // of lines it did not print itself.
    const std::int64_t start = elsewhere.pageRow();
    print(elsewhere, 30, 35);
    ASSERT_TRUE(elsewhere.atTranscriptLineStart());
    console.printedLaidOut(std::string_view(memory.data(), block.used()),
                           elsewhere.pageRow() - start);
    EXPECT_TRUE(console.atTranscriptLineStart());
    print(console, 35, 40);
  }
  EXPECT_EQ(joined.text(), direct.text());
}

TEST(BlockDevice, FullMemoryAndUsedUpKeysEndThePiece) {
  BlockDevice block;
  std::vector<char> memory(16);
  block.target(memory.data(), memory.size());
  Console console(block);
  // Forty characters cannot fit into 16 bytes.
  EXPECT_THROW(console.printText(std::string(40, 'x'), true), BlockDevice::BlockFull);
  std::vector<char> more(1024);
  block.target(more.data(), more.size());
  // There is no Enter after "12", so the keys run out in the middle of a line.
  block.giveKeys("12");
  EXPECT_THROW(console.inputText("?"), BlockDevice::KeysUsedUp);
  EXPECT_FALSE(BlockDevice().takesLaidOut());
}

}  // namespace
}  // namespace blv
