// The loop of writeFully: a write that took some bytes is followed by one for
// the rest; one interrupted by a signal before it took any is made again; a
// write that took nothing without an error ends the loop rather than spin on
// a disk that will take no more.
#include "core/file_io.h"

#include <unistd.h>

#include <cerrno>

namespace blv {

int writeFully(int fd, const std::uint8_t* bytes, std::size_t size, off_t offset,
               std::size_t& done) {
  done = 0;
  while (done < size) {
    ssize_t put = offset < 0
                      ? ::write(fd, bytes + done, size - done)
                      : ::pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    return put < 0 ? errno : NOTHING_WRITTEN;
  }
  return 0;
}

int writeAll(int fd, const void* bytes, std::size_t size, off_t offset) {
  std::size_t done = 0;
  return writeFully(fd, static_cast<const std::uint8_t*>(bytes), size, offset, done);
}

}  // namespace blv
