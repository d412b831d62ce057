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

}  // namespace
}  // namespace blv
