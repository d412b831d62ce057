// Fuzz target of the record decoder (data/stock_record): any 232 bytes of
// MARKET.DAT, damaged ones included. The input's first 232 bytes are one
// record and the next 232 another (both padded with zero bytes); its first
// eight bytes are also a file length.
//
// Promises checked:
// - a record decoded and encoded again gives the same 232 bytes, NaN
//   payloads and zero bytes in the texts included, also after the record was
//   copied as the programs copy it;
// - the decoded fields are the bytes at their offsets: texts at full width,
//   singles little-endian bit for bit;
// - decoding into a record that held another gives what a fresh decode gives;
// - the record count of a file length is the length / 232 rounded half to
//   even, or error 6 when that does not fit a 16-bit integer.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/runtime_error.h"
#include "data/stock_record.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using blv::RECORD_LENGTH;
using blv::RecordBytes;

RecordBytes recordAt(const std::uint8_t* data, std::size_t size, std::size_t offset) {
  RecordBytes bytes{};
  if (offset < size)
    std::memcpy(bytes.data(), data + offset, std::min<std::size_t>(size - offset, RECORD_LENGTH));
  return bytes;
}

std::uint32_t littleEndianAt(const RecordBytes& bytes, std::size_t offset) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) bits |= std::uint32_t{bytes[offset + i]} << (8 * i);
  return bits;
}

std::string textAt(const RecordBytes& bytes, std::size_t offset, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + offset, width);
}

void checkFields(const blv::StockRecord& record, const RecordBytes& bytes) {
  FUZZ_CHECK(record.name == textAt(bytes, 0, blv::NAME_WIDTH));
  FUZZ_CHECK(record.lineOfBusiness == textAt(bytes, 24, blv::LINE_OF_BUSINESS_WIDTH));
  FUZZ_CHECK(std::bit_cast<std::uint32_t>(record.purchasePrice) == littleEndianAt(bytes, 20));
  FUZZ_CHECK(std::bit_cast<std::uint32_t>(record.earnings) == littleEndianAt(bytes, 64));
  for (int slot = 1; slot <= blv::PRICE_SLOTS; ++slot)
    FUZZ_CHECK(std::bit_cast<std::uint32_t>(record.prices[slot]) ==
               littleEndianAt(bytes, 68 + 4 * static_cast<std::size_t>(slot - 1)));
}

void checkRecordCount(std::int64_t length) {
  const std::int64_t whole = length / RECORD_LENGTH;
  const std::int64_t rest = length % RECORD_LENGTH;
  const std::int64_t half = RECORD_LENGTH / 2;
  const std::int64_t expected = whole + (rest > half || (rest == half && whole % 2 != 0) ? 1 : 0);
  bool overflow = false;
  bool otherError = false;
  std::int64_t count = -1;
  try {
    count = blv::recordCountForLength(length);
  } catch (const blv::RuntimeError& e) {
    overflow = e.number() == blv::ErrorNumber::OVERFLOW;
    otherError = !overflow;
  }
  FUZZ_CHECK(!otherError);
  if (expected > 32767)
    FUZZ_CHECK(overflow);
  else
    FUZZ_CHECK(!overflow && count == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace blv;
  const RecordBytes first = recordAt(data, size, 0);
  const RecordBytes second = recordAt(data, size, RECORD_LENGTH);

  StockRecord record = decodeRecord(first);
  checkFields(record, first);
  FUZZ_CHECK(encodeRecord(record) == first);
  const StockRecord copy = record;
  FUZZ_CHECK(encodeRecord(copy) == first);

  decodeRecordInto(second, record);
  checkFields(record, second);
  FUZZ_CHECK(encodeRecord(record) == second);
  FUZZ_CHECK(encodeRecord(decodeRecord(second)) == second);

  std::uint64_t length = 0;
  for (std::size_t i = 0; i < 8; ++i) length |= std::uint64_t{first[i]} << (8 * i);
  // Lengths near the largest count matter most; every larger one overflows.
  checkRecordCount(static_cast<std::int64_t>(length % (std::uint64_t{RECORD_LENGTH} * 40000)));
  checkRecordCount(static_cast<std::int64_t>(length >> 1));
  return 0;
}
