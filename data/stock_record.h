// StockRecord: one 232-byte record of MARKET.DAT, and its encoding.
//
// MARKET.DAT is a sequence of 232-byte records with no header. Record n
// (from 1) starts at byte (n - 1) * 232. Each record is encoded field by field:
//   0  20 name            text, blank-padded
//  20   4 purchasePrice   single, little-endian IEEE 754
//  24  40 lineOfBusiness  text, blank-padded
//  64   4 earnings        single
//  68 164 prices          41 singles, slot 1 (most recent) first
// Texts are bytes of the PC character set, always held at their full width.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace blv {

constexpr int RECORD_LENGTH = 232;
constexpr int NAME_WIDTH = 20;
constexpr int LINE_OF_BUSINESS_WIDTH = 40;
constexpr int PRICE_SLOTS = 41;
// The slots of record 1 (ADVANCE_DECLINE_RECORD) that hold the
// advance/decline line: its latest value and the fifteen before it.
constexpr int LINE_SLOTS = 16;

constexpr std::int16_t ADVANCE_DECLINE_RECORD = 1;
constexpr std::int16_t DOW_RECORD = 2;
constexpr std::int16_t SP500_RECORD = 3;
constexpr std::int16_t FIRST_STOCK_RECORD = 4;

// The highest number a record can have.
constexpr std::int64_t HIGHEST_RECORD = 32767;

using RecordBytes = std::array<std::uint8_t, RECORD_LENGTH>;

// 41 single-precision price slots numbered 1 to 41; slot 1 the most recent.
class PriceSlots {
 public:
  float& operator[](int slot) { return values_[static_cast<std::size_t>(slot - 1)]; }
  float operator[](int slot) const { return values_[static_cast<std::size_t>(slot - 1)]; }
  void fill(float value) { values_.fill(value); }
  // The slots 1 to PRICE_SLOTS in order, for copying them as a block.
  float* data() { return values_.data(); }
  const float* data() const { return values_.data(); }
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
RecordBytes encodeRecord(const StockRecord& record);
StockRecord decodeRecord(const RecordBytes& bytes);
// Decodes into an existing record, reusing its texts' storage: the weekly
// run reads every record into the same one.
void decodeRecordInto(const RecordBytes& bytes, StockRecord& record);
// Only the figures of the record at `bytes` (its 232 bytes): what a check
// of a price against the history reads, without the texts.
void decodeFiguresInto(const std::uint8_t* bytes, float& earnings, PriceSlots& prices);
// The bytes of a whole MARKET.DAT holding records, record 1 first.
std::string encodeRecords(const std::vector<StockRecord>& records);

// The record count for a file length: length / 232 rounded half to even;
// raises error 6 when it does not fit a 16-bit signed integer.
std::int16_t recordCountForLength(std::int64_t length);

}  // namespace blv
