// The snapshot's bytes are the file's, read front to back in blocks while
// the shared lock is held; the lock covers the whole file and
// beyond its end, so a record write that would lengthen the file waits too.
// The length is where the reads ended, not the size taken before them to
// have the memory ready.
#include "data/market_snapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "core/huge_pages.h"
#include "core/numeric.h"
#include "core/runtime_error.h"
#include "data/file_system.h"

namespace blv {

namespace {

constexpr std::size_t IO_BLOCK = 64 * 1024;
// The reads up to the length the file had before the lock: a system call
// costs about as much as copying a hundred kilobytes, and a block this
// size is still in the cache when it is hashed.
constexpr std::size_t READ_BLOCK = 1024 * 1024;

// Whether a file of length bytes holds more records than a record number
// can name, counted as MarketFile counts them.
bool tooLong(std::size_t length) {
  return roundHalfEven(static_cast<double>(length) / RECORD_LENGTH) >
         static_cast<double>(HIGHEST_RECORD);
}

// Closes the descriptor on every way out of the read.
struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

// Reads up to size bytes at byte `at`, again when a signal interrupts;
// 0 at the end of the file. Raises the error of a read that fails.
std::size_t readAt(int fd, std::uint8_t* into, std::size_t size, std::size_t at) {
  for (;;) {
    const ssize_t got = ::pread(fd, into, size, static_cast<off_t>(at));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raiseSystemError(errno);
  }
}

}  // namespace

MarketSnapshot::MarketSnapshot(const std::filesystem::path& path) {
  const Descriptor file{openRegularFileForReading(path)};
  // The room and its pages are had before the lock is taken, so that a
  // record write of the editor waits for the reads alone.
  struct stat status;
  if (::fstat(file.fd, &status) != 0) raiseSystemError(errno);
  if (tooLong(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0))))
    raiseRuntimeError(ErrorNumber::TOO_MANY_RECORDS);
  // Room for the file as long as it is now and a block beyond, so that
  // the read that finds its end needs no more; a file that grew meanwhile
  // is read on all the same, IO_BLOCK bytes at a time.
  const std::size_t expected = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  bytes_ = hugePageBuffer(expected + IO_BLOCK);
  // Each block is hashed as soon as it is read, while it is still in the
  // cache: the same bytes, front to back, as a hash of them all at once.
  ContentHasher hasher;
  {
    const ByteRangeLock whole(file.fd, ByteRangeLock::Kind::SHARED, 0, 0);
    std::size_t done = 0;
    for (;;) {
      const std::size_t block = done < expected ? std::min(READ_BLOCK, expected - done) : IO_BLOCK;
      // Zero bytes made just before the read overwrites them, a block at a
      // time, rather than the whole room in a pass of its own.
      bytes_.resize(done + block);
      const std::size_t got = readAt(file.fd, bytes_.data() + done, block, done);
      if (got == 0) break;
      hasher.add(bytes_.data() + done, got);
      done += got;
      if (tooLong(done)) raiseRuntimeError(ErrorNumber::TOO_MANY_RECORDS);
    }
    bytes_.resize(done);
  }
  length_ = static_cast<std::int64_t>(bytes_.size());
  hash_ = hasher.digest();
}

namespace {

// Compares a block read at byte `at` with the same stretch of `bytes`,
// copying it over them when unlike; what differs from byte comparedFrom on
// clears `alike`.
void compareBlock(std::uint8_t* bytes, const std::uint8_t* block, std::size_t length,
                  std::size_t at, std::size_t comparedFrom, bool& alike) {
  std::uint8_t* into = bytes + at;
  if (std::memcmp(into, block, length) == 0) return;
  const std::size_t since = std::clamp(comparedFrom, at, at + length) - at;
  if (std::memcmp(into + since, block + since, length - since) != 0) alike = false;
  std::memcpy(into, block, length);
}

// Reads, compares and copies as above the stretch [from, end) of the file,
// into `bytes` (which hold it), a block at a time. Returns where the reads
// ended: before `end` only at the end of the file. Raises the error of a
// read that fails.
std::size_t compareStretch(int fd, std::uint8_t* bytes, std::size_t from, std::size_t end,
                           std::size_t comparedFrom, bool& alike) {
  std::vector<std::uint8_t> block(std::min(4 * IO_BLOCK, end - from));
  std::size_t done = from;
  while (done < end) {
    const std::size_t got = readAt(fd, block.data(), std::min(block.size(), end - done), done);
    if (got == 0) break;
    compareBlock(bytes, block.data(), got, done, comparedFrom, alike);
    done += got;
  }
  return done;
}

// From this length on a file is compared in pieces, when pieces can be had.
constexpr std::size_t PIECES_FROM = 4 * 1024 * 1024;
constexpr unsigned PIECES = 4;

}  // namespace

MarketSnapshot::MarketSnapshot(const std::filesystem::path& path,
                               std::vector<std::uint8_t> expected, std::size_t comparedFrom,
                               const PieceRunner& inPieces)
    : bytes_(std::move(expected)) {
  const Descriptor file{openRegularFileForReading(path)};
  // Each block is read into a buffer of its own, then compared with the
  // bytes in place; only a block unlike them is copied over them.
  ContentHasher hasher;
  bool alike = true;
  {
    const ByteRangeLock whole(file.fd, ByteRangeLock::Kind::SHARED, 0, 0);
    std::size_t done = 0;
    if (inPieces) {
      // The length under the lock, which no record write changes while it
      // is held; the pieces cover it in whole blocks, each with its own
      // outcome, and the bytes are hashed after, front to back.
      struct stat status;
      if (::fstat(file.fd, &status) != 0) raiseSystemError(errno);
      const auto length = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
      if (length >= PIECES_FROM && !tooLong(length)) {
        if (bytes_.size() < length) {
          bytes_.resize(length);
          alike = false;
        }
        const std::size_t step = (length / PIECES + IO_BLOCK - 1) / IO_BLOCK * IO_BLOCK;
        struct Piece {
          std::size_t end = 0;
          bool alike = true;
          std::exception_ptr error;
        };
        std::vector<Piece> outcome(PIECES);
        inPieces(PIECES, [&](unsigned k) {
          const std::size_t from = std::min(length, k * step);
          try {
            outcome[k].end =
                compareStretch(file.fd, bytes_.data(), from, std::min(length, from + step),
                               comparedFrom, outcome[k].alike);
          } catch (...) {
            outcome[k].error = std::current_exception();
          }
        });
        // Where one read after the other would have stopped: at the first
        // piece that failed or met the end of the file.
        for (unsigned k = 0; k < PIECES; ++k) {
          if (outcome[k].error) std::rethrow_exception(outcome[k].error);
          alike = alike && outcome[k].alike;
          done = outcome[k].end;
          if (done < std::min(length, (k + 1) * step)) break;
        }
        hasher.add(bytes_.data(), done);
      }
    }
    // The rest (all of a small file, or without pieces) one block after the
    // other, hashed as it comes.
    std::vector<std::uint8_t> block(IO_BLOCK);
    for (;;) {
      const std::size_t length = readAt(file.fd, block.data(), IO_BLOCK, done);
      if (length == 0) break;
      if (tooLong(done + length)) raiseRuntimeError(ErrorNumber::TOO_MANY_RECORDS);
      hasher.add(block.data(), length);
      if (bytes_.size() < done + length) {
        bytes_.resize(done + length);
        alike = false;
      }
      compareBlock(bytes_.data(), block.data(), length, done, comparedFrom, alike);
      done += length;
    }
    if (bytes_.size() != done) alike = false;
    bytes_.resize(done);
  }
  matches_ = alike;
  length_ = static_cast<std::int64_t>(bytes_.size());
  hash_ = hasher.digest();
}

std::vector<std::uint8_t> MarketSnapshot::takeBytes() {
  if (taken_) throw std::logic_error("the snapshot's bytes were taken already");
  taken_ = true;
  return std::move(bytes_);
}

std::int16_t MarketSnapshot::recordCount() const {
  return recordCountForLength(length());
}

void MarketSnapshot::readRecords(
    std::int16_t first, int count,
    const std::function<void(std::int16_t, const StockRecord&)>& each) const {
  if (taken_) throw std::logic_error("the snapshot's records read after its bytes were taken");
  if (first < 1) raiseRuntimeError(ErrorNumber::BAD_RECORD_NUMBER);
  StockRecord record;
  RecordBytes bytes;
  // Wider than a record number, so that the loop ends after record 32767.
  for (int n = first; n < first + count; ++n) {
    const std::size_t at = static_cast<std::size_t>(n - 1) * RECORD_LENGTH;
    bytes.fill(0);
    if (at < bytes_.size())
      std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                  std::min(static_cast<std::size_t>(RECORD_LENGTH), bytes_.size() - at),
                  bytes.begin());
    decodeRecordInto(bytes, record);
    each(static_cast<std::int16_t>(n), record);
  }
}

}  // namespace blv
