/*
 * Drives makeStreamDevice over the descriptors of two temporary files, one holding the typed bytes
 * and the other collecting the output. The tests take keys from the device directly or through a
 * Console, then compare the keys, the output text or the input's file offset. Both files are
 * declared before the device, so they are closed after it is gone.
 */
#include "common/stream_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/console.h"
#include "common/runtime_error.h"
#include "tests/support/errors.h"

namespace blv {
namespace {

// A temporary file holding the given input bytes, open for reading.
struct InputFile {
  explicit InputFile(const std::string& bytes) {
    file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Rewinding also flushes the stdio buffer, without which a reader of the bare descriptor could
    // find no bytes.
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
  // Eight bytes give seven keys, since the pair \r\n counts as one.
  for (int i = 0; i < 7; ++i) keys += device->waitKey();
  EXPECT_EQ(keys, "a\rb\rc\rd");
  EXPECT_EQ(errorNumberOf([&] { device->waitKey(); }), 62);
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
  // Rows 2 and 5 end up one line break apart, not three, while column 10 becomes nine blanks.
  EXPECT_EQ(readAll(out.file), "Title\n         Name ←[2J• Acme\n╔");
}

TEST(StreamDevice, HandOverLeavesUnreadInputForTheNextProgram) {
  InputFile in("EXrest");
  InputFile out("");
  auto device = makeStreamDevice(in.fd(), out.fd());
  EXPECT_EQ(device->waitKey(), "E");
  device->release();
  // Offset 1 means that only the E was consumed; the X was not read ahead.
  EXPECT_EQ(lseek(in.fd(), 0, SEEK_CUR), 1);
  EXPECT_FALSE(device->canShowGrid(25, 80));
  EXPECT_TRUE(device->redirected());
}

}  // namespace
}  // namespace blv
