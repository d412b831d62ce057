// The one writer of the data folder. A FileReplacement is either idle (no
// descriptor, no temporary file), writing (fd_ open on temporary_, which is
// held in core/temporary_files for the ends that do not unwind), or committed
// (temporary_ renamed over target_, and fd_ open on it only when the caller
// asked to keep it). The temporary file is created with O_EXCL under a name
// of its own random letters, so that a new file gets the umask's mode as any
// file the user creates, and no two writers ever share one.
#include "data/file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "core/temporary_files.h"
#include "data/file_system.h"
#include "data/journal.h"

namespace blv {

namespace fs = std::filesystem;

namespace {

constexpr int SYMLINK_LIMIT = 40;
constexpr std::string_view TEMPORARY_MARK = ".new-";
constexpr std::size_t RANDOM_LETTERS = 6;
constexpr std::string_view LETTERS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The longest name a folder entry may have on the file systems in use.
constexpr std::size_t NAME_LIMIT = 255;
constexpr int CREATE_ATTEMPTS = 100;
constexpr std::size_t COPY_BUFFER = 64 * 1024;

// Six letters or digits, different at every call.
std::string randomLetters() {
  unsigned char bytes[RANDOM_LETTERS];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): the clock and the process are enough,
    // since O_EXCL decides in the end.
    static unsigned serial = 0;
    auto value = static_cast<unsigned long long>(
                     std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 (static_cast<unsigned long long>(::getpid()) << 32) ^ ++serial;
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(value);
      value = value * 6364136223846793005ULL + 1442695040888963407ULL;
      byte ^= static_cast<unsigned char>(value >> 56);
    }
  }
  std::string letters;
  for (unsigned char byte : bytes) letters += LETTERS[byte % LETTERS.size()];
  return letters;
}

// Whether rest is exactly what randomLetters() gives.
bool isRandomLetters(std::string_view rest) {
  return rest.size() == RANDOM_LETTERS && rest.find_first_not_of(LETTERS) == std::string_view::npos;
}

bool isDigits(std::string_view rest) {
  return !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
}

void closeDescriptor(int fd) {
  // Linux gives the descriptor up even when close reports EINTR.
  ::close(fd);
}

int openForWriting(const fs::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::string writeFailureText(WriteFailure failure) {
  switch (failure) {
    case 0:
      return "done";
    case NOTHING_WRITTEN:
      return std::strerror(ENOSPC);
    case NOT_A_REGULAR_FILE:
      return "not a file";
    case GROUP_NOT_KEPT:
      return "its group cannot be kept by this user, and its members would lose their rights";
    case SAME_FILE:
      return "the file cannot be copied onto itself";
    case ALREADY_EXISTS:
      return std::strerror(EEXIST);
    default:
      return std::strerror(failure);
  }
}

fs::path finalTarget(const fs::path& path) {
  fs::path current = path;
  for (int hop = 0; hop < SYMLINK_LIMIT; ++hop) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    std::vector<char> link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
    ssize_t size = ::readlink(current.c_str(), link.data(), link.size());
    if (size < 0 || static_cast<std::size_t>(size) >= link.size()) return current;
    fs::path next(std::string(link.data(), static_cast<std::size_t>(size)));
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

int syncFolder(const fs::path& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int failure = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != EROFS) failure = errno;
    break;
  }
  closeDescriptor(fd);
  return failure;
}

std::string temporaryPrefix(std::string_view name) {
  // A long name is cut so that the temporary file's name still fits.
  const std::size_t room = NAME_LIMIT - 1 - TEMPORARY_MARK.size() - RANDOM_LETTERS;
  std::string prefix = ".";
  prefix += name.substr(0, room);
  prefix += TEMPORARY_MARK;
  return prefix;
}

fs::path linkUnderTemporaryName(const fs::path& existing, const fs::path& folder,
                                std::string_view name) {
  const std::string prefix = temporaryPrefix(name);
  for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
    fs::path temporary = folder / (prefix + randomLetters());
    int result;
    do {
      result = ::link(existing.c_str(), temporary.c_str());
    } while (result != 0 && errno == EINTR);
    if (result == 0) return temporary;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

void removeStaleTemporaryFiles(const fs::path& dataFile) {
  // What a name left in a folder is stale by: a prefix and what follows it.
  struct Pattern {
    std::string prefix;
    bool (*rest)(std::string_view);
  };
  std::map<fs::path, std::vector<Pattern>> byFolder;
  const fs::path folder = folderOf(dataFile);
  // The journal's files live beside the data file's final target.
  const fs::path dataFolder = folderOf(finalTarget(dataFile));
  for (const fs::path& name : {dataFile.filename(), fs::path(BACKUP_NAME), fs::path(REPORT_NAME),
                               fs::path(PREVIOUS_NAME)}) {
    const std::string prefix = temporaryPrefix(name.string());
    byFolder[folder].push_back({prefix, isRandomLetters});
    if (dataFolder != folder) byFolder[dataFolder].push_back({prefix, isRandomLetters});
    const fs::path named = folder / name;
    const fs::path target = finalTarget(named);
    if (target != named)
      byFolder[folderOf(target)].push_back(
          {temporaryPrefix(target.filename().string()), isRandomLetters});
  }
  // The backup's temporary files as earlier versions named them, with the
  // number of the process that made them.
  const fs::path backupTarget = finalTarget(folder / BACKUP_NAME);
  byFolder[folderOf(backupTarget)].push_back(
      {backupTarget.filename().string() + ".tmp-", isDigits});
  byFolder[folder].push_back({std::string(BACKUP_NAME) + ".tmp-", isDigits});
  byFolder[folder].push_back({"." + std::string(BACKUP_NAME) + ".", isDigits});

  for (const auto& [where, patterns] : byFolder) {
    DIR* directory = ::opendir(where.c_str());
    if (directory == nullptr) continue;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(directory)) {
      std::string_view name(entry->d_name);
      for (const Pattern& pattern : patterns)
        if (name.starts_with(pattern.prefix) && pattern.rest(name.substr(pattern.prefix.size()))) {
          stale.emplace_back(name);
          break;
        }
    }
    ::closedir(directory);
    for (const std::string& name : stale) ::unlink((where / name).c_str());
  }
}

// ---- FileReplacement --------------------------------------------------------

FileReplacement::~FileReplacement() {
  abandon();
  if (fd_ >= 0) closeDescriptor(fd_);
}

WriteFailure FileReplacement::begin(const fs::path& path, Through through, bool onlyNew) {
  abandon();
  if (fd_ >= 0) closeDescriptor(fd_);  // one committed and kept open, never released
  fd_ = -1;
  committed_ = false;
  failed_ = 0;
  ownerKept_ = groupKept_ = true;
  onlyNew_ = onlyNew;
  target_ = through == Through::FOLLOW ? finalTarget(path) : path;

  struct stat replaced;
  bool replacing = ::lstat(target_.c_str(), &replaced) == 0;
  if (replacing && onlyNew) return ALREADY_EXISTS;
  if (replacing && S_ISDIR(replaced.st_mode)) return NOT_A_REGULAR_FILE;
  if (replacing && !S_ISREG(replaced.st_mode)) {
    // Only a name the program picks gets here with a link, a FIFO or a
    // device: the entry is replaced, and nothing of it is kept.
    if (through == Through::FOLLOW) return NOT_A_REGULAR_FILE;
    replacing = false;
  }

  const fs::path folder = folderOf(target_);
  const std::string prefix = temporaryPrefix(target_.filename().string());
  for (int attempt = 0; attempt < CREATE_ATTEMPTS && fd_ < 0; ++attempt) {
    const fs::path name = folder / (prefix + randomLetters());
    int fd;
    do {
      fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errno;
    fd_ = fd;
    temporary_ = name;
  }
  if (fd_ < 0) return EEXIST;
  held_ = holdTemporaryFile(temporary_.c_str());
  if (replacing) {
    if (const WriteFailure failure = keepOwnership(replaced); failure != 0) {
      abandon();
      return failure;
    }
  }
  return 0;
}

WriteFailure FileReplacement::keepOwnership(const struct stat& replaced) {
  struct stat created;
  if (::fstat(fd_, &created) != 0) return errno;
  ownerKept_ = created.st_uid == replaced.st_uid;
  groupKept_ = created.st_gid == replaced.st_gid;
  if (!ownerKept_ || !groupKept_) {
    // Root may keep both; a member of the group may give the file to it.
    if (::fchown(fd_, replaced.st_uid, replaced.st_gid) == 0) {
      ownerKept_ = groupKept_ = true;
    } else if (!groupKept_ && ::fchown(fd_, static_cast<uid_t>(-1), replaced.st_gid) == 0) {
      groupKept_ = true;
    }
  }
  // After the owner, since a change of owner clears the set-id bits.
  if (::fchmod(fd_, replaced.st_mode & 07777) != 0) return errno;
  const mode_t groupRights = (replaced.st_mode >> 3) & 07;
  const mode_t otherRights = replaced.st_mode & 07;
  if (!groupKept_ && (groupRights & ~otherRights) != 0) return GROUP_NOT_KEPT;
  return 0;
}

WriteFailure FileReplacement::write(const void* bytes, std::size_t size) {
  if (fd_ < 0 || committed_) return EBADF;
  if (failed_ != 0) return failed_;
  return failed_ = writeAll(fd_, bytes, size);
}

WriteFailure FileReplacement::commit(bool keepOpen,
                                     const std::function<WriteFailure()>& beforeRename) {
  if (committed_ || temporary_.empty()) return EBADF;
  // A write or sync that failed may have lost bytes that a second sync
  // would report as durable.
  if (failed_ != 0) return failed_;
  if (fd_ >= 0) {
    while (::fsync(fd_) != 0)
      if (errno != EINTR) return failed_ = errno;
    if (!keepOpen) {
      const int fd = fd_;
      fd_ = -1;
      if (::close(fd) != 0 && errno != EINTR) return errno;
    }
  } else if (keepOpen) {
    return EBADF;  // closed by an earlier commit that failed at the rename
  }
  if (beforeRename)
    if (const WriteFailure failure = beforeRename(); failure != 0) return failure;
  int renamed = onlyNew_ ? ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(),
                                       RENAME_NOREPLACE)
                         : ::rename(temporary_.c_str(), target_.c_str());
  if (renamed != 0 && onlyNew_ && errno == EINVAL) {
    // A file system without the exclusive rename: a link fails the same way.
    renamed = ::link(temporary_.c_str(), target_.c_str());
    if (renamed == 0) ::unlink(temporary_.c_str());
  }
  if (renamed != 0) return onlyNew_ && errno == EEXIST ? ALREADY_EXISTS : errno;
  committed_ = true;
  releaseTemporaryFile(held_);
  held_ = -1;
  temporary_.clear();
  return syncFolder(folderOf(target_));
}

int FileReplacement::release() {
  if (!committed_) return -1;
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileReplacement::abandon() noexcept {
  if (committed_) return;
  if (fd_ >= 0) closeDescriptor(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  releaseTemporaryFile(held_);
  held_ = -1;
}

// ---- Whole files and copies ---------------------------------------------------

WholeFileWriter::~WholeFileWriter() {
  if (stream_ >= 0) ::close(stream_);
}

WriteFailure WholeFileWriter::begin(const fs::path& path, Through through, bool onlyNew) {
  if (through == Through::FOLLOW && !onlyNew) {
    struct stat status;
    const fs::path target = finalTarget(path);
    if (::stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !S_ISDIR(status.st_mode)) {
      stream_ = openForWriting(target);
      return stream_ < 0 ? errno : 0;
    }
  }
  return replacement_.begin(path, through, onlyNew);
}

WriteFailure WholeFileWriter::write(const void* bytes, std::size_t size) {
  if (stream_ >= 0) return writeAll(stream_, bytes, size);
  return replacement_.write(bytes, size);
}

WriteFailure WholeFileWriter::finish() {
  if (stream_ >= 0) {
    const int fd = std::exchange(stream_, -1);
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
  }
  const WriteFailure failure = replacement_.commit();
  // In place is done: a folder that could not be synced does not undo it.
  return replacement_.committed() ? 0 : failure;
}

WriteFailure writeWholeFile(const fs::path& path, std::string_view bytes, Through through,
                            bool onlyNew) {
  WholeFileWriter writer;
  WriteFailure failure = writer.begin(path, through, onlyNew);
  if (failure == 0) failure = writer.write(bytes.data(), bytes.size());
  if (failure == 0) return writer.finish();
  return failure;
}

CopyOutcome copyFile(const fs::path& source, const fs::path& target) {
  int in;
  do {
    in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (in < 0 && errno == EINTR);
  if (in < 0) {
    if (errno == ENOENT) return {CopyOutcome::SOURCE_MISSING, ENOENT};
    return {CopyOutcome::SOURCE_UNREADABLE, errno};
  }
  struct Closer {
    int fd;
    ~Closer() { closeDescriptor(fd); }
  } closer{in};
  struct stat from;
  if (::fstat(in, &from) != 0) return {CopyOutcome::SOURCE_UNREADABLE, errno};
  if (!S_ISREG(from.st_mode)) return {CopyOutcome::SOURCE_UNREADABLE, NOT_A_REGULAR_FILE};
  const int flags = ::fcntl(in, F_GETFL);
  if (flags >= 0) ::fcntl(in, F_SETFL, flags & ~O_NONBLOCK);

  const fs::path finalPath = finalTarget(target);
  struct stat to;
  if (::stat(finalPath.c_str(), &to) == 0) {
    if (sameFile(to, from)) return {CopyOutcome::TARGET_UNWRITABLE, SAME_FILE};
    if (!S_ISREG(to.st_mode)) return {CopyOutcome::TARGET_UNWRITABLE, NOT_A_REGULAR_FILE};
    // Renaming over a read-only backup would succeed; a backup kept
    // read-only is meant to stay. The permission bits decide even for root.
    if ((to.st_mode & 0222) == 0 || ::access(finalPath.c_str(), W_OK) != 0)
      return {CopyOutcome::TARGET_UNWRITABLE, EACCES};
  }

  FileReplacement replacement;
  if (WriteFailure failure = replacement.begin(target); failure != 0)
    return {CopyOutcome::TARGET_UNWRITABLE, failure};
  std::vector<std::uint8_t> buffer(COPY_BUFFER);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return {CopyOutcome::SOURCE_UNREADABLE, errno};
    }
    if (got == 0) break;
    if (WriteFailure failure = replacement.write(buffer.data(), static_cast<std::size_t>(got));
        failure != 0)
      return {CopyOutcome::TARGET_UNWRITABLE, failure};
  }
  const WriteFailure failure = replacement.commit();
  // The copy is complete once renamed; a folder that could not be synced
  // does not undo it.
  if (!replacement.committed()) return {CopyOutcome::TARGET_UNWRITABLE, failure};
  return {};
}

int createNumberedFile(const std::filesystem::path& wanted, std::filesystem::path& path) {
  for (int n = 1;; ++n) {
    path = wanted;
    if (n > 1)
      path.replace_filename(wanted.stem().string() + "-" + std::to_string(n) +
                            wanted.extension().string());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
}

WriteFailure replaceLink(const std::filesystem::path& link, const std::filesystem::path& target) {
  const fs::path fresh = folderOf(link) / (temporaryPrefix(link.filename().string()) + "link");
  ::unlink(fresh.c_str());
  if (::symlink(target.c_str(), fresh.c_str()) != 0) return errno;
  if (::rename(fresh.c_str(), link.c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    return error;
  }
  return syncFolder(folderOf(link));
}

}  // namespace blv
