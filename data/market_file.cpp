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
// time: two system calls per 282 records instead of two per record. The
// blocks are written on the calling thread; sync_'s thread makes them
// durable as they come, so that the fsync of the commit has only the last of
// them left. replacementFailure_ keeps the first failure to write or sync
// the replacement: the kernel may have dropped bytes that a later write or
// sync would not bring back, so from then on every write to it and its
// commit fail with it, and only a new replacement is trusted.
//
// readRecords reads the whole-file commands' records IO_BLOCK bytes (282
// records) at a time through readFully, so the content hash is formed from
// those reads and a later contentHash() has nothing left to read.
//
// A program that only reads takes no flock: it reads the file whole as a
// MarketSnapshot under a shared byte-range lock. A write in place therefore
// holds the exclusive byte-range lock on the bytes it writes (from the
// former end of the file, where it writes beyond it) for the write and its
// putting back, so that a snapshot has each record whole. Replacements need
// none: the new file takes the name by a rename, and a reader's open
// description stays on the file it opened.
#include "data/market_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <vector>

#include "core/file_io.h"
#include "core/huge_pages.h"
#include "core/numeric.h"
#include "core/process_start.h"
#include "core/runtime_error.h"

namespace blv {

static_assert(sizeof(off_t) >= 8, "record offsets need 64-bit file positions");

namespace {

// Times open() tries again when its file was replaced while it locked it.
constexpr int REOPEN_ATTEMPTS = 10;
constexpr std::size_t IO_BLOCK = 64 * 1024;
// The reads of a whole file's records: a system call costs about as much as
// copying a hundred kilobytes, and a block this size is still in the cache
// when it is hashed.
constexpr std::size_t READ_BLOCK = 1024 * 1024;

// Byte position of record n; n has been checked to be at least 1.
off_t recordOffset(std::int16_t n) {
  return (static_cast<off_t>(n) - 1) * static_cast<off_t>(RECORD_LENGTH);
}

void checkRecordNumber(std::int16_t n) {
  if (n < 1) raiseRuntimeError(ErrorNumber::BAD_RECORD_NUMBER);
}

[[noreturn]] void raiseWriteFailure(int systemError) {
  if (systemError == 0 || systemError == ENOSPC || systemError == EFBIG || systemError == EDQUOT)
    raiseRuntimeError(ErrorNumber::DISK_FULL);
  raiseRuntimeError(errorNumberForFileFailure(systemError));
}

// What a write reported: nothing, or the failure of a write.
void raiseOnWriterFailure(int result) {
  if (result == NOTHING_WRITTEN) raiseWriteFailure(0);
  if (result != 0) raiseWriteFailure(result);
}

}  // namespace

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
      if (error == EWOULDBLOCK) raiseRuntimeError(ErrorNumber::FILE_IN_USE);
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
      if (attempt == REOPEN_ATTEMPTS) raiseRuntimeError(ErrorNumber::FILE_IN_USE);
      continue;
    }
    if (roundHalfEven(static_cast<double>(opened.st_size) / RECORD_LENGTH) >
        static_cast<double>(HIGHEST_RECORD)) {
      ::close(fd);
      raiseRuntimeError(ErrorNumber::TOO_MANY_RECORDS);
    }
    fd_ = fd;
    readHash_.reset();
    hashedTo_ = 0;
    removeStaleTemporaryFiles(path_);
    // The kept previous file's, beside the final target.
    removeStaleTemporaryFiles(previousPathFor(path_));
    return;
  }
}

std::int64_t MarketFile::length() const {
  if (fd_ < 0) raiseRuntimeError(ErrorNumber::BAD_FILE_NUMBER);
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
  hashRead(into, done, offset);
}

void MarketFile::hashRead(const std::uint8_t* bytes, std::size_t got, off_t offset) const {
  const off_t end = offset + static_cast<off_t>(got);
  if (offset > hashedTo_ || end <= hashedTo_) return;
  readHash_.add(bytes + (hashedTo_ - offset), static_cast<std::size_t>(end - hashedTo_));
  hashedTo_ = end;
}

ContentHash MarketFile::contentHash() const {
  if (fd_ < 0) raiseRuntimeError(ErrorNumber::BAD_FILE_NUMBER);
  const off_t end = static_cast<off_t>(length());
  if (hashedTo_ > end) {
    readHash_.reset();
    hashedTo_ = 0;
  }
  std::vector<std::uint8_t> block;
  while (hashedTo_ < end) {
    block.resize(
        static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(IO_BLOCK), end - hashedTo_)));
    const off_t from = hashedTo_;
    readFully(block.data(), block.size(), from);
    // Only the holder of the lock writes the file, so it cannot shrink
    // meanwhile; should it all the same, the hash is of what it holds.
    if (hashedTo_ == from) break;
  }
  return readHash_.digest();
}

void MarketFile::readRecord(std::int16_t n, StockRecord& record, PriceSlots& work) const {
  checkRecordNumber(n);
  if (fd_ < 0) raiseRuntimeError(ErrorNumber::BAD_FILE_NUMBER);
  RecordBytes bytes{};  // what the file does not hold reads as zero bytes
  readRecordBytes(bytes.data(), bytes.size(), recordOffset(n));
  decodeRecordInto(bytes, record);
  work = record.prices;
}

void MarketFile::readRawRecord(std::int16_t n, RecordBytes& bytes) const {
  checkRecordNumber(n);
  if (fd_ < 0) raiseRuntimeError(ErrorNumber::BAD_FILE_NUMBER);
  bytes.fill(0);  // what the file does not hold reads as zero bytes
  readRecordBytes(bytes.data(), bytes.size(), recordOffset(n));
}

void MarketFile::readRecords(
    std::int16_t first, int count,
    const std::function<void(std::int16_t, const StockRecord&)>& each) const {
  checkRecordNumber(first);
  if (fd_ < 0) raiseRuntimeError(ErrorNumber::BAD_FILE_NUMBER);
  StockRecord record;
  RecordBytes bytes{};
  if (replacing()) {
    // The read-ahead of the file being replaced already reads in blocks.
    for (int n = first; n < first + count; ++n) {
      readRecordBytes(bytes.data(), bytes.size(), recordOffset(static_cast<std::int16_t>(n)));
      decodeRecordInto(bytes, record);
      each(static_cast<std::int16_t>(n), record);
    }
    return;
  }
  constexpr int BLOCK_RECORDS = static_cast<int>(IO_BLOCK / RECORD_LENGTH);
  std::vector<std::uint8_t> block;
  // Wider than a record number, so that the loop ends after record 32767.
  for (int n = first; n < first + count; n += BLOCK_RECORDS) {
    const int records = std::min(BLOCK_RECORDS, first + count - n);
    block.assign(static_cast<std::size_t>(records) * RECORD_LENGTH, 0);
    // What the file does not hold reads as zero bytes, as in readRecord.
    readFully(block.data(), block.size(), recordOffset(static_cast<std::int16_t>(n)));
    for (int i = 0; i < records; ++i) {
      std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(i) * RECORD_LENGTH, RECORD_LENGTH,
                  bytes.begin());
      decodeRecordInto(bytes, record);
      each(static_cast<std::int16_t>(n + i), record);
    }
  }
}

std::vector<std::uint8_t> MarketFile::recordBytes(std::int16_t first, int count) const {
  checkRecordNumber(first);
  if (fd_ < 0) raiseRuntimeError(ErrorNumber::BAD_FILE_NUMBER);
  const std::size_t total = static_cast<std::size_t>(std::max(count, 0)) * RECORD_LENGTH;
  std::vector<std::uint8_t> bytes = hugePageBuffer(total);
  const off_t start = recordOffset(first);
  // While replacing, the read-ahead of the file being replaced keeps its
  // own block size.
  const std::size_t block = replacing() ? IO_BLOCK : READ_BLOCK;
  for (std::size_t done = 0; done < total; done += block) {
    const std::size_t size = std::min(block, total - done);
    // Zero bytes made a block at a time, just before the read overwrites
    // them: what the file does not hold stays zero bytes.
    bytes.resize(done + size);
    readRecordBytes(bytes.data() + done, size, start + static_cast<off_t>(done));
  }
  return bytes;
}

void MarketFile::readRecordBytes(std::uint8_t* into, std::size_t size, off_t offset) const {
  if (!replacing()) {
    readFully(into, size, offset);
    return;
  }
  const off_t end = offset + static_cast<off_t>(size);
  if (offset < readAheadAt_ || end > readAheadAt_ + readAheadAsked_) {
    // A block that starts a little before the record (where the bytes hashed
    // so far end) keeps the content hash formed from the reads alone.
    const off_t from =
        hashedTo_ < offset && end - hashedTo_ <= static_cast<off_t>(IO_BLOCK) ? hashedTo_ : offset;
    readAhead_.resize(std::max(IO_BLOCK, size));
    std::size_t got = 0;
    while (got < readAhead_.size()) {
      ssize_t n = ::pread(fd_, readAhead_.data() + got, readAhead_.size() - got,
                          from + static_cast<off_t>(got));
      if (n < 0) {
        if (errno == EINTR) continue;
        raiseSystemError(errno);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    std::fill(readAhead_.begin() + static_cast<std::ptrdiff_t>(got), readAhead_.end(),
              std::uint8_t{0});
    hashRead(readAhead_.data(), got, from);
    readAheadAt_ = from;
    readAheadAsked_ = static_cast<off_t>(readAhead_.size());
  }
  std::copy_n(readAhead_.begin() + (offset - readAheadAt_), size, into);
}

void MarketFile::writeRecord(std::int16_t n, StockRecord& record, const PriceSlots& work) {
  checkRecordNumber(n);
  if (fd_ < 0) raiseRuntimeError(ErrorNumber::BAD_FILE_NUMBER);
  record.prices = work;
  RecordBytes bytes = encodeRecord(record);
  writeBytes(bytes.data(), bytes.size(), recordOffset(n));
}

void MarketFile::writeBytes(const std::uint8_t* bytes, std::size_t size, std::int64_t offset) {
  if (fd_ < 0) raiseRuntimeError(ErrorNumber::BAD_FILE_NUMBER);
  if (replacing()) {
    writeToReplacement(bytes, size, static_cast<off_t>(offset));
  } else {
    writeInPlace(bytes, size, static_cast<off_t>(offset));
  }
}

void MarketFile::writeInPlace(const std::uint8_t* bytes, std::size_t size, off_t offset) {
  if (journalEdits_) journalEdit(bytes, size, offset);
  // The bytes hashed so far stay the file's only when the write lies
  // beyond them.
  if (offset < hashedTo_) {
    readHash_.reset();
    hashedTo_ = 0;
  }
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
  int failure;
  {
    // A program reading the file meanwhile (a snapshot) sees the bytes
    // before this write or after it, never part of it; the putting back
    // of a short write and the cut to the former length are inside too.
    const off_t guardedFrom = std::min(offset, static_cast<off_t>(formerLength));
    const ByteRangeLock written(fd_, ByteRangeLock::Kind::EXCLUSIVE, guardedFrom,
                                offset + static_cast<off_t>(size) - guardedFrom);
    failure = writeFully(fd_, bytes, size, offset, done);
    if (failure != 0) {
      // The disk took fewer bytes than asked: put back the old bytes that
      // were overwritten (that part is already on the disk, so it can be
      // written again) and take back whatever this write added, so the
      // file holds its records as before.
      std::size_t restored = 0;
      writeFully(fd_, former.data(), std::min(done, former.size()), offset, restored);
      if (offset + static_cast<off_t>(done) > formerLength) {
        while (::ftruncate(fd_, static_cast<off_t>(formerLength)) != 0 && errno == EINTR) {
        }
      }
    }
  }
  if (failure != 0) raiseWriteFailure(failure == NOTHING_WRITTEN ? 0 : failure);
  checkStillNamed();
}

void MarketFile::writeToReplacement(const std::uint8_t* bytes, std::size_t size, off_t offset) {
  raiseOnWriterFailure(replacementFailure_);
  if (offset > replacementLength_) carryOver(offset);
  const off_t pendingAt = replacementLength_ - static_cast<off_t>(pending_.size());
  if (offset < pendingAt) {
    // Back over bytes already written out: write these in place there.
    flushReplacement();
    keepReplacementFailure(writeAll(replacementFd_, bytes, size, offset));
    replacementLength_ = std::max(replacementLength_, offset + static_cast<off_t>(size));
    replacementHashBroken_ = true;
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

void MarketFile::writeCollected() noexcept {
  if (!replacing() || pending_.empty()) return;
  try {
    flushReplacement();
  } catch (const RuntimeError&) {
    // Kept in replacementFailure_: the next write or the commit raises it.
  }
}

void MarketFile::keepReplacementFailure(int result) {
  if (result == 0) return;
  if (replacementFailure_ == 0) replacementFailure_ = result;
  raiseOnWriterFailure(replacementFailure_);
}

void MarketFile::flushReplacement() {
  raiseOnWriterFailure(replacementFailure_);
  if (pending_.empty()) return;
  const off_t pendingAt = replacementLength_ - static_cast<off_t>(pending_.size());
  // The replacement's hash, formed as its bytes go out front to back; a hole
  // left before them reads as zero bytes.
  static constexpr std::array<std::uint8_t, 4096> ZEROS{};
  while (replacementHashedTo_ < pendingAt) {
    const auto gap = static_cast<std::size_t>(
        std::min<off_t>(static_cast<off_t>(ZEROS.size()), pendingAt - replacementHashedTo_));
    replacementHash_.add(ZEROS.data(), gap);
    replacementHashedTo_ += static_cast<off_t>(gap);
  }
  if (replacementHashedTo_ == pendingAt) {
    replacementHash_.add(pending_.data(), pending_.size());
    replacementHashedTo_ += static_cast<off_t>(pending_.size());
  } else {
    replacementHashBroken_ = true;
  }
  keepReplacementFailure(writeAll(replacementFd_, pending_.data(), pending_.size(), pendingAt));
  const off_t written = pendingAt + static_cast<off_t>(pending_.size());
  pending_.clear();
  // Each further megabyte is made durable in the background, so the fsync
  // of the commit has little left to wait for.
  sync_.written(replacementFd_, written);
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
    raiseRuntimeError(ErrorNumber::PATH_FILE_ACCESS_ERROR);
}

void MarketFile::beginReplacement() {
  if (fd_ < 0) raiseRuntimeError(ErrorNumber::BAD_FILE_NUMBER);
  abandonReplacement();
  if (const WriteFailure failure = replacement_.begin(path_); failure != 0) {
    if (failure == NOT_A_REGULAR_FILE) raiseRuntimeError(ErrorNumber::NOT_A_DATA_FILE);
    raiseRuntimeError(errorNumberForFileFailure(failure == GROUP_NOT_KEPT ? EPERM : failure));
  }
  replacementFd_ = replacement_.descriptor();
  replacementLength_ = 0;
  replacementHash_.reset();
  replacementHashedTo_ = 0;
  replacementHashBroken_ = false;
  if (::flock(replacementFd_, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    abandonReplacement();
    raiseSystemError(error);
  }
}

void MarketFile::commitReplacement() {
  if (!replacing()) return;
  carryOver(static_cast<off_t>(length()));
  flushReplacement();
  keepReplacementFailure(sync_.finish());
  // The file was removed or replaced under this program: putting the new
  // week in its place would throw away whatever is there now.
  checkStillNamed();
  const bool journaled = journalRow_.has_value();
  JournalRow row;
  if (journaled) {
    row = *journalRow_;
    row.before = contentHash();
    row.after = replacementHash();
    row.records = recordCountForLength(replacementLength_);
    if (row.runAt.empty()) row.runAt = localTimestampNow();
  }
  // Made durable, renamed over the file and the rename made durable; the
  // descriptor stays open, now on the file in place. A journaled change
  // appends its row, made durable, and keeps the file it replaces, between
  // the replacement's sync and the rename: a kill between the two leaves a
  // row whose before is still the file, which readers ignore.
  std::exception_ptr journalFailure;
  const WriteFailure failure = replacement_.commit(true, [&]() -> WriteFailure {
    if (!journaled) return 0;
    try {
      // The row first: a journal that cannot take it leaves the file kept
      // for the change before, which an undo may still want.
      appendJournalRow(journalPathFor(path_), row);
      keepPrevious();
    } catch (const RuntimeError&) {
      journalFailure = std::current_exception();
      return EIO;
    }
    return 0;
  });
  if (journalFailure) std::rethrow_exception(journalFailure);
  // Before the rename the replacement stays, so that the commit can be
  // tried again once the disk takes it.
  if (!replacement_.committed()) raiseWriteFailure(failure);
  // The new file is in place: whatever fails from here on, the program ends
  // saying its work is stored, so that nobody runs the week a second time.
  markWorkStored();
  journalRow_.reset();
  // The file in place is the replacement, whose hash is known in full.
  if (journaled || !replacementHashBroken_) {
    if (!journaled) replacementHash();
    readHash_.swap(replacementHash_);
    hashedTo_ = replacementHashedTo_;
  } else {
    readHash_.reset();
    hashedTo_ = 0;
  }
  ::close(fd_);
  fd_ = replacement_.release();
  unsynced_ = false;
  replacementFd_ = -1;
  readAhead_ = {};
  readAheadAsked_ = 0;
  if (failure != 0) raiseSystemError(failure);
}

void MarketFile::abandonReplacement() noexcept {
  journalRow_.reset();
  if (replacementFd_ < 0 && !replacement_.active()) return;
  sync_.finish();
  replacementFailure_ = 0;
  replacement_.abandon();
  replacementFd_ = -1;
  replacementLength_ = 0;
  collectWrites_ = false;
  pending_ = {};
  readAhead_ = {};
  readAheadAsked_ = 0;
}

void MarketFile::journalReplacement(JournalRow row) {
  journalRow_ = std::move(row);
}

ContentHash MarketFile::replacementHash() {
  if (replacementHashBroken_ || replacementHashedTo_ != replacementLength_) {
    // Written back over or left with a hole at its end: read it once more.
    replacementHash_.reset();
    replacementHashedTo_ = 0;
    std::vector<std::uint8_t> block(IO_BLOCK);
    while (replacementHashedTo_ < replacementLength_) {
      const auto size = static_cast<std::size_t>(
          std::min<off_t>(static_cast<off_t>(IO_BLOCK), replacementLength_ - replacementHashedTo_));
      std::fill(block.begin(), block.end(), std::uint8_t{0});
      std::size_t got = 0;
      while (got < size) {
        ssize_t n = ::pread(replacementFd_, block.data() + got, size - got,
                            replacementHashedTo_ + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) raiseSystemError(errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      replacementHash_.add(block.data(), size);
      replacementHashedTo_ += static_cast<off_t>(size);
    }
    replacementHashBroken_ = false;
  }
  return replacementHash_.digest();
}

void MarketFile::journalChange(JournalRow row) {
  if (fd_ < 0) raiseRuntimeError(ErrorNumber::BAD_FILE_NUMBER);
  row.before = contentHash();
  if (row.runAt.empty()) row.runAt = localTimestampNow();
  appendJournalRow(journalPathFor(path_), row);
  keepPrevious();
}

void MarketFile::keepPrevious() {
  // The replaced file stays under a name of its own: a second name of the
  // same file where the file system has them, so nothing is copied; a copy
  // by the folder's writer otherwise. A previous file that cannot be kept
  // leaves none, so that an undo finds nothing rather than an older file.
  const std::filesystem::path target = finalTarget(path_);
  const std::filesystem::path kept = previousPathFor(path_);
  // A second name made at once, not a file created for the name first:
  // making and dropping an inode cost more than the link.
  const std::filesystem::path name = linkUnderTemporaryName(target, folderOf(kept), PREVIOUS_NAME);
  bool done = false;
  if (!name.empty()) {
    done = ::rename(name.c_str(), kept.c_str()) == 0;
    if (!done) ::unlink(name.c_str());
  } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK ||
             errno == ENOSYS || errno == EXDEV) {
    done = copyFile(target, kept).what == CopyOutcome::COPIED;
  }
  if (!done) ::unlink(kept.c_str());
}

void MarketFile::journalEdit(const std::uint8_t* bytes, std::size_t size, off_t offset) {
  // The file's hash before and after the write, in one pass over it: the
  // after with the written bytes in their place.
  const off_t formerLength = static_cast<off_t>(length());
  const off_t newLength = std::max(formerLength, offset + static_cast<off_t>(size));
  ContentHasher before;
  ContentHasher after;
  std::vector<std::uint8_t> block(IO_BLOCK);
  for (off_t at = 0; at < newLength; at += static_cast<off_t>(IO_BLOCK)) {
    const auto count =
        static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(IO_BLOCK), newLength - at));
    std::fill(block.begin(), block.end(), std::uint8_t{0});
    if (at < formerLength) {
      const auto former =
          static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(count), formerLength - at));
      readFully(block.data(), former, at);
      before.add(block.data(), former);
    }
    const off_t from = std::max(at, offset);
    const off_t to = std::min(at + static_cast<off_t>(count), offset + static_cast<off_t>(size));
    if (from < to) std::copy_n(bytes + (from - offset), to - from, block.begin() + (from - at));
    after.add(block.data(), count);
  }
  JournalRow row;
  row.event = JournalEvent::EDIT;
  row.runAt = localTimestampNow();
  row.records = recordCountForLength(newLength);
  row.before = before.digest();
  row.after = after.digest();
  row.detail = "record " + std::to_string(offset / static_cast<off_t>(RECORD_LENGTH) + 1);
  appendJournalRow(journalPathFor(path_), row);
}

std::optional<MarketFile::PreviousFile> MarketFile::previousFile() const {
  const std::filesystem::path kept = previousPathFor(path_);
  int fd = ::open(kept.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    raiseSystemError(errno);
  }
  ContentHasher hasher;
  std::vector<std::uint8_t> block(IO_BLOCK);
  for (;;) {
    ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      raiseSystemError(error);
    }
    if (got == 0) break;
    hasher.add(block.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return PreviousFile{hasher.digest(), hasher.length()};
}

int MarketFile::restorePrevious(const JournalRow& row) {
  if (fd_ < 0) raiseRuntimeError(ErrorNumber::BAD_FILE_NUMBER);
  abandonReplacement();
  const std::filesystem::path target = finalTarget(path_);
  const std::filesystem::path kept = previousPathFor(path_);
  int fd = openRegularFile(kept);
  // Locked before it has the name, as a replacement is: whoever opens the
  // name after the rename finds it taken until this program closes it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    raiseSystemError(error);
  }
  try {
    checkStillNamed();
    try {
      appendJournalRow(journalPathFor(path_), row);
    } catch (const RuntimeError& error) {
      throw JournalNotStored(error);
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::rename(kept.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::close(fd);
    raiseRuntimeError(errorNumberForFileFailure(error));
  }
  if (unsynced_) ::fsync(fd_);
  ::close(fd_);
  fd_ = fd;
  unsynced_ = false;
  readHash_.reset();
  hashedTo_ = 0;
  return syncFolder(folderOf(target));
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
