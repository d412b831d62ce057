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
#include "common/market_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <limits>

#include "common/error_trap.h"
#include "common/numeric.h"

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

using RecordBytes = std::array<std::uint8_t, RECORD_LENGTH>;

void putSingle(RecordBytes& bytes, int offset, float value) {
  auto bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
}

float getSingle(const RecordBytes& bytes, int offset) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= static_cast<std::uint32_t>(bytes[static_cast<std::size_t>(offset + i)]) << (8 * i);
  return std::bit_cast<float>(bits);
}

void putText(RecordBytes& bytes, int offset, std::string_view text, int width) {
  std::string field = fitText(text, width);
  for (int i = 0; i < width; ++i)
    bytes[static_cast<std::size_t>(offset + i)] =
        static_cast<std::uint8_t>(field[static_cast<std::size_t>(i)]);
}

std::string getText(const RecordBytes& bytes, int offset, int width) {
  std::string text(static_cast<std::size_t>(width), ' ');
  for (int i = 0; i < width; ++i)
    text[static_cast<std::size_t>(i)] =
        static_cast<char>(bytes[static_cast<std::size_t>(offset + i)]);
  return text;
}

// Byte position of record n; n has been checked to be at least 1.
off_t recordOffset(std::int16_t n) {
  return (static_cast<off_t>(n) - 1) * static_cast<off_t>(RECORD_LENGTH);
}

void checkRecordNumber(std::int16_t n) {
  if (n < 1) raiseRuntimeError(BAD_RECORD_NUMBER);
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
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot)
    putSingle(bytes, PRICES_OFFSET + 4 * (slot - 1), record.prices[slot]);
  return bytes;
}

StockRecord decodeRecord(const std::array<std::uint8_t, RECORD_LENGTH>& bytes) {
  StockRecord record;
  record.name = getText(bytes, NAME_OFFSET, NAME_WIDTH);
  record.purchasePrice = getSingle(bytes, PURCHASE_PRICE_OFFSET);
  record.lineOfBusiness = getText(bytes, LINE_OF_BUSINESS_OFFSET, LINE_OF_BUSINESS_WIDTH);
  record.earnings = getSingle(bytes, EARNINGS_OFFSET);
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot)
    record.prices[slot] = getSingle(bytes, PRICES_OFFSET + 4 * (slot - 1));
  return record;
}

std::int16_t recordCountForLength(std::int64_t length) {
  return toInteger16(static_cast<double>(length) / RECORD_LENGTH);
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
  if (fd_ >= 0) {
    ::fsync(fd_);
    ::close(fd_);
  }
}

void MarketFile::open() {
  close();
  int fd;
  do {
    fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) raiseRuntimeError(errorNumberForFileFailure(errno));
  fd_ = fd;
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
  readFully(bytes.data(), bytes.size(), recordOffset(n));
  record = decodeRecord(bytes);
  work = record.prices;
}

void MarketFile::writeRecord(std::int16_t n, StockRecord& record, const PriceSlots& work) {
  checkRecordNumber(n);
  if (fd_ < 0) raiseRuntimeError(BAD_FILE_NUMBER);
  record.prices = work;
  RecordBytes bytes = encodeRecord(record);
  std::int64_t formerLength = length();
  off_t offset = recordOffset(n);
  // The record's bytes as they are now, so that a write the disk cannot
  // complete can be undone where it overwrote them.
  RecordBytes former{};
  std::size_t formerHeld = 0;
  if (offset < formerLength) {
    formerHeld = static_cast<std::size_t>(
        std::min<std::int64_t>(RECORD_LENGTH, formerLength - static_cast<std::int64_t>(offset)));
    readFully(former.data(), formerHeld, offset);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    int systemError = put < 0 ? errno : 0;
    // The disk took fewer bytes than the record: put back the old bytes that
    // were overwritten (that part is already on the disk, so it can be
    // written again) and take back whatever this write added, so the file
    // holds its records as before.
    std::size_t restore = std::min(done, formerHeld);
    std::size_t restored = 0;
    while (restored < restore) {
      ssize_t back = ::pwrite(fd_, former.data() + restored, restore - restored,
                              offset + static_cast<off_t>(restored));
      if (back > 0) {
        restored += static_cast<std::size_t>(back);
      } else if (back < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    if (offset + static_cast<off_t>(done) > formerLength) {
      while (::ftruncate(fd_, static_cast<off_t>(formerLength)) != 0 && errno == EINTR) {
      }
    }
    if (systemError == 0 || systemError == ENOSPC || systemError == EFBIG || systemError == EDQUOT)
      raiseRuntimeError(DISK_FULL);
    raiseRuntimeError(errorNumberForFileFailure(systemError));
  }
}

void MarketFile::close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  // The descriptor is given up whatever happens, so that a retried close
  // does not report a stale failure or close a reused number.
  int systemError = 0;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) systemError = errno;
  if (::close(fd) != 0 && systemError == 0 && errno != EINTR) systemError = errno;
  if (systemError != 0) raiseSystemError(systemError);
}

}  // namespace blv
