// The command interpreter of the backup copy.
//
// A line is split into words at blanks and tabs; no shell is involved and no
// character of a file name has a special meaning. COPY writes the target
// through a temporary file in the target's own folder (<target>.tmp-<pid>):
// the bytes are copied, made durable, and only then is the temporary file
// renamed over the target. A target that is a symlink is written through to
// the file it finally names, in that file's folder, so the link stays a link;
// a target that may not be written (no write permission) is refused, as it
// would be by writing into it. A copy that fails at any point removes the
// temporary file and leaves an existing target exactly as it was, so a
// failed copy never replaces a good backup with a broken one.
#include "program/command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/background_io.h"
#include "core/number_text.h"
#include "data/file_system.h"
#include "data/market_file.h"
#include "program/console.h"

namespace blv {

namespace {

constexpr std::size_t COPY_BUFFER = 64 * 1024;
constexpr std::string_view COPIED = "        1 file(s) copied";
constexpr std::chrono::milliseconds FAILURE_PAUSE{2000};

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> result;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) result.emplace_back(line.substr(start, i - start));
  }
  return result;
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int released = fd;
    fd = -1;
    return released;
  }
};

// The temporary file of a copy: removed when it goes out of scope unless it
// was renamed into place.
struct TemporaryFile {
  std::filesystem::path path;
  bool kept = false;
  ~TemporaryFile() {
    if (!kept) ::unlink(path.c_str());
  }
};

// The copy itself; returns the line to print.
std::string copyFile(const std::string& source, const std::string& target) {
  Descriptor in;
  do {
    in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  } while (in.fd < 0 && errno == EINTR);
  if (in.fd < 0) {
    if (errno == ENOENT) return "File not found - " + source;
    return "Cannot read " + source + ": " + std::strerror(errno);
  }
  struct stat sourceStatus;
  if (::fstat(in.fd, &sourceStatus) != 0)
    return "Cannot read " + source + ": " + std::strerror(errno);
  if (!S_ISREG(sourceStatus.st_mode)) return "Cannot read " + source + ": not a file";
  const std::string cannotWrite = "Cannot write " + target + ": ";
  const std::filesystem::path targetPath = finalTarget(target);
  struct stat targetStatus;
  const bool targetExists = ::stat(targetPath.c_str(), &targetStatus) == 0;
  if (targetExists) {
    if (sameFile(targetStatus, sourceStatus)) return "File cannot be copied onto itself";
    if (!S_ISREG(targetStatus.st_mode)) return cannotWrite + "not a file";
    // Renaming over a read-only backup would succeed; a backup kept
    // read-only is meant to stay. The permission bits decide even for root.
    if ((targetStatus.st_mode & 0222) == 0 || ::access(targetPath.c_str(), W_OK) != 0)
      return cannotWrite + std::strerror(EACCES);
  }

  TemporaryFile temporary{targetPath};
  temporary.path += ".tmp-" + std::to_string(::getpid());

  Descriptor out;
  for (int attempt = 0; attempt < 2; ++attempt) {
    do {
      out.fd = ::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (out.fd < 0 && errno == EINTR);
    // A file of this name can only be left from an earlier copy of a process
    // with the same number that did not finish: it is ours to remove.
    if (out.fd >= 0 || errno != EEXIST) break;
    ::unlink(temporary.path.c_str());
  }
  if (out.fd < 0) {
    temporary.kept = true;  // not created: nothing of ours to remove
    return cannotWrite + std::strerror(errno);
  }
  // A backup replaced keeps its permissions.
  if (targetExists && ::fchmod(out.fd, targetStatus.st_mode & 07777) != 0)
    return cannotWrite + std::strerror(errno);

  std::vector<std::uint8_t> buffer(COPY_BUFFER);
  for (;;) {
    ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return "Cannot read " + source + ": " + std::strerror(errno);
    }
    if (got == 0) break;
    std::size_t done = 0;
    const int failure = writeFully(out.fd, buffer.data(), static_cast<std::size_t>(got), -1, done);
    if (failure != 0)
      return cannotWrite + std::strerror(failure == NOTHING_WRITTEN ? ENOSPC : failure);
  }
  if (::fsync(out.fd) != 0) return cannotWrite + std::strerror(errno);
  if (::close(out.release()) != 0) return cannotWrite + std::strerror(errno);
  if (::rename(temporary.path.c_str(), targetPath.c_str()) != 0)
    return cannotWrite + std::strerror(errno);
  temporary.kept = true;
  // Make the rename itself durable; the copy is complete either way.
  std::filesystem::path folder = targetPath.parent_path();
  if (folder.empty()) folder = ".";
  Descriptor directory;
  directory.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory.fd >= 0) ::fsync(directory.fd);
  return std::string(COPIED);
}

}  // namespace

void runCommandLine(Console& console, std::string_view line) {
  std::vector<std::string> command = words(line);
  std::string outcome;
  if (command.empty()) return;
  if (upperCase(command[0]) != "COPY") {
    outcome = "Bad command or file name";
  } else if (command.size() != 3) {
    outcome = "Invalid number of parameters";
  } else {
    outcome = copyFile(command[1], command[2]);
  }
  console.printText(outcome, true);
  // The outcome is shown at once, as a child process would print it; one
  // that says the command did not do its work stays long enough to be read.
  if (outcome == COPIED) {
    console.present();
  } else {
    console.pause(FAILURE_PAUSE);
  }
}

}  // namespace blv
