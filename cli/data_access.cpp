// MARKET.DAT for belvaro.
//
// Every read and write goes through MarketFile, so the records are encoded
// and checked exactly as the three programs do it. A run-time error of the
// file layer ends the command with status 1 and the standard text of its
// number.
#include "cli/data_access.h"

#include <iostream>
#include <string>
#include <system_error>

#include "cli/cli_error.h"
#include "core/runtime_error.h"
#include "data/file_writer.h"

namespace blv {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const RuntimeError& error) {
  // Another program holding the file is never waited for.
  if (error.number() == ErrorNumber::FILE_IN_USE)
    throw CliError(EXIT_BUSY, "MARKET.DAT is in use by another program");
  throw CliError(EXIT_FAILED,
                 path.string() + ": " + std::string(standardErrorText(error.number())));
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

fs::path marketPath(const fs::path& folder) {
  return folder / "MARKET.DAT";
}

MarketSession::MarketSession(const fs::path& folder) : path_(marketPath(folder)), file_(path_) {
  std::error_code error;
  if (!fs::is_regular_file(path_, error))
    throw CliError(EXIT_FAILED, path_.string() + " does not exist (or is not a file)");
  guarded(path_, [&] { file_.open(); });
}

MarketSession::~MarketSession() {
  try {
    file_.close();
  } catch (const RuntimeError&) {
    // A failure here was not asked about; close() reports it when it is.
  }
}

std::int16_t MarketSession::recordCount() const {
  return guarded(path_, [&] { return file_.recordCount(); });
}

std::vector<StockRecord> MarketSession::readAll() const {
  std::vector<StockRecord> records;
  std::int16_t count = recordCount();
  for (std::int16_t n = 1; n <= count; ++n) {
    StockRecord record;
    PriceSlots work;
    guarded(path_, [&] { file_.readRecord(n, record, work); });
    records.push_back(record);
  }
  return records;
}

void MarketSession::write(std::int16_t n, const StockRecord& record) {
  StockRecord copy = record;
  guarded(path_, [&] { file_.writeRecord(n, copy, record.prices); });
}

void MarketSession::close() {
  guarded(path_, [&] { file_.close(); });
}

std::vector<StockRecord> readMarket(const fs::path& folder) {
  MarketSession session(folder);
  return session.readAll();
}

void replaceMarket(const fs::path& folder, const std::vector<StockRecord>& records) {
  const fs::path path = marketPath(folder);
  std::error_code error;
  const bool existed = fs::exists(path, error);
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
  if (failure == 0) {
    const std::string bytes = encodeRecords(records);
    failure = replacement.write(bytes.data(), bytes.size());
  }
  if (failure != 0) throw failed("cannot write " + path.string(), failure);
  if (existed) {
    // The backup by the weekly run's rules: through a symlink, never over a
    // read-only MARKET.BAK, and only once complete.
    const fs::path backup = folder / BACKUP_NAME;
    const CopyOutcome copied = copyFile(path, backup);
    if (copied.what != CopyOutcome::COPIED)
      throw failed("cannot keep " + backup.string(), copied.failure);
  }
  failure = replacement.commit();
  if (!replacement.committed()) throw failed("cannot replace " + path.string(), failure);
  // From here on the new file is in place: what fails now is told, not failed.
  if (failure != 0)
    std::cerr << "belvaro: " << path.string()
              << " is replaced, but its folder could not be synced: " << writeFailureText(failure)
              << "\n";
  if (!replacement.ownerKept())
    std::cerr << "belvaro: " << replacement.target().string()
              << " now belongs to this user: only root can keep another user's file theirs\n";
  if (!replacement.groupKept())
    std::cerr << "belvaro: " << replacement.target().string()
              << " is now in this user's group: its group could not be kept\n";
  try {
    old.close();
  } catch (const RuntimeError&) {
    // The file closed is the one replaced, with nothing written to it.
  }
}

}  // namespace blv
