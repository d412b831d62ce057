// MarketFile: the data file MARKET.DAT, a sequence of the 232-byte records
// of stock_record.h. Bytes beyond the end of the file read as zero bytes.
//
// A MarketFile that is open holds an exclusive flock on the file for as long
// as it is open, and is open on a regular file only. During a replacement it
// holds a second descriptor on a temporary file beside the real one, made by
// the data folder's one writer (data/file_writer.h): records written go there, front to back, reads
// still come from the file being replaced, and the temporary file takes the real one's place only
// at commitReplacement. A record written in place is written under an
// exclusive byte-range lock on its bytes, which a MarketSnapshot (the
// reading of a program that takes no flock) waits for.
//
// A program started by another that holds the lock may work under that
// lock: LOCK_FD_VARIABLE names a descriptor it inherited, and open() takes
// the file as locked when that descriptor is open on the same file and holds
// its lock. Any other value is ignored and the lock is taken as always.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/background_io.h"
#include "core/runtime_error.h"
#include "data/file_system.h"
#include "data/file_writer.h"
#include "data/journal.h"
#include "data/stock_record.h"

namespace blv {

// Raised by MarketFile::restorePrevious when the journal row could not be
// stored, so that the message names the journal rather than MARKET.DAT.
class JournalNotStored : public std::exception {
 public:
  explicit JournalNotStored(const RuntimeError& error) : error_(error) {}
  const RuntimeError& error() const { return error_; }
  const char* what() const noexcept override { return error_.what(); }

 private:
  RuntimeError error_;
};

class MarketFile {
 public:
  explicit MarketFile(std::filesystem::path path = "MARKET.DAT");
  ~MarketFile();
  MarketFile(const MarketFile&) = delete;
  MarketFile& operator=(const MarketFile&) = delete;

  // Opens the file for reading and writing, creating it empty when missing,
  // and locks it; raises FILE_IN_USE at once when another program
  // holds the lock, NOT_A_DATA_FILE for anything but a regular file
  // and TOO_MANY_RECORDS for more than HIGHEST_RECORD records. A lock
  // held through the descriptor LOCK_FD_VARIABLE names counts as this
  // program's own. Removes temporary files that a killed replacement left
  // beside the file.
  void open();
  // The current length of the open file in bytes.
  std::int64_t length() const;
  // recordCountForLength(length()).
  std::int16_t recordCount() const;
  // Reads record n into record and copies its prices into work; raises
  // error 63 for n below 1.
  void readRecord(std::int16_t n, StockRecord& record, PriceSlots& work) const;
  // Reads record n's bytes as readRecord does, without decoding them
  // (decodeRecordInto gives what readRecord would).
  void readRawRecord(std::int16_t n, RecordBytes& bytes) const;
  // Reads records first to first + count - 1 front to back in large blocks,
  // calling each(n, record) with the record readRecord(n) would read; the
  // content hash is formed from the same reads. For first below 1 raises
  // error 63.
  void readRecords(std::int16_t first, int count,
                   const std::function<void(std::int16_t, const StockRecord&)>& each) const;
  // The bytes of records first to first + count - 1 as readRecords reads
  // them (front to back in large blocks, what the file does not hold as zero
  // bytes, the content hash formed from the same reads), undecoded. For
  // first below 1 raises error 63.
  std::vector<std::uint8_t> recordBytes(std::int16_t first, int count) const;
  // Copies work into record's prices and writes the whole record as record n.
  // A write the disk cannot complete raises error 61 after putting back what
  // it overwrote and cutting the file back to its former length; a write to
  // a file no longer found under its name raises PATH_FILE_ACCESS_ERROR. During
  // a replacement the record goes to the replacement instead, which is
  // written in large blocks with collectWrites: a disk that cannot take it
  // then raises error 61 at a later write or at commitReplacement, the file
  // staying as it was.
  void writeRecord(std::int16_t n, StockRecord& record, const PriceSlots& work);
  // Writes size bytes of whole records at offset; the same rules as
  // writeRecord (the way a whole-file writer stores its records).
  void writeBytes(const std::uint8_t* bytes, std::size_t size, std::int64_t offset);

  // Starts building a new content of the open file in a temporary file beside
  // it, with the file's owner and permissions. Writes from here on go to the
  // replacement, which must be written front to back; a record skipped over
  // keeps its former bytes.
  void beginReplacement();
  // With collect, the records written to the replacement are collected and
  // written in large blocks: a failing write then shows at a later write or
  // at commitReplacement. Without it (the default) each goes out at once.
  void collectWrites(bool collect);
  // Writes the records collected for the replacement, for a wait with
  // nothing else to do; never raises: a failure is kept, and raised by the
  // next write or the commit.
  void writeCollected() noexcept;
  // Completes the replacement with the former bytes beyond the last record
  // written, makes it durable and renames it over the file (the final
  // target of a symlink), then makes the rename durable; from the rename on
  // the open file is the new one. A step before the rename that fails
  // raises its error and leaves the file as it was; so does finding the file
  // removed or replaced meanwhile (PATH_FILE_ACCESS_ERROR). Once a write or
  // sync of the replacement has failed, every later write to it and every
  // commit raise that failure again (bytes may be lost that no retry would
  // bring back); only a new beginReplacement starts over.
  void commitReplacement();
  // Removes the replacement; the file stays as it was. Nothing without one.
  void abandonReplacement() noexcept;

  // The hash of the open file's bytes (during a replacement, of the file
  // being replaced). It is formed from the bytes read so far, as they were
  // read front to back; only what was not read yet is read for it.
  ContentHash contentHash() const;
  // Journals the replacement when it is committed: row, with its records,
  // before and after filled in, is appended to the journal beside the file
  // and made durable before the rename, and the file being replaced is kept
  // beside it (PREVIOUS_NAME) for an undo. A journal that cannot be written
  // fails the commit, the file staying as it was.
  void journalReplacement(JournalRow row);
  // Puts the file kept beside the open one (PREVIOUS_NAME) back in its
  // place, under the lock: row (filled in by the caller) is appended and
  // made durable, then the kept file is renamed over the file, and from then
  // on the open file is the kept one. A step that fails before the rename
  // leaves both files as they were and raises its error (JournalNotStored
  // for the journal's); once renamed the undo is done, and a folder that
  // could not be synced is only returned (0, or the system error).
  int restorePrevious(const JournalRow& row);
  // The hash and the length of the file kept beside the open one, read
  // whole; nothing when there is none.
  struct PreviousFile {
    ContentHash hash;
    std::int64_t length = 0;
  };
  std::optional<PreviousFile> previousFile() const;
  // For a change that replaces the open file by other means (an import's
  // own new file), called once that file is durable and just before its
  // rename: appends row, its before filled in here, made durable, then
  // keeps the open file beside it for an undo.
  void journalChange(JournalRow row);
  // From now on each write in place is journaled first as an edit row.
  void journalEdits(bool journal) { journalEdits_ = journal; }
  bool replacing() const { return replacementFd_ >= 0; }

  // Makes the writes durable and closes the file, abandoning a replacement
  // not committed; nothing when not open.
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // The open descriptor, which holds the lock unless the lock was inherited;
  // -1 when not open. For handing the lock to a program this one starts.
  int descriptor() const { return fd_; }

 private:
  // Reads up to size bytes at offset; what lies beyond the end is left as is.
  void readFully(std::uint8_t* into, std::size_t size, off_t offset) const;
  // Writes in place, putting back what a short write overwrote.
  void writeInPlace(const std::uint8_t* bytes, std::size_t size, off_t offset);
  // Writes into the replacement, first carrying over former bytes up to offset.
  void writeToReplacement(const std::uint8_t* bytes, std::size_t size, off_t offset);
  // Copies the former file's bytes from the replacement's end up to offset.
  void carryOver(off_t upTo);
  // Raises PATH_FILE_ACCESS_ERROR unless the open file is still the one of path_.
  void checkStillNamed() const;
  // Adds to the content hash what a read of got bytes at offset brought
  // where it continues the bytes hashed so far.
  void hashRead(const std::uint8_t* bytes, std::size_t got, off_t offset) const;
  // Journals the write of size bytes at offset in place, before it is made.
  void journalEdit(const std::uint8_t* bytes, std::size_t size, off_t offset);
  // Keeps the file being replaced beside it, as a hard link or a copy.
  void keepPrevious();
  // The replacement's hash, read from it only when it was written back over.
  ContentHash replacementHash();

  // Writes the replacement's collected bytes to it.
  void flushReplacement();
  // Keeps a failure of writing or syncing the replacement, then raises it
  // (nothing for 0).
  void keepReplacementFailure(int result);
  // Reads a record's bytes at offset, through the read-ahead block while
  // replacing (the file being replaced does not change then).
  void readRecordBytes(std::uint8_t* into, std::size_t size, off_t offset) const;

  std::filesystem::path path_;
  int fd_ = -1;
  bool unsynced_ = false;        // written in place since the last fsync
  FileReplacement replacement_;  // the temporary file and where it goes
  int replacementFd_ = -1;       // its descriptor while replacing
  off_t replacementLength_ = 0;  // bytes written to it so far, front to back
  // The replacement's last bytes, not yet written: they belong at
  // replacementLength_ - pending_.size(), and go out in large blocks (when
  // collectWrites_, otherwise at the end of each write).
  std::vector<std::uint8_t> pending_;
  bool collectWrites_ = false;
  BackgroundSync sync_;  // makes the replacement durable as it is written
  // The first failure to write or sync the replacement (an errno value or
  // NOTHING_WRITTEN), raised again by every later write and the commit.
  int replacementFailure_ = 0;
  // While replacing: a block of the file being replaced, read ahead from
  // readAheadAt_; readAheadAsked_ bytes were asked for, and what the file did
  // not hold of them (beyond its end) reads as zero bytes.
  mutable std::vector<std::uint8_t> readAhead_;
  mutable off_t readAheadAt_ = 0;
  mutable off_t readAheadAsked_ = 0;
  // The open file's bytes 0 to hashedTo_ as read so far, hashed.
  mutable ContentHasher readHash_;
  mutable off_t hashedTo_ = 0;
  // The replacement's bytes 0 to replacementHashedTo_ as written out, hashed;
  // broken by a write back over bytes already written out.
  ContentHasher replacementHash_;
  off_t replacementHashedTo_ = 0;
  bool replacementHashBroken_ = false;
  std::optional<JournalRow> journalRow_;
  bool journalEdits_ = false;
};

}  // namespace blv
