// StockRecord encoding and MarketFile.
//
// A record is encoded byte by byte at the offsets listed in market_file.h, so
// MARKET.DAT holds the same bytes on any host; singles go through their bit
// patterns (std::bit_cast), least significant byte first. Text fields keep
// every byte as stored, zero bytes included, and are never trimmed.
//
// MarketFile holds one descriptor, open for reading and writing, or -1. Reads
// and writes are whole records at (n - 1) * 232, computed in 64 bits. A record
// write either stores all 232 bytes or leaves the file at its former length:
// no partial record is left behind by a failed write.
//
// The lock is flock(2) on the open descriptor. It belongs to the open file
// description, not to the process: the backup copy opening and closing
// MARKET.DAT for reading in the same program does not drop it (a POSIX
// record lock would go with the first close of any descriptor of the file),
// it covers the whole file with no byte ranges to agree on, and scripts can
// take the same lock with flock(1). A program that locked the file just as
// another renamed a new week over it holds a lock on a file that is gone
// from the folder; open() therefore checks, once locked, that its file is
// still the one of the name, and opens again when it is not.
//
// A program started by the holder of the lock (belvaro running BLVANALY on
// a week) gets the holder's locked descriptor across the exec, its number in
// LOCK_FD_VARIABLE. The inherited descriptor shares the holder's open file
// description, so the lock is this program's as well; its own fresh open is
// a second description of the same file and finds the lock taken. open()
// then keeps the fresh descriptor as the data file's, unlocked, and accepts
// the lock only when the inherited descriptor is open on the very same file
// (device and inode) and flock on it succeeds, which it does only for the
// description holding the lock (or for a lock just given up, which it then
// takes). The fresh descriptor is used rather than the inherited one because
// its opening flags are this program's own; the inherited one is never
// closed here, so the lock lasts as long as either program holds it. Any
// other value of the variable leaves the lock as busy as it is.
//
// During a replacement, replacementFd_ is a second descriptor on the
// temporary file, locked as well, so that once renamed into place it is the
// locked file; replacementLength_ is the number of bytes of it written so
// far, front to back: everything below it is final content. The last of
// them are collected in pending_ and written in blocks of IO_BLOCK bytes,
// and the records of the file being replaced are read IO_BLOCK bytes at a
// time: two system calls per 282 records instead of two per record.
#include "common/market_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "common/numeric.h"
#include "common/runtime_error.h"

namespace blv {

static_assert(sizeof(off_t) >= 8, "record offsets need 64-bit file positions");
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "prices are IEEE 754 singles");

namespace {

constexpr int NAME_OFFSET = 0;
constexpr int PURCHASE_PRICE_OFFSET = 20;
constexpr int LINE_OF_BUSINESS_OFFSET = 24;
constexpr int EARNINGS_OFFSET = 64;
constexpr int PRICES_OFFSET = 68;

constexpr int BAD_RECORD_NUMBER = 63;
constexpr int DISK_FULL = 61;
constexpr int WRITE_PROTECTED = 68;
constexpr int BAD_FILE_NUMBER = 52;

// Times open() tries again when its file was replaced while it locked it.
constexpr int REOPEN_ATTEMPTS = 10;
constexpr std::size_t IO_BLOCK = 64 * 1024;
constexpr off_t WRITE_BACK_STEP = 1024 * 1024;
constexpr int SYMLINK_LIMIT = 40;
constexpr std::string_view REPLACEMENT_MARK = ".new-";
constexpr std::string_view TEMPLATE_SUFFIX = "XXXXXX";

using RecordBytes = std::array<std::uint8_t, RECORD_LENGTH>;

// One store where the machine is little-endian too.
void putSingle(RecordBytes& bytes, int offset, float value) {
  auto bits = std::bit_cast<std::uint32_t>(value);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes.data() + offset, &bits, sizeof bits);
  } else {
    for (int i = 0; i < 4; ++i)
      bytes[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

// The file's singles are little-endian: one load where the machine is too.
float getSingle(const RecordBytes& bytes, int offset) {
  std::uint32_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, bytes.data() + offset, sizeof bits);
  } else {
    for (int i = 0; i < 4; ++i)
      bits |= static_cast<std::uint32_t>(bytes[static_cast<std::size_t>(offset + i)]) << (8 * i);
  }
  return std::bit_cast<float>(bits);
}

// The field as fitText gives it, straight into the record's bytes.
void putText(RecordBytes& bytes, int offset, std::string_view text, int width) {
  const auto size = static_cast<std::size_t>(width);
  const std::size_t kept = std::min(text.size(), size);
  std::memcpy(bytes.data() + offset, text.data(), kept);
  std::memset(bytes.data() + offset + kept, ' ', size - kept);
}

// Byte position of record n; n has been checked to be at least 1.
off_t recordOffset(std::int16_t n) {
  return (static_cast<off_t>(n) - 1) * static_cast<off_t>(RECORD_LENGTH);
}

void checkRecordNumber(std::int16_t n) {
  if (n < 1) raiseRuntimeError(BAD_RECORD_NUMBER);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

[[noreturn]] void raiseWriteFailure(int systemError) {
  if (systemError == 0 || systemError == ENOSPC || systemError == EFBIG || systemError == EDQUOT)
    raiseRuntimeError(DISK_FULL);
  raiseRuntimeError(errorNumberForFileFailure(systemError));
}

// Writes all of size bytes at offset; false with errno set (0 for a write
// that took nothing) when the disk does not take them, done telling how many
// it took.
bool writeAllAt(int fd, const std::uint8_t* bytes, std::size_t size, off_t offset,
                std::size_t& done) {
  done = 0;
  while (done < size) {
    ssize_t put = ::pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = 0;
    return false;
  }
  return true;
}

// Opens path for reading and writing, creating it when missing, only when it
// is a regular file. O_NONBLOCK keeps the open of a FIFO or a device from
// waiting; O_NOCTTY keeps a terminal from becoming the program's own.
int openRegularFile(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EISDIR) raiseRuntimeError(NOT_A_DATA_FILE_ERROR);
    raiseRuntimeError(errorNumberForFileFailure(errno));
  }
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    int error = errno;
    ::close(fd);
    raiseSystemError(error);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    raiseRuntimeError(NOT_A_DATA_FILE_ERROR);
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int error = errno;
    ::close(fd);
    raiseSystemError(error);
  }
  return fd;
}

// Removes the temporary files a killed replacement left beside target. Only
// the holder of the lock calls this, and no one else builds a replacement
// then, so every such file is stale.
void removeStaleReplacements(const std::filesystem::path& target) {
  const std::string prefix = replacementPrefix(target.filename().string());
  const std::filesystem::path folder = folderOf(target);
  DIR* directory = ::opendir(folder.c_str());
  if (directory == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(directory)) {
    std::string_view name(entry->d_name);
    if (name.size() == prefix.size() + TEMPLATE_SUFFIX.size() && name.starts_with(prefix))
      stale.emplace_back(name);
  }
  ::closedir(directory);
  for (const std::string& name : stale) ::unlink((folder / name).c_str());
}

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

// Whether fd, a fresh open that found the lock taken, is covered by the lock
// an inherited descriptor holds on the same file.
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

}  // namespace

std::string fitText(std::string_view text, int width) {
  auto size = static_cast<std::size_t>(width);
  std::string field(text.substr(0, size));
  field.resize(size, ' ');
  return field;
}

std::array<std::uint8_t, RECORD_LENGTH> encodeRecord(const StockRecord& record) {
  RecordBytes bytes{};
  putText(bytes, NAME_OFFSET, record.name, NAME_WIDTH);
  putSingle(bytes, PURCHASE_PRICE_OFFSET, record.purchasePrice);
  putText(bytes, LINE_OF_BUSINESS_OFFSET, record.lineOfBusiness, LINE_OF_BUSINESS_WIDTH);
  putSingle(bytes, EARNINGS_OFFSET, record.earnings);
  // The slots lie in order in memory as in the record: one copy where the
  // machine is little-endian too.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes.data() + PRICES_OFFSET, record.prices.data(), 4 * PRICE_SLOTS);
  } else {
    for (int slot = 1; slot <= PRICE_SLOTS; ++slot)
      putSingle(bytes, PRICES_OFFSET + 4 * (slot - 1), record.prices[slot]);
  }
  return bytes;
}

namespace {

// Decodes into an existing record, reusing its texts' storage: the weekly
// run reads every record into the same one.
void decodeInto(const RecordBytes& bytes, StockRecord& record) {
  auto text = [&](std::string& field, int offset, int width) {
    field.assign(reinterpret_cast<const char*>(bytes.data()) + offset,
                 static_cast<std::size_t>(width));
  };
  text(record.name, NAME_OFFSET, NAME_WIDTH);
  record.purchasePrice = getSingle(bytes, PURCHASE_PRICE_OFFSET);
  text(record.lineOfBusiness, LINE_OF_BUSINESS_OFFSET, LINE_OF_BUSINESS_WIDTH);
  record.earnings = getSingle(bytes, EARNINGS_OFFSET);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(record.prices.data(), bytes.data() + PRICES_OFFSET, 4 * PRICE_SLOTS);
  } else {
    for (int slot = 1; slot <= PRICE_SLOTS; ++slot)
      record.prices[slot] = getSingle(bytes, PRICES_OFFSET + 4 * (slot - 1));
  }
}

}  // namespace

StockRecord decodeRecord(const std::array<std::uint8_t, RECORD_LENGTH>& bytes) {
  StockRecord record;
  decodeInto(bytes, record);
  return record;
}

std::int16_t recordCountForLength(std::int64_t length) {
  return toInteger16(static_cast<double>(length) / RECORD_LENGTH);
}

std::string replacementPrefix(std::string_view name) {
  std::string prefix = ".";
  prefix += name;
  prefix += REPLACEMENT_MARK;
  return prefix;
}

std::filesystem::path finalTarget(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hop = 0; hop < SYMLINK_LIMIT; ++hop) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    std::vector<char> link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1);
    ssize_t size = ::readlink(current.c_str(), link.data(), link.size());
    if (size < 0 || static_cast<std::size_t>(size) >= link.size()) return current;
    std::filesystem::path next(std::string(link.data(), static_cast<std::size_t>(size)));
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

int errorNumberForFileFailure(int systemError) {
  // A file or folder that may not be written is write protection the user
  // can remove, whether found at the open or at a write; everything else is
  // reported as the system error it is.
  if (systemError == EACCES || systemError == EPERM || systemError == EROFS) return WRITE_PROTECTED;
  return errorNumberForSystemError(systemError);
}

MarketFile::MarketFile(std::filesystem::path path) : path_(std::move(path)) {}

MarketFile::~MarketFile() {
  abandonReplacement();
  if (fd_ >= 0) {
    if (unsynced_) ::fsync(fd_);
    ::close(fd_);
  }
}

void MarketFile::open() {
  close();
  for (int attempt = 1;; ++attempt) {
    int fd = openRegularFile(path_);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      int error = errno;
      if (error == EWOULDBLOCK && lockedByInheritedDescriptor(fd)) break;
      ::close(fd);
      if (error == EWOULDBLOCK) raiseRuntimeError(FILE_IN_USE_ERROR);
      raiseSystemError(error);
    }
    struct stat opened;
    struct stat named;
    if (::fstat(fd, &opened) != 0) {
      int error = errno;
      ::close(fd);
      raiseSystemError(error);
    }
    if (::stat(path_.c_str(), &named) != 0 || !sameFile(opened, named)) {
      // Replaced by the program that held the lock before: open the new one.
      ::close(fd);
      if (attempt == REOPEN_ATTEMPTS) raiseRuntimeError(FILE_IN_USE_ERROR);
      continue;
    }
    if (roundHalfEven(static_cast<double>(opened.st_size) / RECORD_LENGTH) >
        static_cast<double>(HIGHEST_RECORD)) {
      ::close(fd);
      raiseRuntimeError(TOO_MANY_RECORDS_ERROR);
    }
    fd_ = fd;
    removeStaleReplacements(finalTarget(path_));
    return;
  }
}

std::int64_t MarketFile::length() const {
  if (fd_ < 0) raiseRuntimeError(BAD_FILE_NUMBER);
  struct stat status;
  if (::fstat(fd_, &status) != 0) raiseSystemError(errno);
  return static_cast<std::int64_t>(status.st_size);
}

std::int16_t MarketFile::recordCount() const {
  return recordCountForLength(length());
}

void MarketFile::readFully(std::uint8_t* into, std::size_t size, off_t offset) const {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::pread(fd_, into + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      raiseSystemError(errno);
    }
    if (got == 0) break;  // end of file: the rest stays zero bytes
    done += static_cast<std::size_t>(got);
  }
}

void MarketFile::readRecord(std::int16_t n, StockRecord& record, PriceSlots& work) const {
  checkRecordNumber(n);
  if (fd_ < 0) raiseRuntimeError(BAD_FILE_NUMBER);
  RecordBytes bytes{};  // what the file does not hold reads as zero bytes
  readRecordBytes(bytes.data(), bytes.size(), recordOffset(n));
  decodeInto(bytes, record);
  work = record.prices;
}

void MarketFile::readRecordBytes(std::uint8_t* into, std::size_t size, off_t offset) const {
  if (!replacing()) {
    readFully(into, size, offset);
    return;
  }
  const off_t end = offset + static_cast<off_t>(size);
  if (offset < readAheadAt_ || end > readAheadAt_ + readAheadAsked_) {
    readAhead_.resize(std::max(IO_BLOCK, size));
    std::size_t got = 0;
    while (got < readAhead_.size()) {
      ssize_t n = ::pread(fd_, readAhead_.data() + got, readAhead_.size() - got,
                          offset + static_cast<off_t>(got));
      if (n < 0) {
        if (errno == EINTR) continue;
        raiseSystemError(errno);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    std::fill(readAhead_.begin() + static_cast<std::ptrdiff_t>(got), readAhead_.end(),
              std::uint8_t{0});
    readAheadAt_ = offset;
    readAheadAsked_ = static_cast<off_t>(readAhead_.size());
  }
  std::copy_n(readAhead_.begin() + (offset - readAheadAt_), size, into);
}

void MarketFile::writeRecord(std::int16_t n, StockRecord& record, const PriceSlots& work) {
  checkRecordNumber(n);
  if (fd_ < 0) raiseRuntimeError(BAD_FILE_NUMBER);
  record.prices = work;
  RecordBytes bytes = encodeRecord(record);
  writeBytes(bytes.data(), bytes.size(), recordOffset(n));
}

void MarketFile::writeBytes(const std::uint8_t* bytes, std::size_t size, std::int64_t offset) {
  if (fd_ < 0) raiseRuntimeError(BAD_FILE_NUMBER);
  if (replacing()) {
    writeToReplacement(bytes, size, static_cast<off_t>(offset));
  } else {
    writeInPlace(bytes, size, static_cast<off_t>(offset));
  }
}

void MarketFile::writeInPlace(const std::uint8_t* bytes, std::size_t size, off_t offset) {
  unsynced_ = true;
  std::int64_t formerLength = length();
  // The bytes there now, so that a write the disk cannot complete can be
  // undone where it overwrote them.
  std::vector<std::uint8_t> former;
  if (offset < formerLength) {
    former.resize(static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(size), formerLength - static_cast<std::int64_t>(offset))));
    readFully(former.data(), former.size(), offset);
  }
  std::size_t done = 0;
  if (!writeAllAt(fd_, bytes, size, offset, done)) {
    int systemError = errno;
    // The disk took fewer bytes than asked: put back the old bytes that were
    // overwritten (that part is already on the disk, so it can be written
    // again) and take back whatever this write added, so the file holds its
    // records as before.
    std::size_t restored = 0;
    writeAllAt(fd_, former.data(), std::min(done, former.size()), offset, restored);
    if (offset + static_cast<off_t>(done) > formerLength) {
      while (::ftruncate(fd_, static_cast<off_t>(formerLength)) != 0 && errno == EINTR) {
      }
    }
    raiseWriteFailure(systemError);
  }
  checkStillNamed();
}

void MarketFile::writeToReplacement(const std::uint8_t* bytes, std::size_t size, off_t offset) {
  if (offset > replacementLength_) carryOver(offset);
  const off_t pendingAt = replacementLength_ - static_cast<off_t>(pending_.size());
  if (offset < pendingAt) {
    // Back over bytes already written out: write these in place there.
    flushReplacement();
    std::size_t done = 0;
    if (!writeAllAt(replacementFd_, bytes, size, offset, done)) raiseWriteFailure(errno);
    replacementLength_ = std::max(replacementLength_, offset + static_cast<off_t>(size));
    return;
  }
  const auto at = static_cast<std::size_t>(offset - pendingAt);
  if (pending_.size() < at + size) pending_.resize(at + size);
  std::copy_n(bytes, size, pending_.begin() + static_cast<std::ptrdiff_t>(at));
  replacementLength_ = pendingAt + static_cast<off_t>(pending_.size());
  if (!collectWrites_ || pending_.size() >= IO_BLOCK) flushReplacement();
}

void MarketFile::collectWrites(bool collect) {
  collectWrites_ = collect;
  if (collect) pending_.reserve(IO_BLOCK + RECORD_LENGTH);
  if (!collect) flushReplacement();
}

void MarketFile::flushReplacement() {
  if (pending_.empty()) return;
  const off_t pendingAt = replacementLength_ - static_cast<off_t>(pending_.size());
  std::size_t done = 0;
  if (!writeAllAt(replacementFd_, pending_.data(), pending_.size(), pendingAt, done))
    raiseWriteFailure(errno);
  pending_.clear();
  // Starts the write-back of each further megabyte now, while the run
  // goes on, so the fsync of the commit has little left to wait for.
  const off_t written = replacementLength_;
  if (written - writtenBack_ >= WRITE_BACK_STEP) {
    ::sync_file_range(replacementFd_, writtenBack_, written - writtenBack_, SYNC_FILE_RANGE_WRITE);
    writtenBack_ = written;
  }
}

void MarketFile::carryOver(off_t upTo) {
  const off_t formerLength = static_cast<off_t>(length());
  const off_t end = std::min(upTo, formerLength);
  while (replacementLength_ < end) {
    // Straight from the file being replaced into the collected bytes, never
    // more than a block of them.
    if (pending_.size() >= IO_BLOCK) flushReplacement();
    const std::size_t chunk = static_cast<std::size_t>(
        std::min<off_t>(static_cast<off_t>(IO_BLOCK - pending_.size()), end - replacementLength_));
    const std::size_t before = pending_.size();
    pending_.resize(before + chunk);
    readFully(pending_.data() + before, chunk, replacementLength_);
    replacementLength_ += static_cast<off_t>(chunk);
  }
  // Beyond the former end there is nothing to carry: the gap reads as zero
  // bytes, as it would in place.
  if (upTo > replacementLength_) {
    // A gap beyond the former end: the next write leaves a hole there, which
    // reads as zero bytes as it would in place.
    flushReplacement();
    replacementLength_ = upTo;
  }
}

void MarketFile::checkStillNamed() const {
  struct stat opened;
  struct stat named;
  if (::fstat(fd_, &opened) != 0) raiseSystemError(errno);
  if (::stat(path_.c_str(), &named) != 0 || !sameFile(opened, named))
    raiseRuntimeError(FILE_REPLACED_ERROR);
}

void MarketFile::beginReplacement() {
  if (fd_ < 0) raiseRuntimeError(BAD_FILE_NUMBER);
  abandonReplacement();
  const std::filesystem::path target = finalTarget(path_);
  std::string name =
      (folderOf(target) / (replacementPrefix(target.filename().string()) + TEMPLATE_SUFFIX.data()))
          .string();
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) raiseRuntimeError(errorNumberForFileFailure(errno));
  replacementFd_ = fd;
  replacementPath_ = name;
  targetPath_ = target;
  replacementLength_ = 0;
  struct stat status;
  if (::fstat(fd_, &status) != 0 || ::fchmod(fd, status.st_mode & 07777) != 0 ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    abandonReplacement();
    raiseSystemError(error);
  }
  // The new file keeps the owner of the old one where the user may give it
  // away (root); otherwise it is the user's own, as any file they write.
  struct stat created;
  if (::fstat(fd, &created) == 0 &&
      (created.st_uid != status.st_uid || created.st_gid != status.st_gid)) {
    if (::fchown(fd, status.st_uid, status.st_gid) == 0) ::fchmod(fd, status.st_mode & 07777);
  }
}

void MarketFile::commitReplacement() {
  if (!replacing()) return;
  carryOver(static_cast<off_t>(length()));
  flushReplacement();
  if (::fsync(replacementFd_) != 0) raiseWriteFailure(errno);
  // The file was removed or replaced under this program: putting the new
  // week in its place would throw away whatever is there now.
  checkStillNamed();
  if (::rename(replacementPath_.c_str(), targetPath_.c_str()) != 0)
    raiseRuntimeError(errorNumberForFileFailure(errno));
  ::close(fd_);
  fd_ = replacementFd_;
  unsynced_ = false;
  replacementFd_ = -1;
  replacementPath_.clear();
  readAhead_ = {};
  readAheadAsked_ = 0;
  // Makes the rename itself durable.
  int folder = ::open(folderOf(targetPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) raiseSystemError(errno);
  int systemError = ::fsync(folder) != 0 && errno != EINVAL && errno != EROFS ? errno : 0;
  ::close(folder);
  if (systemError != 0) raiseSystemError(systemError);
}

void MarketFile::abandonReplacement() noexcept {
  if (replacementFd_ < 0) return;
  ::close(replacementFd_);
  replacementFd_ = -1;
  ::unlink(replacementPath_.c_str());
  replacementPath_.clear();
  replacementLength_ = 0;
  writtenBack_ = 0;
  collectWrites_ = false;
  pending_ = {};
  readAhead_ = {};
  readAheadAsked_ = 0;
}

void MarketFile::close() {
  abandonReplacement();
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  // The descriptor is given up whatever happens, so that a retried close
  // does not report a stale failure or close a reused number.
  int systemError = 0;
  // Only writes in place need it: a file only read, or one that a committed
  // replacement put in place (made durable before its rename), has nothing
  // to wait for, and an fsync costs a journal commit even then.
  if (unsynced_ && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) systemError = errno;
  unsynced_ = false;
  if (::close(fd) != 0 && systemError == 0 && errno != EINTR) systemError = errno;
  if (systemError != 0) raiseSystemError(systemError);
}

}  // namespace blv
