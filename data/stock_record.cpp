// The 232-byte encoding of a stock record.
//
// A record is encoded byte by byte at the offsets listed in stock_record.h,
// so MARKET.DAT holds the same bytes on any host; singles go through their
// bit patterns (std::bit_cast), least significant byte first. Text fields
// keep every byte as stored, zero bytes included, and are never trimmed.
#include "data/stock_record.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "core/numeric.h"

namespace blv {

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "prices are IEEE 754 singles");

namespace {

constexpr int NAME_OFFSET = 0;
constexpr int PURCHASE_PRICE_OFFSET = 20;
constexpr int LINE_OF_BUSINESS_OFFSET = 24;
constexpr int EARNINGS_OFFSET = 64;
constexpr int PRICES_OFFSET = 68;

// One store where the machine is little-endian too.
void putSingle(RecordBytes& bytes, int offset, float value) {
  auto bits = std::bit_cast<std::uint32_t>(value);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes.data() + offset, &bits, sizeof bits);
  } else {
    for (int i = 0; i < 4; ++i)
      bytes[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

// The file's singles are little-endian: one load where the machine is too.
float getSingle(const RecordBytes& bytes, int offset) {
  std::uint32_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, bytes.data() + offset, sizeof bits);
  } else {
    for (int i = 0; i < 4; ++i)
      bits |= static_cast<std::uint32_t>(bytes[static_cast<std::size_t>(offset + i)]) << (8 * i);
  }
  return std::bit_cast<float>(bits);
}

// The field as fitText gives it, straight into the record's bytes.
void putText(RecordBytes& bytes, int offset, std::string_view text, int width) {
  const auto size = static_cast<std::size_t>(width);
  const std::size_t kept = std::min(text.size(), size);
  std::memcpy(bytes.data() + offset, text.data(), kept);
  std::memset(bytes.data() + offset + kept, ' ', size - kept);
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
  // The slots lie in order in memory as in the record: one copy where the
  // machine is little-endian too.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes.data() + PRICES_OFFSET, record.prices.data(), 4 * PRICE_SLOTS);
  } else {
    for (int slot = 1; slot <= PRICE_SLOTS; ++slot)
      putSingle(bytes, PRICES_OFFSET + 4 * (slot - 1), record.prices[slot]);
  }
  return bytes;
}

void decodeRecordInto(const RecordBytes& bytes, StockRecord& record) {
  auto text = [&](std::string& field, int offset, int width) {
    field.assign(reinterpret_cast<const char*>(bytes.data()) + offset,
                 static_cast<std::size_t>(width));
  };
  text(record.name, NAME_OFFSET, NAME_WIDTH);
  record.purchasePrice = getSingle(bytes, PURCHASE_PRICE_OFFSET);
  text(record.lineOfBusiness, LINE_OF_BUSINESS_OFFSET, LINE_OF_BUSINESS_WIDTH);
  record.earnings = getSingle(bytes, EARNINGS_OFFSET);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(record.prices.data(), bytes.data() + PRICES_OFFSET, 4 * PRICE_SLOTS);
  } else {
    for (int slot = 1; slot <= PRICE_SLOTS; ++slot)
      record.prices[slot] = getSingle(bytes, PRICES_OFFSET + 4 * (slot - 1));
  }
}

StockRecord decodeRecord(const std::array<std::uint8_t, RECORD_LENGTH>& bytes) {
  StockRecord record;
  decodeRecordInto(bytes, record);
  return record;
}

std::int16_t recordCountForLength(std::int64_t length) {
  return toInteger16(static_cast<double>(length) / RECORD_LENGTH);
}

std::string encodeRecords(const std::vector<StockRecord>& records) {
  std::string bytes;
  bytes.reserve(records.size() * RECORD_LENGTH);
  for (const StockRecord& record : records) {
    const RecordBytes encoded = encodeRecord(record);
    bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
  }
  return bytes;
}

}  // namespace blv
