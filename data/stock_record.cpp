// The 232-byte encoding of a stock record.
//
// A record is encoded field by field at the offsets listed in stock_record.h.
// The file's singles are little-endian IEEE 754, as the machine holds them:
// a single is copied as its four bytes and the 41 prices as one block. The
// build refuses a big-endian machine rather than carry a byte order that no
// build runs (the byte-by-byte form it would need costs a fifth more
// instructions in the weekly run). Text fields keep every byte as stored,
// zero bytes included, and are never trimmed.
#include "data/stock_record.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "core/numeric.h"

namespace blv {

static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559,
              "prices are IEEE 754 singles");
static_assert(std::endian::native == std::endian::little,
              "MARKET.DAT's singles are little-endian, as this machine must hold them");

namespace {

constexpr int NAME_OFFSET = 0;
constexpr int PURCHASE_PRICE_OFFSET = 20;
constexpr int LINE_OF_BUSINESS_OFFSET = 24;
constexpr int EARNINGS_OFFSET = 64;
constexpr int PRICES_OFFSET = 68;

void putSingle(RecordBytes& bytes, int offset, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  std::memcpy(bytes.data() + offset, &bits, sizeof bits);
}

float getSingle(const std::uint8_t* bytes, int offset) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, bytes + offset, sizeof bits);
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
  // The slots lie in order in memory as in the record: one copy.
  std::memcpy(bytes.data() + PRICES_OFFSET, record.prices.data(), 4 * PRICE_SLOTS);
  return bytes;
}

void decodeRecordInto(const RecordBytes& bytes, StockRecord& record) {
  auto text = [&](std::string& field, int offset, int width) {
    field.assign(reinterpret_cast<const char*>(bytes.data()) + offset,
                 static_cast<std::size_t>(width));
  };
  text(record.name, NAME_OFFSET, NAME_WIDTH);
  record.purchasePrice = getSingle(bytes.data(), PURCHASE_PRICE_OFFSET);
  text(record.lineOfBusiness, LINE_OF_BUSINESS_OFFSET, LINE_OF_BUSINESS_WIDTH);
  decodeFiguresInto(bytes.data(), record.earnings, record.prices);
}

void decodeFiguresInto(const std::uint8_t* bytes, float& earnings, PriceSlots& prices) {
  earnings = getSingle(bytes, EARNINGS_OFFSET);
  // The slots lie in order in memory as in the record: one copy.
  std::memcpy(prices.data(), bytes + PRICES_OFFSET, 4 * PRICE_SLOTS);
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
