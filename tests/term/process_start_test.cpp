#include "core/process_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "term/output_buffer.h"
#include "term/stream_device.h"
#include "tests/support/bytes.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

bool isDevNull(int fd) {
  struct stat shown {
  }, null{};
  return ::fstat(fd, &shown) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(shown.st_mode) &&
         shown.st_rdev == null.st_rdev;
}

bool ignored(int signalNumber) {
  struct sigaction action {};
  ::sigaction(signalNumber, nullptr, &action);
  return action.sa_handler == SIG_IGN;
}

// In a child process: closes the descriptors in `closed`, prepares the
// process, and exits 0 when 0 to 2 are open in their direction, the closed
// ones on /dev/null, and a file opened afterwards gets a number above 2.
void startWithClosed(std::initializer_list<int> closed) {
  for (int fd : closed) ::close(fd);
  prepareProcess("BLVTEST");
  for (int fd : closed)
    if (!isDevNull(fd)) _exit(10 + fd);
  if ((::fcntl(0, F_GETFL) & O_ACCMODE) == O_WRONLY) _exit(20);
  for (int fd : {1, 2})
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) _exit(20 + fd);
  int data = ::open("/dev/zero", O_RDWR);
  if (data <= 2) _exit(30);
  if (!ignored(SIGPIPE) || !ignored(SIGXFSZ)) _exit(40);
  _exit(0);
}

TEST(ProcessStart, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  struct Case {
    const char* what;
    std::initializer_list<int> closed;
  };
  const Case cases[] = {
      {"none closed", {}},   {"input closed", {0}},    {"output closed", {1}},
      {"error closed", {2}}, {"all three", {0, 1, 2}}, {"output and error", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(startWithClosed(c.closed), ::testing::ExitedWithCode(0), "");
  }
}

TEST(ProcessStart, FailedScreenWriteEndsWithALineOnStandardError) {
  // A transcript to a full device, and one to a pipe whose reader is gone.
  auto toFullDevice = [] {
    prepareProcess("BLVTEST");
    int out = ::open("/dev/full", O_WRONLY);
    auto device = makeStreamDevice(::open("/dev/null", O_RDONLY), out);
    device->printed(1, 1, "A", false);
    device->release();
    _exit(0);
  };
  EXPECT_EXIT(toFullDevice(), ::testing::ExitedWithCode(OUTPUT_FAILURE_STATUS),
              "^BLVTEST: cannot write the screen: No space left on device\n$");

  auto toClosedPipe = [] {
    prepareProcess("BLVTEST");
    int ends[2];
    if (::pipe(ends) != 0) _exit(1);
    ::close(ends[0]);
    auto device = makeStreamDevice(::open("/dev/null", O_RDONLY), ends[1]);
    device->printed(1, 1, "", true);
    device->release();
    _exit(0);
  };
  EXPECT_EXIT(toClosedPipe(), ::testing::ExitedWithCode(OUTPUT_FAILURE_STATUS),
              "^BLVTEST: cannot write the screen: Broken pipe\n$");

  // Blocks written on a thread of their own: a file that takes two blocks
  // and no more. The failure of the third is found at a later block, and
  // ends the program the same way.
  auto behindPastTheLimit = [] {
    prepareProcess("BLVTEST");
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{2 * OutputBuffer::BLOCK, 2 * OutputBuffer::BLOCK};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(1);
    OutputBuffer out(::open("limited", O_WRONLY | O_CREAT | O_TRUNC, 0644));
    out.writeBehind();
    for (int n = 0; n < 6; ++n) out.putBlanks(OutputBuffer::BLOCK);
    out.flush();
    _exit(0);
  };
  {
    WorkFolder folder("blv-output-behind-limit");
    EXPECT_EXIT(behindPastTheLimit(), ::testing::ExitedWithCode(OUTPUT_FAILURE_STATUS),
                "^BLVTEST: cannot write the screen: File too large\n$");
  }
}

// The bytes of a long output written behind are those written in turn.
TEST(ProcessStart, OutputWrittenBehindIsTheOutputInTurn) {
  WorkFolder folder("blv-output-behind");
  const int fd = ::open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string expected;
  {
    OutputBuffer out(fd);
    out.writeBehind();
    for (int n = 0; expected.size() < 5 * OutputBuffer::BLOCK + 123; ++n) {
      const std::string line = "line " + std::to_string(n) + std::string(n % 97, '.') + "\n";
      for (char c : line) out.put(c);
      expected += line;
    }
    out.flush();
  }
  ::close(fd);
  const Bytes written = fileBytes("out");
  EXPECT_EQ(std::string(written.begin(), written.end()), expected);
}

}  // namespace
}  // namespace blv
