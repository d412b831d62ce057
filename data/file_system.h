// The data file's dealings with the file system: opening only a regular
// file, a lock held through an inherited descriptor, the locks on byte
// ranges that keep a reader from seeing a record half written, the error
// numbers of file failures. (Writing files of the data folder:
// data/file_writer.h.)
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/runtime_error.h"

namespace blv {

// The environment variable naming an inherited descriptor that holds the
// lock of the file a started program opens.
constexpr const char* LOCK_FD_VARIABLE = "BELVARO_LOCK_FD";

// Whether two status results describe the same file (device and inode).
bool sameFile(const struct stat& a, const struct stat& b);

// The folder a file path lies in, "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& file);

// The error number for a failure to open or write MARKET.DAT: 68 (write
// protected) when the file or its folder may not be written, otherwise the
// number of the operating-system error.
ErrorNumber errorNumberForFileFailure(int systemError);

// Opens path for reading and writing, creating it when missing; raises
// NOT_A_DATA_FILE for anything but a regular file and the file
// failure's error otherwise.
int openRegularFile(const std::filesystem::path& path);

// Opens path for reading only, never creating it; the same refusals as
// openRegularFile, and the error of the operating system's failure (a
// missing file is FILE_NOT_FOUND).
int openRegularFileForReading(const std::filesystem::path& path);

// A lock on bytes start to start + length - 1 of an open file (length 0: to
// its end and beyond), held by the open file description from construction
// to destruction: fcntl's F_OFD_SETLKW, which waits while another open of
// the file holds a conflicting one. It is independent of flock, and closing
// another descriptor of the file does not drop it. Where the file system
// has no such locks, nothing is held and the caller goes on unguarded.
class ByteRangeLock {
 public:
  enum class Kind { SHARED, EXCLUSIVE };
  ByteRangeLock(int fd, Kind kind, off_t start, off_t length);
  ~ByteRangeLock();
  ByteRangeLock(const ByteRangeLock&) = delete;
  ByteRangeLock& operator=(const ByteRangeLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  off_t start_;
  off_t length_;
  bool held_ = false;
};

// Whether fd, a fresh open that found the lock taken, is covered by the lock
// a descriptor named by LOCK_FD_VARIABLE holds on the same file; that
// descriptor is then closed at any later exec.
bool lockedByInheritedDescriptor(int fd);

}  // namespace blv
