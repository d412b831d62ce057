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

// Blocks handed over one after another, and blocks written at once between
// them, land in the file in that order, at the file position or at the
// offset given, while the buffers given back are filled again: what a caller
// filling block after block sees.
TEST(BlockWriterTest, BlocksLandInOrderWhileTheBuffersAreReused) {
  WorkFolder folder("blv-block-writer");
  const Bytes all = randomBytes(5 * 4096 + 123, 11);
  struct Case {
    const char* what;
    bool atOffsets;
    bool everyThirdAtOnce;
  };
  const Case cases[] = {
      {"at the file position", false, false},
      {"at offsets", true, false},
      {"at the file position, some at once", false, true},
      {"at offsets, some at once", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fd = ::open("out", O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    {
      BlockWriter writer;
      std::vector<std::uint8_t> block(4096);
      for (std::size_t at = 0; at < all.size(); at += 4096) {
        const std::size_t size = std::min<std::size_t>(4096, all.size() - at);
        // The buffer given back is another one: fill it whole again.
        block.resize(4096);
        std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(at), size, block.begin());
        const off_t offset = c.atOffsets ? static_cast<off_t>(at) : -1;
        if (c.everyThirdAtOnce && at % (3 * 4096) == 0) {
          ASSERT_EQ(writer.writeNow(fd, block.data(), size, offset), 0);
        } else {
          ASSERT_EQ(writer.send(fd, block, size, offset), 0);
        }
      }
      EXPECT_EQ(writer.wait(), 0);
      EXPECT_EQ(fileBytes("out"), all);
    }
    ::close(fd);
  }
}

// A block the disk does not take is reported by the next send, which then
// keeps its own bytes, or by the wait or the next write made at once; the
// writer then goes on as new.
TEST(BlockWriterTest, AFailedWriteIsReportedByTheNextSendOrTheWait) {
  int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  BlockWriter writer;
  std::vector<std::uint8_t> block(100, 1);
  ASSERT_EQ(writer.send(full, block, block.size(), -1), 0);
  std::vector<std::uint8_t> next(50, 2);
  EXPECT_EQ(writer.send(full, next, next.size(), -1), ENOSPC);
  EXPECT_EQ(next, std::vector<std::uint8_t>(50, 2));
  EXPECT_EQ(writer.wait(), 0);
  ASSERT_EQ(writer.send(full, next, next.size(), -1), 0);
  EXPECT_EQ(writer.wait(), ENOSPC);
  ASSERT_EQ(writer.send(full, next, next.size(), -1), 0);
  EXPECT_EQ(writer.writeNow(full, next.data(), next.size(), -1), ENOSPC);
  EXPECT_EQ(writer.writeNow(full, next.data(), next.size(), -1), ENOSPC);
  ::close(full);
}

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

}  // namespace
}  // namespace blv
