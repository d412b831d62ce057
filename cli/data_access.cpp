// MARKET.DAT for belvaro.
//
// Every read and write goes through MarketFile, so the records are encoded
// and checked exactly as the three programs do it. A run-time error of the
// file layer ends the command with status 1 and the standard text of its
// number.
#include "cli/data_access.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "cli/cli_error.h"
#include "core/runtime_error.h"

namespace blv {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const RuntimeError& error) {
  // Another program holding the file is never waited for.
  if (error.number() == FILE_IN_USE_ERROR)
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

fs::path temporaryBeside(const fs::path& path) {
  return path.parent_path() / ("." + path.filename().string() + "." + std::to_string(getpid()));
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
  bool existed = fs::exists(path, error);
  // The old file stays open and locked until the new one has its name, so
  // no other program works on either meanwhile.
  MarketFile old(path);
  guarded(path, [&] { old.open(); });
  // Named as the file layer names its replacements, so that the next open
  // removes what a killed import left.
  std::string name = (folder / (replacementPrefix("MARKET.DAT") + "XXXXXX")).string();
  int fd = ::mkstemp(name.data());
  if (fd < 0) throw CliError(EXIT_FAILED, "cannot create a file in " + folder.string());
  // The new file gets the old one's permissions, or those of a new file.
  struct stat st {};
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, existed && ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0666 & ~mask);
  ::close(fd);
  const fs::path temporary = name;
  try {
    MarketFile file(temporary);
    file.open();
    std::int16_t n = 1;
    for (const StockRecord& record : records) {
      StockRecord copy = record;
      file.writeRecord(n++, copy, record.prices);
    }
    file.close();
  } catch (const RuntimeError& failure) {
    fs::remove(temporary, error);
    fail(temporary, failure);
  }
  if (existed) {
    const fs::path backup = folder / "MARKET.BAK";
    const fs::path backupTemporary = temporaryBeside(backup);
    fs::remove(backupTemporary, error);
    if (!fs::copy_file(path, backupTemporary, error) ||
        (fs::rename(backupTemporary, backup, error), error)) {
      std::error_code ignored;
      fs::remove(backupTemporary, ignored);
      fs::remove(temporary, ignored);
      throw CliError(EXIT_FAILED, "cannot keep " + backup.string() + ": " + error.message());
    }
  }
  fs::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    if (!existed) fs::remove(path, ignored);
    throw CliError(EXIT_FAILED, "cannot replace " + path.string() + ": " + error.message());
  }
  guarded(path, [&] { old.close(); });
}

}  // namespace blv
