// MarketSnapshot: MARKET.DAT's bytes as one moment of the file held them,
// read whole by a program that only reads and so takes no flock.
//
// The file is read in one pass under a shared byte-range lock over all of
// it (file_system.h), the lock the editor's record writes in place wait for
// and take exclusively on the bytes they write: a snapshot never holds half
// of a record write. Every other writer replaces the file by a rename, so
// the snapshot is of the file before or after, whole. The file is closed
// once read; nothing beside it is touched (temporary files a killed writer
// left stay for the next holder of the flock).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "data/journal.h"
#include "data/stock_record.h"

namespace blv {

class MarketSnapshot {
 public:
  // Reads the regular file at path whole, never creating it; raises
  // NOT_A_DATA_FILE for anything but a regular file, TOO_MANY_RECORDS for
  // more than HIGHEST_RECORD records and the error of the operating system
  // for a file that cannot be opened or read.
  explicit MarketSnapshot(const std::filesystem::path& path);
  // The same read into the storage of `expected`, the bytes the caller
  // looks for: a block the file holds alike is compared, not copied, so that
  // confirming a whole market costs no fresh memory. The bytes are the
  // file's either way; matchesExpected() says whether, from byte
  // `comparedFrom` on, they are exactly `expected` (its length too).
  // With `inPieces` (which runs piece(i) for i in [0, count) and returns
  // once all have ended, such as on several threads), a large file is read
  // and compared in up to four pieces at once, and hashed after.
  using PieceRunner =
      std::function<void(unsigned count, const std::function<void(unsigned)>& piece)>;
  MarketSnapshot(const std::filesystem::path& path, std::vector<std::uint8_t> expected,
                 std::size_t comparedFrom, const PieceRunner& inPieces = {});
  bool matchesExpected() const { return matches_; }

  // The file's length in bytes when it was read.
  std::int64_t length() const { return length_; }
  // recordCountForLength(length()), as MarketFile counts.
  std::int16_t recordCount() const;
  // Calls each(n, record) for records first to first + count - 1, each as
  // MarketFile::readRecord would read it from these bytes (what they do not
  // hold reads as zero bytes); raises error 63 for first below 1.
  void readRecords(std::int16_t first, int count,
                   const std::function<void(std::int16_t, const StockRecord&)>& each) const;
  // The bytes read.
  std::string_view bytes() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  // The hash of the bytes read, for judging the journal against them.
  const ContentHash& contentHash() const { return hash_; }
  // Hands the bytes read over to the caller without a copy, so that a
  // command that keeps them does not hold the file twice. The length, the
  // record count and the hash stay; the records are not read again.
  std::vector<std::uint8_t> takeBytes();

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t length_ = 0;
  bool taken_ = false;
  bool matches_ = false;
  ContentHash hash_;
};

}  // namespace blv
