// MARKET.DAT for belvaro.
//
// Every read and write goes through MarketFile or MarketSnapshot, so the
// records are encoded and checked exactly as the three programs do it. A
// run-time error of the file layer ends the command through fileFailure:
// status 3 when another program holds the file, else status 1 with the
// reason in words. A snapshot is never in use: it waits at most for one
// record write of the editor.
#include "cli/data_access.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "cli/cli_error.h"
#include "cli/slices.h"
#include "core/runtime_error.h"
#include "data/file_writer.h"

namespace blv {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const RuntimeError& error) {
  // Another program holding the file is never waited for.
  throw fileFailure(path, error);
}

template <typename Step>
auto guarded(const fs::path& path, Step step) {
  try {
    return step();
  } catch (const RuntimeError& error) {
    fail(path, error);
  }
}

}  // namespace

MarketRecords::MarketRecords(const std::vector<StockRecord>& records) {
  const std::string bytes = encodeRecords(records);
  owned_.assign(bytes.begin(), bytes.end());
  bytes_ = asText(owned_);
}

std::vector<std::uint8_t> MarketRecords::takeBytes() {
  if (owned_.empty()) owned_.assign(bytes_.begin(), bytes_.end());
  bytes_ = {};
  return std::move(owned_);
}

StockRecord MarketRecords::operator[](std::size_t i) const {
  StockRecord record;
  decodeInto(i, record);
  return record;
}

void MarketRecords::decodeInto(std::size_t i, StockRecord& record) const {
  RecordBytes one;
  bytes_.copy(reinterpret_cast<char*>(one.data()), RECORD_LENGTH, i * RECORD_LENGTH);
  decodeRecordInto(one, record);
}

fs::path marketPath(const fs::path& folder) {
  return folder / "MARKET.DAT";
}

MarketSession::MarketSession(const fs::path& folder, MarketAccess access)
    : path_(marketPath(folder)), file_(path_) {
  std::error_code error;
  fs::file_status status = fs::status(path_, error);
  // Opening would create a missing file: only the commands that write a
  // whole new one may do that.
  if (status.type() == fs::file_type::not_found)
    throw CliError(EXIT_FAILED, path_.string() + " does not exist");
  if (access == MarketAccess::READ) {
    guarded(path_, [&] { snapshot_.emplace(path_); });
    return;
  }
  guarded(path_, [&] { file_.open(); });
}

MarketSession::MarketSession(const fs::path& folder, std::vector<std::uint8_t> expected,
                             std::size_t comparedFrom)
    : path_(marketPath(folder)), file_(path_) {
  std::error_code error;
  if (fs::status(path_, error).type() == fs::file_type::not_found)
    throw CliError(EXIT_FAILED, path_.string() + " does not exist");
  // A whole market is compared in pieces on the slice threads.
  const MarketSnapshot::PieceRunner inPieces =
      [](unsigned count, const std::function<void(unsigned)>& piece) { inSlices(count, piece); };
  guarded(path_, [&] { snapshot_.emplace(path_, std::move(expected), comparedFrom, inPieces); });
}

MarketSession::~MarketSession() {
  try {
    file_.close();
  } catch (const RuntimeError&) {
    // A failure here was not asked about; close() reports it when it is.
  }
}

std::int16_t MarketSession::recordCount() const {
  return guarded(path_, [&] { return snapshot_ ? snapshot_->recordCount() : file_.recordCount(); });
}

std::vector<StockRecord> MarketSession::readAll() const {
  std::vector<StockRecord> records;
  const int count = recordCount();
  records.reserve(static_cast<std::size_t>(count));
  auto keep = [&](std::int16_t, const StockRecord& record) { records.push_back(record); };
  if (count > 0)
    guarded(path_, [&] {
      if (snapshot_) {
        snapshot_->readRecords(1, count, keep);
      } else {
        file_.readRecords(1, count, keep);
      }
    });
  return records;
}

std::vector<std::uint8_t> MarketSession::readAllBytes() const {
  const int count = recordCount();
  if (count <= 0) return {};
  if (snapshot_) {
    // What the file does not hold of the last record reads as zero bytes.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * RECORD_LENGTH, 0);
    const std::string_view read = snapshot_->bytes();
    std::copy_n(read.begin(), std::min(read.size(), bytes.size()), bytes.begin());
    return bytes;
  }
  return guarded(path_, [&] { return file_.recordBytes(1, count); });
}

std::vector<std::uint8_t> MarketSession::takeAllBytes() {
  if (!snapshot_) return readAllBytes();
  const int count = recordCount();
  std::vector<std::uint8_t> bytes = snapshot_->takeBytes();
  // What the file does not hold of the last record reads as zero bytes.
  bytes.resize(count <= 0 ? 0 : static_cast<std::size_t>(count) * RECORD_LENGTH, 0);
  return bytes;
}

MarketRecords MarketSession::readRecords() const {
  const auto whole = static_cast<std::size_t>(std::max<int>(recordCount(), 0)) * RECORD_LENGTH;
  if (snapshot_ && snapshot_->bytes().size() == whole)
    return MarketRecords::viewOf(snapshot_->bytes());
  return MarketRecords(readAllBytes());
}

void MarketSession::forEachRecord(
    const std::function<void(std::int16_t, const StockRecord&)>& each) const {
  const int count = recordCount();
  if (count > 0)
    guarded(path_, [&] {
      if (snapshot_) {
        snapshot_->readRecords(1, count, each);
      } else {
        file_.readRecords(1, count, each);
      }
    });
}

std::vector<std::string> MarketSession::replaceRecord(std::int16_t n, const StockRecord& record,
                                                      const JournalRow& row) {
  if (snapshot_) throw std::logic_error("a record written through a session that only reads");
  StockRecord copy = record;
  guarded(path_, [&] {
    file_.beginReplacement();
    file_.writeRecord(n, copy, record.prices);
    file_.journalReplacement(row);
  });
  try {
    file_.commitReplacement();
  } catch (const RuntimeError& error) {
    // Still replacing: the rename was not made and the file is as it was.
    if (file_.replacing()) {
      file_.abandonReplacement();
      fail(path_, error);
    }
    return {std::string(fileFailure(path_, error).what()) + " (after the new record was stored)"};
  }
  return {};
}

ContentHash MarketSession::contentHash() const {
  if (snapshot_) return snapshot_->contentHash();
  return guarded(path_, [&] { return file_.contentHash(); });
}

void MarketSession::close() {
  guarded(path_, [&] { file_.close(); });
}

std::vector<StockRecord> readMarket(const fs::path& folder) {
  MarketSession session(folder, MarketAccess::READ);
  return session.readAll();
}

std::vector<std::string> replaceMarket(const fs::path& folder,
                                       const std::vector<StockRecord>& records,
                                       std::optional<JournalRow> row) {
  return replaceMarketBytes(folder, encodeRecords(records), std::move(row));
}

std::vector<std::string> replaceMarketBytes(const fs::path& folder, const std::string& bytes,
                                            std::optional<JournalRow> row) {
  const fs::path path = marketPath(folder);
  std::error_code error;
  const bool existed = fs::exists(path, error);
  // A file that cannot be looked at is not a missing one: taken for one, it
  // would be journaled as new, or removed when the import fails.
  if (error) throw CliError(EXIT_FAILED, path.string() + ": cannot read: " + error.message());
  // The old file stays open and locked until the new one has its name, so
  // no other program works on either meanwhile.
  MarketFile old(path);
  guarded(path, [&] { old.open(); });
  // The file open() created for the lock goes again when nothing replaces it.
  auto failed = [&](const std::string& what, WriteFailure failure) {
    if (!existed) {
      std::error_code ignored;
      fs::remove(finalTarget(path), ignored);
    }
    return CliError(EXIT_FAILED, what + ": " + writeFailureText(failure));
  };
  FileReplacement replacement;
  WriteFailure failure = replacement.begin(path);
  if (failure == 0) failure = replacement.write(bytes.data(), bytes.size());
  if (failure != 0) throw failed("cannot write " + path.string(), failure);
  if (existed) {
    // The backup by the weekly run's rules: through a symlink, never over a
    // read-only MARKET.BAK, and only once complete.
    const fs::path backup = folder / BACKUP_NAME;
    const CopyOutcome copied = copyFile(path, backup);
    if (copied.what != CopyOutcome::COPIED)
      throw failed("cannot keep " + backup.string(), copied.failure);
  }
  // A journaled import keeps the file it replaces and appends its row, made
  // durable, between the new file's sync and its rename. Into a folder
  // without MARKET.DAT only an import that dates the weeks is journaled, as
  // init's file is: it starts the calendar.
  std::optional<RuntimeError> journalFailure;
  failure = replacement.commit(false, [&]() -> WriteFailure {
    if (!row || (!existed && !row->weekEnding)) return 0;
    row->after = hashOf(bytes);
    row->records = static_cast<std::int64_t>(bytes.size() / RECORD_LENGTH);
    try {
      old.journalChange(*row);
    } catch (const RuntimeError& journalError) {
      journalFailure = journalError;
      return EIO;
    }
    return 0;
  });
  if (journalFailure) {
    if (!existed) {
      std::error_code ignored;
      fs::remove(finalTarget(path), ignored);
    }
    fail(journalPathFor(path), *journalFailure);
  }
  if (!replacement.committed()) throw failed("cannot replace " + path.string(), failure);
  // From here the new records are MARKET.DAT: what fails now is a warning,
  // never a failure.
  std::vector<std::string> warnings;
  if (failure != 0)
    warnings.push_back(path.string() + " is replaced, but its folder could not be synced: " +
                       writeFailureText(failure));
  if (!replacement.ownerKept())
    warnings.push_back(replacement.target().string() +
                       " now belongs to this user: only root can keep another user's file theirs");
  if (!replacement.groupKept())
    warnings.push_back(replacement.target().string() +
                       " is now in this user's group: its group could not be kept");
  try {
    old.close();
  } catch (const RuntimeError&) {
    // The file closed is the one replaced, with nothing written to it.
  }
  return warnings;
}

}  // namespace blv
