// StockRecord and MarketFile: the data file MARKET.DAT.
//
// MARKET.DAT is a sequence of 232-byte records with no header. Record n
// (from 1) starts at byte (n - 1) * 232. Each record is encoded field by field:
//   0  20 name            text, blank-padded
//  20   4 purchasePrice   single, little-endian IEEE 754
//  24  40 lineOfBusiness  text, blank-padded
//  64   4 earnings        single
//  68 164 prices          41 singles, slot 1 (most recent) first
// Texts are bytes of the PC character set, always held at their full width.
// Bytes beyond the end of the file read as zero bytes.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace blv {

constexpr int RECORD_LENGTH = 232;
constexpr int NAME_WIDTH = 20;
constexpr int LINE_OF_BUSINESS_WIDTH = 40;
constexpr int PRICE_SLOTS = 41;

constexpr std::int16_t ADVANCE_DECLINE_RECORD = 1;
constexpr std::int16_t DOW_RECORD = 2;
constexpr std::int16_t SP500_RECORD = 3;
constexpr std::int16_t FIRST_STOCK_RECORD = 4;

// 41 single-precision price slots numbered 1 to 41; slot 1 the most recent.
class PriceSlots {
 public:
  float& operator[](int slot) { return values_[static_cast<std::size_t>(slot - 1)]; }
  float operator[](int slot) const { return values_[static_cast<std::size_t>(slot - 1)]; }
  void fill(float value) { values_.fill(value); }
  bool operator==(const PriceSlots&) const = default;

 private:
  std::array<float, PRICE_SLOTS> values_{};
};

struct StockRecord {
  std::string name = std::string(NAME_WIDTH, ' ');  // always 20 bytes
  float purchasePrice = 0;
  std::string lineOfBusiness = std::string(LINE_OF_BUSINESS_WIDTH, ' ');  // always 40 bytes
  float earnings = 0;
  PriceSlots prices;
};

// Stores text into a field of the given width: cut on the right, blank-filled.
std::string fitText(std::string_view text, int width);

// The 232 bytes of a record, and the record of 232 bytes.
std::array<std::uint8_t, RECORD_LENGTH> encodeRecord(const StockRecord& record);
StockRecord decodeRecord(const std::array<std::uint8_t, RECORD_LENGTH>& bytes);

// The record count for a file length: length / 232 rounded half to even;
// raises error 6 when it does not fit a 16-bit signed integer.
std::int16_t recordCountForLength(std::int64_t length);

// The error number for a failure to open or write MARKET.DAT: 68 (write
// protected) when the file or its folder may not be written, otherwise the
// number of the operating-system error.
int errorNumberForFileFailure(int systemError);

class MarketFile {
 public:
  explicit MarketFile(std::filesystem::path path = "MARKET.DAT");
  ~MarketFile();
  MarketFile(const MarketFile&) = delete;
  MarketFile& operator=(const MarketFile&) = delete;

  // Opens the file for reading and writing, creating it empty when missing.
  void open();
  // The current length of the open file in bytes.
  std::int64_t length() const;
  // recordCountForLength(length()).
  std::int16_t recordCount() const;
  // Reads record n into record and copies its prices into work; raises
  // error 63 for n below 1.
  void readRecord(std::int16_t n, StockRecord& record, PriceSlots& work) const;
  // Copies work into record's prices and writes the whole record as record n.
  // A write the disk cannot complete raises error 61 after cutting the file
  // back to its former length.
  void writeRecord(std::int16_t n, StockRecord& record, const PriceSlots& work);
  // Makes the writes durable and closes the file; nothing when not open.
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  // Reads up to size bytes at offset; what lies beyond the end is left as is.
  void readFully(std::uint8_t* into, std::size_t size, off_t offset) const;

  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace blv
