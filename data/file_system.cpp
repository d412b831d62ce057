// The data file's dealings with the file system: opening only a regular
// file, the lock an inherited descriptor holds, the byte-range locks, and
// the error numbers of failures to open or write.
#include "data/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/runtime_error.h"

namespace blv {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

ErrorNumber errorNumberForFileFailure(int systemError) {
  // A file or folder that may not be written is write protection the user
  // can remove, whether found at the open or at a write; everything else is
  // reported as the system error it is.
  if (systemError == EACCES || systemError == EPERM || systemError == EROFS)
    return ErrorNumber::DEVICE_UNAVAILABLE;
  return errorNumberForSystemError(systemError);
}

namespace {

// Opens path with flags, only when it is a regular file. O_NONBLOCK keeps
// the open of a FIFO or a device from waiting; O_NOCTTY keeps a terminal
// from becoming the program's own.
int openRegular(const std::filesystem::path& path, int flags, ErrorNumber (*failureNumber)(int)) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EISDIR) raiseRuntimeError(ErrorNumber::NOT_A_DATA_FILE);
    raiseRuntimeError(failureNumber(errno));
  }
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    int error = errno;
    ::close(fd);
    raiseSystemError(error);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    raiseRuntimeError(ErrorNumber::NOT_A_DATA_FILE);
  }
  int fileFlags = ::fcntl(fd, F_GETFL);
  if (fileFlags < 0 || ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
    int error = errno;
    ::close(fd);
    raiseSystemError(error);
  }
  return fd;
}

}  // namespace

int openRegularFile(const std::filesystem::path& path) {
  return openRegular(path, O_RDWR | O_CREAT, errorNumberForFileFailure);
}

int openRegularFileForReading(const std::filesystem::path& path) {
  // Reading asks for no write permission: a refusal is the system's own.
  return openRegular(path, O_RDONLY, errorNumberForSystemError);
}

ByteRangeLock::ByteRangeLock(int fd, Kind kind, off_t start, off_t length)
    : fd_(fd), start_(start), length_(length) {
  struct flock range {};
  range.l_type = kind == Kind::SHARED ? F_RDLCK : F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = start;
  range.l_len = length;
  // Any failure but a signal (a file system without these locks, no room
  // for one more) leaves the bytes unguarded, as they always were there: a
  // record write is never given up for a reader's sake.
  int result;
  do {
    result = ::fcntl(fd, F_OFD_SETLKW, &range);
  } while (result != 0 && errno == EINTR);
  held_ = result == 0;
}

ByteRangeLock::~ByteRangeLock() {
  if (!held_) return;
  struct flock range {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = start_;
  range.l_len = length_;
  ::fcntl(fd_, F_OFD_SETLK, &range);
}

namespace {

// The descriptor LOCK_FD_VARIABLE names, or -1 when it names none: digits
// only, nothing else.
int inheritedLockDescriptor() {
  const char* text = std::getenv(LOCK_FD_VARIABLE);
  if (text == nullptr || *text == '\0') return -1;
  long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    value = value * 10 + (*c - '0');
    if (value > std::numeric_limits<int>::max()) return -1;
  }
  return static_cast<int>(value);
}

}  // namespace

bool lockedByInheritedDescriptor(int fd) {
  int inherited = inheritedLockDescriptor();
  if (inherited < 0 || inherited == fd) return false;
  struct stat held;
  struct stat opened;
  if (::fstat(inherited, &held) != 0 || ::fstat(fd, &opened) != 0 || !sameFile(held, opened))
    return false;
  while (::flock(inherited, LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return false;
  // A program this one starts takes its own lock.
  ::fcntl(inherited, F_SETFD, FD_CLOEXEC);
  return true;
}

}  // namespace blv
