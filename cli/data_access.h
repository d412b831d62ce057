// The one place where belvaro opens MARKET.DAT: through MarketFile (a
// command that changes the folder, under the flock) or as a MarketSnapshot
// (a command that only reads, never refused for a program that holds the
// flock), with its failures turned into belvaro's messages and exit
// statuses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/market_file.h"
#include "data/market_snapshot.h"

namespace blv {

// The records of a MARKET.DAT as read in one pass, kept as their bytes: a
// record is decoded only when asked for, so a whole market costs no
// allocation per record.
class MarketRecords {
 public:
  MarketRecords() = default;
  explicit MarketRecords(std::vector<std::uint8_t> bytes)
      : owned_(std::move(bytes)), bytes_(asText(owned_)) {}
  // The records encoded, for a market built by hand.
  explicit MarketRecords(const std::vector<StockRecord>& records);
  // The whole records `bytes` where they are held already (a snapshot's), not
  // copied: they must stay there for as long as these records are used.
  static MarketRecords viewOf(std::string_view bytes) {
    MarketRecords records;
    records.bytes_ = bytes;
    return records;
  }
  // Moved, the bytes stay where they are; never copied.
  MarketRecords(MarketRecords&&) = default;
  MarketRecords& operator=(MarketRecords&&) = default;

  std::size_t size() const { return bytes_.size() / RECORD_LENGTH; }
  // records[0] is record 1.
  StockRecord operator[](std::size_t i) const;
  // Decodes record i + 1 into `record`, reusing its texts' storage.
  void decodeInto(std::size_t i, StockRecord& record) const;
  // The bytes of all records, record 1 first.
  std::string_view bytes() const { return bytes_; }
  // The bytes to be changed in place: those held (a copy of those viewed),
  // handed over; these records are none after.
  std::vector<std::uint8_t> takeBytes();
  // The earnings and prices of record i + 1 alone.
  void figuresInto(std::size_t i, float& earnings, PriceSlots& prices) const {
    decodeFiguresInto(reinterpret_cast<const std::uint8_t*>(bytes_.data()) + i * RECORD_LENGTH,
                      earnings, prices);
  }
  // The 20 bytes of record i + 1's name.
  std::string_view name(std::size_t i) const {
    return bytes_.substr(i * RECORD_LENGTH, static_cast<std::size_t>(NAME_WIDTH));
  }

 private:
  static std::string_view asText(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }

  std::vector<std::uint8_t> owned_;  // empty for a view
  std::string_view bytes_;           // owned_'s, or those viewed
};

// folder/MARKET.DAT.
std::filesystem::path marketPath(const std::filesystem::path& folder);

// How a command takes MARKET.DAT: to read it only, as a snapshot of one
// moment (while the editor is open too), or to change the folder, holding
// the flock for as long as the session lives (status 3 while another
// program holds it).
enum class MarketAccess { READ, WRITE };

// MARKET.DAT of a folder, open (WRITE) or read (READ) for as long as the
// object lives. Raises CliError: status 1 when the file is missing or
// fails, 3 when it is in use (WRITE).
class MarketSession {
 public:
  explicit MarketSession(const std::filesystem::path& folder,
                         MarketAccess access = MarketAccess::WRITE);
  // A session that only reads, whose snapshot is read into the storage of
  // `expected` (MarketSnapshot's comparing read); expectedFound() says
  // whether the file held those bytes from byte `comparedFrom` on.
  MarketSession(const std::filesystem::path& folder, std::vector<std::uint8_t> expected,
                std::size_t comparedFrom);
  bool expectedFound() const { return snapshot_ && snapshot_->matchesExpected(); }
  ~MarketSession();
  MarketSession(const MarketSession&) = delete;
  MarketSession& operator=(const MarketSession&) = delete;

  std::int16_t recordCount() const;
  // Records 1 to recordCount(), record 1 first.
  std::vector<StockRecord> readAll() const;
  // The bytes of records 1 to recordCount(), undecoded, read in one pass.
  std::vector<std::uint8_t> readAllBytes() const;
  // The same records, to be decoded one at a time; a snapshot's whole
  // records are not copied (the session must outlive them then).
  MarketRecords readRecords() const;
  // The same bytes, handed over without a copy when the session reads a
  // snapshot: the session's last read of the records (its count and hash
  // stay for the calendar).
  std::vector<std::uint8_t> takeAllBytes();
  // Calls each(n, record) for records 1 to recordCount() in one pass, each
  // record only for the call. A run-time error raised by each ends the
  // command as a failure of the file: each turns its own into a CliError.
  void forEachRecord(const std::function<void(std::int16_t, const StockRecord&)>& each) const;
  // Writes record n (n = recordCount() + 1 appends it) through a
  // replacement of the whole file, as the weekly run stores its week: all
  // or nothing. Raises CliError when the record is not stored; returns the
  // warnings of what failed after it was.
  // The change is journaled as row says (its hashes and record count filled
  // in), and the file it replaces kept for an undo. WRITE only.
  std::vector<std::string> replaceRecord(std::int16_t n, const StockRecord& record,
                                         const JournalRow& row);
  // The hash of MARKET.DAT's bytes, from the records read so far and the rest.
  ContentHash contentHash() const;
  // The bytes read (READ only; none otherwise).
  std::string_view snapshotBytes() const {
    return snapshot_ ? snapshot_->bytes() : std::string_view();
  }
  // The open file, for the changes that journal themselves (undo); for READ
  // only to ask for the hash of the file kept beside it.
  MarketFile& file() { return file_; }
  const std::filesystem::path& path() const { return path_; }
  // Whether the session only read the file (READ): the journal is then
  // judged as a reader's (judgeJournalAsRead).
  bool reading() const { return snapshot_.has_value(); }
  // The locked descriptor, for handing the lock to a program started
  // meanwhile; -1 for READ.
  int lockDescriptor() const { return file_.descriptor(); }
  // Closes the file, reporting a failure to make the writes durable.
  void close();

 private:
  std::filesystem::path path_;
  MarketFile file_;
  std::optional<MarketSnapshot> snapshot_;
};

// All records of the folder's MARKET.DAT, read as a snapshot.
std::vector<StockRecord> readMarket(const std::filesystem::path& folder);

// Makes `records` the folder's MARKET.DAT, all or nothing: written to a
// temporary file beside it and renamed into place; the old file, if any, is
// kept as MARKET.BAK. Raises CliError when the records are not stored;
// returns the warnings of the steps after they are (the records stay stored).
// With a row, the change of a MARKET.DAT that was there is journaled
// (hashes and record count filled in) and the replaced file kept for an
// undo; a first MARKET.DAT starts the folder without either, unless the row
// dates the weeks (a dated import), which starts the folder's calendar.
std::vector<std::string> replaceMarket(const std::filesystem::path& folder,
                                       const std::vector<StockRecord>& records,
                                       std::optional<JournalRow> row = std::nullopt);
// The same for the encoded records `bytes` (a whole number of records).
std::vector<std::string> replaceMarketBytes(const std::filesystem::path& folder,
                                            const std::string& bytes,
                                            std::optional<JournalRow> row = std::nullopt);

}  // namespace blv
