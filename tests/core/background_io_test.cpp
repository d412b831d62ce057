#include "core/background_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

// The background syncs keep the error they meet for finish(), which reports
// it once; a file that cannot be synced at all is left to the final fsync.
TEST(BackgroundSyncTest, AnErrorOfABackgroundSyncComesBackFromFinish) {
  WorkFolder folder("blv-background-sync");
  int fd = ::open("out", O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  struct Case {
    const char* what;
    int fd;
    int error;
  };
  const Case cases[] = {
      {"a file", fd, 0},
      {"a closed descriptor", 1000, EBADF},
      {"a pipe, which cannot be synced", pipeFds[1], 0},
  };
  BackgroundSync sync;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::write(fd, randomBytes(1000, 3).data(), 1000), 1000);
    sync.written(c.fd, BackgroundSync::SYNC_STEP - 1);  // not yet a step
    sync.written(c.fd, BackgroundSync::SYNC_STEP);
    sync.written(c.fd, 3 * BackgroundSync::SYNC_STEP);
    EXPECT_EQ(sync.finish(), c.error);
    EXPECT_EQ(sync.finish(), 0);
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  ::close(fd);
}

// Blocks handed over land in the order given, each whole, while the caller
// fills the next; after a failed write nothing more is written, and every
// later hand-over and wait reports the first error.
TEST(BackgroundWriterTest, BlocksLandInOrderAndAFailureStopsTheWriting) {
  WorkFolder folder("blv-background-writer");
  const int fd = ::open("out", O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  Bytes expected;
  {
    BackgroundWriter writer;
    ASSERT_TRUE(writer.start());
    std::vector<Bytes> blocks(2);
    for (int n = 0; n < 40; ++n) {
      // Two buffers taken in turn, as a double-buffered caller has them.
      Bytes& block = blocks[n % 2];
      block = randomBytes(1000 + 37 * n, static_cast<unsigned>(n));
      EXPECT_EQ(writer.handOver(fd, block.data(), block.size()), 0);
      expected.insert(expected.end(), block.begin(), block.end());
    }
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_EQ(fileBytes("out"), expected);

    const Bytes lost = randomBytes(100, 99);
    EXPECT_EQ(writer.handOver(1000, lost.data(), lost.size()), 0);  // no such descriptor
    EXPECT_EQ(writer.wait(), EBADF);
    EXPECT_EQ(writer.handOver(fd, lost.data(), lost.size()), EBADF);
    EXPECT_EQ(writer.wait(), EBADF);
  }
  EXPECT_EQ(fileBytes("out"), expected);
  ::close(fd);
}

}  // namespace
}  // namespace blv
