/*
 * Pins down how stock records are laid out in MARKET.DAT and how the class that owns the open file
 * behaves, by comparing raw bytes, record counts and error numbers. The first tests exercise pure
 * functions. The fixture tests then drive open, read, write and close on a file in a private
 * folder, and a derived fixture adds the replacement sequence of begin, write, then commit or
 * abandon. Steps that change process-wide state, such as size limits, user id or environment, run
 * in a child process that reports through its exit status. The expected contents are mostly built
 * independently from seeded random bytes, so a mismatch can be reproduced.
 */
#include "data/market_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "program/error_trap.h"
#include "tests/support/bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/errors.h"

namespace blv {
namespace {

namespace fs = std::filesystem;
// Turns the fixed-size array into the container that the file helpers return, so encoded records
// can be compared directly with slices of a file.
Bytes asBytes(const std::array<std::uint8_t, RECORD_LENGTH>& record) {
  return Bytes(record.begin(), record.end());
}

// Gives each test its own folder and a path for MARKET.DAT that does not exist yet. The tests look
// for leftover files beside it and try to take its lock, so sharing a folder would make them
// disturb each other.
class MarketFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, hence a modifiable string whose final
    // content is the folder name.
    std::string pattern = (fs::temp_directory_path() / "blv_market_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // mkdtemp grants rights to the owner alone. Reading and searching are opened to everybody so
    // that a child that has given up root can still reach the file.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    path_ = dir_ / "MARKET.DAT";
  }
  void TearDown() override {
    // Cleanup errors are collected and dropped, so a folder that cannot be removed does not throw
    // out of the teardown.
    std::error_code ignored;
    // A test may leave the folder without write permission, and its entries could not be deleted
    // until the owner has it back.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  // A record with distinct values in every field.
  static StockRecord sampleRecord() {
    StockRecord record;
    // The texts are padded to the full field width here, so that a record read back compares equal
    // to this one without further fitting.
    record.name = fitText("Acme Widgets", NAME_WIDTH);
    record.purchasePrice = 42.5f;
    record.lineOfBusiness = fitText("Industrial machinery", LINE_OF_BUSINESS_WIDTH);
    record.earnings = 3.15f;
    // Price slots count from 1. Slot 1 becomes 40.01 and slot 41 becomes 40.41, so swapped or
    // shifted slots show up in a comparison.
    for (int slot = 1; slot <= PRICE_SLOTS; ++slot)
      record.prices[slot] = 40.0f + static_cast<float>(slot) * 0.01f;
    return record;
  }

  fs::path dir_;
  fs::path path_;
};

TEST(FitText, CutsAndPadsToTheFieldWidth) {
  struct Case {
    std::string text;
    int width;
    std::string expected;
  };
  // Covers shorter, exactly fitting, longer and empty texts for both field widths. "International
  // Busine" is exactly 20 characters and must come back untouched, while leading blanks count as
  // text and stay.
  const Case cases[] = {
      {"IBM", 20, "IBM" + std::string(17, ' ')},
      {"International Busine", 20, "International Busine"},
      {"International Business Machines", 20, "International Busine"},
      {"", 20, std::string(20, ' ')},
      {"  x  ", 20, "  x  " + std::string(15, ' ')},
      {"Computers", 40, "Computers" + std::string(31, ' ')},
      {std::string(45, 'L'), 40, std::string(40, 'L')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.width));
    EXPECT_EQ(fitText(c.text, c.width), c.expected);
  }
}

TEST(RecordEncoding, MatchesBytesWrittenOutByHand) {
  StockRecord record;
  record.name = "ACME";  // shorter than the field: padded when encoded
  record.purchasePrice = 1.5f;
  record.lineOfBusiness = "Tools";
  record.earnings = -2.25f;
  record.prices[1] = 100.0f;
  record.prices[2] = 0.1f;
  record.prices[41] = -0.0f;

  // Starting from zeros also checks the slots left unset: prices 3 to 40 must be encoded as zero
  // bytes.
  Bytes expected(RECORD_LENGTH, 0);
  // Written out with the padding: 4 letters and 16 blanks. The loop below copies 20 characters and
  // so leaves out the terminating zero of the literal, which is not part of the field.
  const char name[] = "ACME                ";
  const char business[] = "Tools                                   ";
  for (int i = 0; i < 20; ++i)
    expected[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(name[i]);
  for (int i = 0; i < 40; ++i)
    expected[static_cast<std::size_t>(24 + i)] = static_cast<std::uint8_t>(business[i]);
  // Places a four-byte single at its offset, lowest byte first. The name takes bytes 0 to 19, so
  // the purchase price is at 20, the business text at 24 and the earnings at 64. Price slot n is
  // at 68 + 4 * (n - 1), which puts slot 41 at 228 and ends the record at 232.
  auto put = [&](std::size_t offset, std::initializer_list<std::uint8_t> four) {
    std::copy(four.begin(), four.end(), expected.begin() + static_cast<std::ptrdiff_t>(offset));
  };
  put(20, {0x00, 0x00, 0xC0, 0x3F});   // 1.5
  put(64, {0x00, 0x00, 0x10, 0xC0});   // -2.25
  put(68, {0x00, 0x00, 0xC8, 0x42});   // prices[1] = 100
  put(72, {0xCD, 0xCC, 0xCC, 0x3D});   // prices[2] = 0.1 as a single
  put(228, {0x00, 0x00, 0x00, 0x80});  // prices[41] = -0

  EXPECT_EQ(asBytes(encodeRecord(record)), expected);

  StockRecord decoded = decodeRecord(encodeRecord(record));
  // Decoding keeps the padding: the name comes back as 20 characters, not as the four that were
  // assigned.
  EXPECT_EQ(decoded.name, name);
  EXPECT_EQ(decoded.lineOfBusiness, business);
  EXPECT_EQ(decoded.earnings, -2.25f);
  // Minus zero compares equal to zero, so the sign has to be tested on its own.
  EXPECT_TRUE(std::signbit(decoded.prices[41]));
}

TEST(RecordEncoding, EveryBytePatternDecodesAndEncodesBackUnchanged) {
  // Random bytes hold NaNs, infinities, denormals and zero bytes in texts.
  for (unsigned seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    // The seed makes the bytes repeatable, and the trace names the seed of a failing record.
    Bytes bytes = randomBytes(RECORD_LENGTH, seed);
    std::array<std::uint8_t, RECORD_LENGTH> record{};
    std::copy(bytes.begin(), bytes.end(), record.begin());
    // The comparison is made on bytes because a NaN is unequal even to itself, so comparing
    // decoded floats would fail on correct results.
    EXPECT_EQ(asBytes(encodeRecord(decodeRecord(record))), bytes);
  }
}

TEST(RecordCount, RoundsTheLengthHalfToEven) {
  struct Case {
    // Wide enough for the last case of 232,000,000,000 bytes, which would overflow a 32-bit
    // integer.
    std::int64_t length;
    int expected;  // -1: error 6
  };
  // The cases sit just below, on and just above half a record. For example 232 * 5 + 116 is 5.5
  // records and goes up to the even 6, whereas 232 * 6 + 116 is 6.5 and goes down to the same 6.
  // The limit is 32767, the largest 16-bit record number.
  const Case cases[] = {
      {0, 0},
      {115, 0},
      {116, 0},  // half a record, 0 is even
      {117, 1},
      {232, 1},
      {348, 2},  // 1.5 to the even 2
      {812, 4},  // 3.5 to the even 4
      {232 * 5 + 115, 5},
      {232 * 5 + 116, 6},
      {232 * 6 + 116, 6},
      {232 * 5 + 117, 6},
      {232 * 10 + 116, 10},
      {232 * 11 + 116, 12},
      {232 * 32767, 32767},
      {232 * 32767 + 115, 32767},
      {232 * 32767 + 116, -1},  // 32767.5 goes to the even 32768
      {232 * 32768, -1},
      {std::int64_t{232} * 1'000'000'000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // A count cannot be negative, which leaves -1 free to mark the lengths that must raise an
    // error.
    if (c.expected < 0) {
      EXPECT_EQ(errorNumberOf([&] { recordCountForLength(c.length); }), ErrorNumber::OVERFLOW);
    } else {
      EXPECT_EQ(recordCountForLength(c.length), c.expected);
    }
  }
}

TEST_F(MarketFileTest, RecordCountFollowsTheLengthOfTheOpenFile) {
  struct Case {
    off_t length;
    int expected;  // -1: error 6
  };
  const Case cases[] = {
      {232 * 5 + 115, 5}, {232 * 5 + 116, 6}, {232 * 6 + 116, 6}, {232 * 5 + 117, 6},
      {116, 0},           {348, 2},           {812, 4},           {232 * 32768, -1},
  };
  // One object stays open through all the cases, so the count has to be taken from the current
  // length each time and not remembered from the open. The oversized case is also reachable only
  // this way, because opening a file of that length is refused.
  MarketFile file(path_);
  file.open();
  EXPECT_EQ(file.recordCount(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Changes the length by path, behind the back of the open object. The lengths both grow and
    // shrink from case to case.
    ASSERT_EQ(truncate(path_.c_str(), c.length), 0);  // sparse: no disk space used
    if (c.expected < 0) {
      EXPECT_EQ(errorNumberOf([&] { file.recordCount(); }), ErrorNumber::OVERFLOW);
    } else {
      EXPECT_EQ(file.recordCount(), c.expected);
    }
  }
}

TEST_F(MarketFileTest, OpenCreatesAMissingFileEmptyAndKeepsAnExistingOne) {
  MarketFile file(path_);
  file.open();
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(file.recordCount(), 0);
  file.close();

  Bytes contents = randomBytes(232 * 3, 7);
  // The file is closed at this point, so the next open meets existing contents that it must
  // neither truncate nor alter.
  writeFile(path_, contents);
  file.open();
  file.open();  // opening again closes first
  EXPECT_EQ(file.recordCount(), 3);
  file.close();
  // Closing a file that is already closed is allowed and has no effect on its bytes.
  file.close();
  EXPECT_EQ(fileBytes(path_), contents);
}

TEST_F(MarketFileTest, RecordRoundTripsBitForBit) {
  StockRecord record = sampleRecord();
  // The working prices start as a copy and then take values that a conversion or a comparison by
  // value could lose: a NaN payload, infinity, the smallest denormal and minus zero.
  PriceSlots work = record.prices;
  work[1] = std::bit_cast<float>(std::uint32_t{0x7FC01234});  // a NaN with a payload
  work[2] = std::numeric_limits<float>::infinity();
  work[3] = std::numeric_limits<float>::denorm_min();
  work[4] = -0.0f;
  // The single just below 10.025f differs from it in the last bit, so any rounding on the way to
  // the file would show.
  work[5] = std::nextafter(10.025f, 0.0f);

  MarketFile file(path_);
  file.open();
  file.writeRecord(1, record, work);
  file.writeRecord(2, record, work);
  EXPECT_EQ(file.recordCount(), 2);
  file.close();

  // Must be encoded after the writes: writeRecord copies the working prices into the record, and
  // before that the encoding would still hold the sample prices.
  Bytes expected = asBytes(encodeRecord(record));
  Bytes written = fileBytes(path_);
  ASSERT_EQ(written.size(), 2u * RECORD_LENGTH);
  // Skips record 1 and compares bytes 232 to 463, which proves that record 2 starts one record
  // length into the file.
  EXPECT_EQ(Bytes(written.begin() + RECORD_LENGTH, written.end()), expected);

  file.open();
  StockRecord back;
  PriceSlots backWork;
  file.readRecord(2, back, backWork);
  // Encoded bytes are compared instead of the structures, since the NaN in slot 1 would make equal
  // records differ.
  EXPECT_EQ(asBytes(encodeRecord(back)), expected);
  EXPECT_EQ(back.name, record.name);
  EXPECT_EQ(back.lineOfBusiness, record.lineOfBusiness);
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot) {
    SCOPED_TRACE(slot);
    // Comparing bit patterns keeps the NaN payload and the sign of zero significant, which a float
    // comparison would not.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(backWork[slot]),
              std::bit_cast<std::uint32_t>(work[slot]));
  }
}

TEST_F(MarketFileTest, WriteStoresTheWorkingPricesAndReadFillsThem) {
  StockRecord record = sampleRecord();  // its own prices are 40.01 ...
  PriceSlots work;
  // The slots hold 101 to 141, clearly apart from the record's own prices, so it is visible which
  // of the two sets was stored.
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot) work[slot] = static_cast<float>(100 + slot);

  MarketFile file(path_);
  file.open();
  file.writeRecord(1, record, work);
  EXPECT_EQ(record.prices, work);  // copied into the current record first

  StockRecord back;
  PriceSlots backWork;
  // A slot that the read forgot to fill would keep -1 and fail the comparison below.
  backWork.fill(-1.0f);
  file.readRecord(1, back, backWork);
  EXPECT_EQ(back.prices, work);
  EXPECT_EQ(backWork, work);
  EXPECT_EQ(back.purchasePrice, 42.5f);
  EXPECT_EQ(back.earnings, 3.15f);
}

TEST_F(MarketFileTest, RecordBeyondTheEndReadsAsZerosAndChangesNothing) {
  // The file has 564 bytes: two whole records and 100 bytes of a third. That is about 2.43
  // records, hence a count of 2 although record 3 has bytes in the file.
  Bytes contents = randomBytes(232 * 2 + 100, 11);
  writeFile(path_, contents);
  MarketFile file(path_);
  file.open();
  ASSERT_EQ(file.recordCount(), 2);

  StockRecord record = sampleRecord();
  PriceSlots work = record.prices;
  file.readRecord(4, record, work);  // wholly beyond the end
  // The missing texts are zero bytes and not blanks, so they differ from a fitted empty text.
  EXPECT_EQ(record.name, std::string(20, '\0'));
  EXPECT_EQ(record.lineOfBusiness, std::string(40, '\0'));
  EXPECT_EQ(asBytes(encodeRecord(record)), Bytes(RECORD_LENGTH, 0));
  EXPECT_EQ(work, PriceSlots{});

  file.readRecord(3, record, work);  // partly beyond: 100 bytes, then zeros
  // Record 3 begins at byte 464. Its first 100 bytes come from the file and the other 132 are
  // filled with zeros.
  Bytes expected(contents.begin() + 2 * RECORD_LENGTH, contents.end());
  expected.resize(RECORD_LENGTH, 0);
  EXPECT_EQ(asBytes(encodeRecord(record)), expected);

  // The highest record number works too and would start at byte 7,601,712. Reading there must not
  // extend the file, which the final comparison confirms.
  file.readRecord(32767, record, work);
  EXPECT_EQ(asBytes(encodeRecord(record)), Bytes(RECORD_LENGTH, 0));
  file.close();
  EXPECT_EQ(fileBytes(path_), contents);
}

TEST_F(MarketFileTest, RecordBytesAreTheFileInBlocksWithZeroBytesBeyondItsEnd) {
  // More than one read block, and a last record only partly in the file.
  const Bytes contents = randomBytes(232 * 5000 + 150, 17);
  writeFile(path_, contents);
  MarketFile file(path_);
  file.open();
  struct Case {
    std::int16_t first;
    int count;
  };
  // Record 5001 has 150 bytes in the file. The ranges end there, run past it, begin in the middle,
  // hold just that record, lie wholly beyond the end, or are empty; an empty range gives no bytes.
  const Case cases[] = {{1, 5001}, {1, 5100}, {4520, 600}, {5001, 1}, {6000, 3}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    Bytes expected(static_cast<std::size_t>(c.count) * RECORD_LENGTH, 0);
    const std::size_t from = static_cast<std::size_t>(c.first - 1) * RECORD_LENGTH;
    // Record 6000 would start at byte 1,391,768, beyond the 1,160,150 in the file. Without this
    // check the iterators would be formed outside the vector; as it is, the expected bytes stay
    // zero.
    if (from < contents.size())
      std::copy(contents.begin() + static_cast<std::ptrdiff_t>(from),
                contents.begin() +
                    static_cast<std::ptrdiff_t>(std::min(contents.size(), from + expected.size())),
                expected.begin());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both buffers, which can exceed a
    // megabyte each.
    EXPECT_TRUE(file.recordBytes(c.first, c.count) == expected);
  }
  // The hash formed from the reads is the file's.
  EXPECT_EQ(
      file.contentHash(),
      hashOf(std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size())));
  EXPECT_EQ(errorNumberOf([&] { file.recordBytes(0, 1); }), ErrorNumber::BAD_RECORD_NUMBER);
}

TEST_F(MarketFileTest, RecordsReadInBlocksAreTheRecordsReadOneByOne) {
  // Several blocks and a last record only partly in the file.
  const Bytes contents = randomBytes(232 * 700 + 150, 13);
  writeFile(path_, contents);
  MarketFile file(path_);
  file.open();
  // 700 records and 150 bytes are about 700.65 records, so the partial one is counted.
  ASSERT_EQ(file.recordCount(), 701);
  struct Case {
    std::int16_t first;
    int count;
  };
  // The range 600 with count 110 runs to record 709, past the last one at 701. The callback is
  // expected for those records as well, just as single reads beyond the end succeed.
  const Case cases[] = {{1, 701}, {1, 282}, {282, 2}, {600, 110}, {701, 1}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    std::vector<std::int16_t> numbers;
    file.readRecords(c.first, c.count, [&](std::int16_t n, const StockRecord& record) {
      StockRecord one;
      PriceSlots work;
      // A single read of the same record is made from inside the callback. The block read has to
      // survive this: it must carry on with the right records although the file was read in
      // between.
      file.readRecord(n, one, work);
      EXPECT_EQ(asBytes(encodeRecord(record)), asBytes(encodeRecord(one))) << n;
      numbers.push_back(n);
    });
    // Stops here on a wrong number of calls, because the loop below indexes the vector up to the
    // requested count.
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(c.count));
    // The callback must receive consecutive numbers in ascending order, with none repeated or left
    // out.
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(numbers[static_cast<std::size_t>(i)], c.first + i);
  }
  EXPECT_EQ(
      file.contentHash(),
      hashOf(std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size())));
  EXPECT_EQ(errorNumberOf([&] { file.readRecords(0, 1, [](std::int16_t, const StockRecord&) {}); }),
            ErrorNumber::BAD_RECORD_NUMBER);
  file.close();
  EXPECT_EQ(fileBytes(path_), contents);
}

TEST_F(MarketFileTest, RecordNumberBelowOneRaises63AndTouchesNothing) {
  Bytes contents = randomBytes(232 * 2, 5);
  writeFile(path_, contents);
  MarketFile file(path_);
  file.open();
  // Zero is the nearest invalid number and -32768 the smallest that the type can hold. Record 0
  // would start at byte -232, so the number has to be rejected before an offset is used.
  const std::int16_t numbers[] = {0, -1, -32768};
  for (std::int16_t n : numbers) {
    SCOPED_TRACE(n);
    StockRecord record = sampleRecord();
    PriceSlots work = record.prices;
    EXPECT_EQ(errorNumberOf([&] { file.readRecord(n, record, work); }),
              ErrorNumber::BAD_RECORD_NUMBER);
    EXPECT_EQ(errorNumberOf([&] { file.writeRecord(n, record, work); }),
              ErrorNumber::BAD_RECORD_NUMBER);
  }
  file.close();
  EXPECT_EQ(fileBytes(path_), contents);
}

TEST_F(MarketFileTest, WritingOneRecordChangesOnlyItsBytes) {
  // Random contents with a trailing partial record of 115 bytes (count 5).
  const Bytes contents = randomBytes(232 * 5 + 115, 3);
  struct Case {
    std::int16_t n;
    std::size_t lengthAfter;
  };
  // The file has 1275 bytes. Record 6 starts at 1160, inside the file, and its write extends the
  // length to 1392. Record 8 starts at 1624 and leaves a gap from 1275 that must read as zeros.
  const Case cases[] = {
      {1, contents.size()}, {3, contents.size()},
      {5, contents.size()}, {6, 232 * 6},  // over the partial record: completes it
      {8, 232 * 8},                        // past the end: the gap reads as zeros
  };
  StockRecord record = sampleRecord();
  // Can be encoded once for all cases: each write is given the record's own prices as working
  // prices, so copying them into the record changes nothing.
  const Bytes recordBytes = asBytes(encodeRecord(record));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // Every case starts again from the same contents, otherwise the write of an earlier case would
    // count as a change in the next.
    writeFile(path_, contents);
    MarketFile file(path_);
    file.open();
    file.writeRecord(c.n, record, record.prices);
    file.close();

    Bytes expected = contents;
    expected.resize(c.lengthAfter, 0);
    std::size_t offset = static_cast<std::size_t>(c.n - 1) * RECORD_LENGTH;
    std::copy(recordBytes.begin(), recordBytes.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(offset));
    EXPECT_EQ(fileBytes(path_), expected);
  }
}

TEST_F(MarketFileTest, RecordsOfRandomBytesWrittenBackLeaveTheFileAsItWas) {
  const Bytes contents = randomBytes(232 * 6, 9);
  writeFile(path_, contents);
  MarketFile file(path_);
  file.open();
  // The count is asked for again on each pass. It stays at 6 because each write replaces a record
  // that already lies in the file.
  for (std::int16_t n = 1; n <= file.recordCount(); ++n) {
    StockRecord record;
    PriceSlots work;
    file.readRecord(n, record, work);
    file.writeRecord(n, record, work);
  }
  file.close();
  EXPECT_EQ(fileBytes(path_), contents);
}

TEST_F(MarketFileTest, DiskFullRaises61AndLeavesTheFileAsItWas) {
  // The file-size limit makes the disk full for real: writes past it fail
  // with EFBIG (SIGXFSZ ignored), a write across it stores only some bytes.
  struct Case {
    const char* what;
    rlim_t limit;
    std::int16_t n;
    std::size_t records;  // in the file before
  };
  // Record 3 starts at byte 464. A limit of 464 lets none of it through and one of 564 lets 100
  // bytes through. Record 5 starts at 928, so with a limit of 933 the gap and 5 bytes fit before
  // the write fails. In each case the partial result has to be undone, including any growth of the
  // file.
  const Case cases[] = {
      {"not a byte fits", 232 * 2, 3, 2},
      {"part of the record fits", 232 * 2 + 100, 3, 2},
      {"a gap and part of the record fit", 232 * 4 + 5, 5, 2},
      // The old record's first bytes are overwritten before the disk fills:
      // they are put back.
      {"the limit inside the record rewritten", 232 * 2 + 100, 3, 3},
      {"the limit inside a partial last record", 232 * 2 + 100, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case text decides the contents here: only a text containing "partial" adds 150 bytes of
    // a further record. Rewording that case would silently change what it tests.
    const Bytes contents = randomBytes(
        232 * c.records + (std::string(c.what).find("partial") != std::string::npos ? 150 : 0), 13);
    writeFile(path_, contents);
    // The size limit and the signal setting apply to a whole process, and lowering the hard limit
    // cannot be undone without privileges, so they are confined to a child.
    int status = statusOfChild([&] {
      // The default action of SIGXFSZ ends the process; ignored, the write returns an error that
      // the class can translate.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{c.limit, c.limit};
      // A separate status tells a failed setup apart from the error number that the child is
      // expected to return.
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 98;
      MarketFile file(path_);
      file.open();
      StockRecord record = sampleRecord();
      file.writeRecord(1, record, record.prices);  // within the limit: stored
      int number = errorCode(errorNumberOf([&] { file.writeRecord(c.n, record, record.prices); }));
      file.close();
      return number;
    });
    EXPECT_EQ(status, errorCode(ErrorNumber::DISK_FULL));
    // The first write in the child fits under every limit, so record 1 is expected to be new while
    // the bytes after it are still the old ones.
    Bytes expected = contents;
    Bytes recordBytes = asBytes(encodeRecord(sampleRecord()));
    std::copy(recordBytes.begin(), recordBytes.end(), expected.begin());
    EXPECT_EQ(fileBytes(path_), expected);
  }
}

TEST(OpenFailure, WriteProtectionIsError68) {
  using enum ErrorNumber;
  struct Case {
    int systemError;
    ErrorNumber expected;
  };
  // The translation is tested on error values alone, without touching a file, which also covers
  // conditions that are hard to bring about, such as EIO.
  const Case cases[] = {
      {EACCES, DEVICE_UNAVAILABLE}, {EPERM, DEVICE_UNAVAILABLE}, {EROFS, DEVICE_UNAVAILABLE},
      {ENOENT, FILE_NOT_FOUND},     {EIO, DEVICE_IO_ERROR},      {EISDIR, PATH_FILE_ACCESS_ERROR},
      {ENOSPC, DISK_FULL},          {ENOTDIR, PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.systemError);
    EXPECT_EQ(errorNumberForFileFailure(c.systemError), c.expected);
  }
}

// Runs body as an ordinary user, so that permissions hold even when the tests
// run as root; exit status 97 when that user cannot be taken on.
int statusAsOrdinaryUser(const std::function<int()>& body) {
  return statusOfChild([&] {
    // The group has to be changed first: once the user id is no longer root, the process may not
    // change its group. Both changes end with the child.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 97;
    return body();
  });
}

TEST_F(MarketFileTest, ReadOnlyFileOrFolderRaises68) {
  struct Case {
    const char* what;
    bool fileExists;
    fs::perms filePerms;
    fs::perms folderPerms;
  };
  // Owner, group and others get matching rights. Depending on whether the tests run as root, the
  // child is either the owner of the file or somebody else, and writing must be denied in both
  // situations.
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms readExec =
      readOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  // The first case has a file that may not be written in a folder that its owner may write. In the
  // second the file is absent and cannot be created; its file permissions are then not used.
  const Case cases[] = {
      {"read-only MARKET.DAT", true, readOnly, readExec | fs::perms::owner_write},
      {"read-only folder, no MARKET.DAT", false, readOnly, readExec},
  };
  const Bytes contents = randomBytes(232 * 2, 17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // The previous case may have left the folder read-only, which would keep an ordinary user from
    // removing or creating the file.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove(path_, ignored);
    if (c.fileExists) {
      writeFile(path_, contents);
      fs::permissions(path_, c.filePerms);
    }
    // Set last, since the file could no longer be created once the folder is read-only.
    fs::permissions(dir_, c.folderPerms);

    int status = statusAsOrdinaryUser([&] {
      MarketFile file(path_);
      // The error number travels back as the exit status, because a failed expectation inside a
      // child would not reach the parent's test result.
      return errorCode(errorNumberOf([&] { file.open(); }));
    });
    if (status == 97) GTEST_SKIP() << "cannot run as an ordinary user";
    EXPECT_EQ(status, errorCode(ErrorNumber::DEVICE_UNAVAILABLE));
    // A refused open must neither create the missing file nor remove the existing one.
    EXPECT_EQ(fs::exists(path_), c.fileExists);
    if (c.fileExists) {
      EXPECT_EQ(fileBytes(path_), contents);
    }
  }
}

// ---- One program at a time -------------------------------------------------

TEST_F(MarketFileTest, ASecondOpenFindsTheFileInUseUntilTheFirstCloses) {
  MarketFile first(path_);
  first.open();
  // Another process, as a second program would be; the lock belongs to the
  // open file, so a second MarketFile in this process meets it too.
  EXPECT_EQ(statusOfChild([&] {
              // The child inherits the descriptor of the first object, but this open makes a new
              // open file of its own and therefore meets the lock.
              MarketFile second(path_);
              return errorCode(errorNumberOf([&] { second.open(); }));
            }),
            errorCode(ErrorNumber::FILE_IN_USE));
  MarketFile second(path_);
  EXPECT_EQ(errorNumberOf([&] { second.open(); }), ErrorNumber::FILE_IN_USE);
  // A refused open leaves the object closed and usable: the same object succeeds below once the
  // lock is free.
  EXPECT_FALSE(second.isOpen());
  // Reading MARKET.DAT elsewhere in the program (the backup copy) and closing
  // that descriptor keeps the lock.
  { std::ifstream(path_).close(); }
  EXPECT_EQ(errorNumberOf([&] { second.open(); }), ErrorNumber::FILE_IN_USE);
  first.close();
  EXPECT_EQ(errorNumberOf([&] { second.open(); }), NONE_RAISED);
  // The roles are now reversed, which shows that the successful open took the lock and did not
  // merely find it absent.
  EXPECT_EQ(errorNumberOf([&] { first.open(); }), ErrorNumber::FILE_IN_USE);
}

// A program started by the holder of the lock works under it only when the
// variable names a descriptor on the same file that holds the lock; every
// other value leaves the file busy. Each case is a started program (a child
// process) with the variable as given.
TEST_F(MarketFileTest, AnInheritedLockCountsOnlyWhenItsDescriptorHoldsThisFile) {
  MarketFile holder(path_);
  holder.open();
  const int held = holder.descriptor();
  const fs::path otherPath = dir_ / "OTHER.DAT";
  MarketFile other(otherPath);
  other.open();                                                      // another file, locked
  const int unlocked = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);  // this file, no lock
  ASSERT_GE(unlocked, 0);
  // Duplicating and closing yields a number that was valid a moment ago but names nothing now. It
  // is taken after the other opens, so that none of them is given the same number.
  const int closed = ::dup(held);
  ASSERT_GE(closed, 0);
  ::close(closed);

  struct Case {
    const char* what;
    // An empty optional means that the variable is removed, which is a different case from a
    // variable set to an empty text.
    std::optional<std::string> value;
    ErrorNumber expected;
  };
  const std::string heldText = std::to_string(held);
  // The signed and the blank-trailed values contain the right number, so they check that the text
  // is accepted only as plain digits. The long value exceeds 64 bits and must be refused without
  // wrapping round to some small descriptor.
  const Case cases[] = {
      {"unset", std::nullopt, ErrorNumber::FILE_IN_USE},
      {"empty", "", ErrorNumber::FILE_IN_USE},
      {"not a number", "lock", ErrorNumber::FILE_IN_USE},
      {"signed", "+" + heldText, ErrorNumber::FILE_IN_USE},
      {"trailing blank", heldText + " ", ErrorNumber::FILE_IN_USE},
      {"beyond any descriptor", "99999999999999999999", ErrorNumber::FILE_IN_USE},
      {"a closed descriptor", std::to_string(closed), ErrorNumber::FILE_IN_USE},
      {"another file's lock", std::to_string(other.descriptor()), ErrorNumber::FILE_IN_USE},
      {"this file without the lock", std::to_string(unlocked), ErrorNumber::FILE_IN_USE},
      {"this file's lock", heldText, NONE_RAISED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The child keeps the parent's descriptors under the same numbers, which gives the numbers in
    // the table their meaning there. Its environment is a copy, so one case cannot influence the
    // next.
    EXPECT_EQ(statusOfChild([&] {
                if (c.value) {
                  ::setenv(LOCK_FD_VARIABLE, c.value->c_str(), 1);
                } else {
                  ::unsetenv(LOCK_FD_VARIABLE);
                }
                // The variable has to be in place before the open, which is where the inherited
                // lock is accepted or refused.
                MarketFile started(path_);
                return errorCode(errorNumberOf([&] { started.open(); }));
              }),
              errorCode(c.expected));
  }
  ::close(unlocked);
}

TEST_F(MarketFileTest, UnderAnInheritedLockTheFileStaysBusyForEveryoneElse) {
  MarketFile holder(path_);
  holder.open();
  const std::string held = std::to_string(holder.descriptor());
  StockRecord record = sampleRecord();
  EXPECT_EQ(statusOfChild([&] {
              ::setenv(LOCK_FD_VARIABLE, held.c_str(), 1);
              MarketFile started(path_);
              // Succeeds although the holder has the file locked, and must also mark the inherited
              // descriptor to be closed on exec, which the check after the write looks for.
              started.open();
              started.writeRecord(1, record, record.prices);
              // A program started from here takes its own lock.
              if ((::fcntl(std::stoi(held), F_GETFD) & FD_CLOEXEC) == 0) return 10;
              // Another program meanwhile finds the file busy.
              int outsider = statusOfChild([&] {
                ::unsetenv(LOCK_FD_VARIABLE);
                // The variable was removed first; with it, this process would be admitted under
                // the inherited lock as well and would not stand for an outsider.
                MarketFile third(path_);
                return errorCode(errorNumberOf([&] { third.open(); }));
              });
              // The statuses 10 and 11 tell which step failed, as the parent sees nothing of the
              // child but its exit status.
              if (outsider != errorCode(ErrorNumber::FILE_IN_USE)) return 11;
              // Closing and opening again works under the same lock.
              started.close();
              started.open();
              started.close();
              return 0;
            }),
            0);
  // The holder still holds the file, with the started program's record.
  MarketFile second(path_);
  // The started program has closed the file twice by now. Neither close may have released the lock
  // that it borrowed.
  EXPECT_EQ(errorNumberOf([&] { second.open(); }), ErrorNumber::FILE_IN_USE);
  // The holder had opened an empty file, so a count of 1 shows that it sees what the started
  // program stored.
  EXPECT_EQ(holder.recordCount(), 1);
  StockRecord read;
  PriceSlots work;
  holder.readRecord(1, read, work);
  EXPECT_EQ(asBytes(encodeRecord(read)), asBytes(encodeRecord(record)));
}

// ---- Only a regular file is a data file ----------------------------------

TEST_F(MarketFileTest, AnythingButARegularFileIsRefusedAtOpen) {
  struct Case {
    const char* what;
    // Returns nothing because the ASSERT macros, used for the FIFO, leave the function with a
    // plain return.
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
      {"a FIFO (the open must not wait for a writer)",
       [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }},
      {"a link to /dev/null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away what the previous case made, folder or not. For a symbolic link this removes the
    // link and not what it points to.
    fs::remove_all(path_);
    c.make(path_);
    MarketFile file(path_);
    EXPECT_EQ(errorNumberOf([&] { file.open(); }), ErrorNumber::NOT_A_DATA_FILE);
    EXPECT_FALSE(file.isOpen());
  }
  EXPECT_EQ(errorReport(ErrorNumber::NOT_A_DATA_FILE).message,
            "MARKET.DAT is not a file. Replace it and press any key to try again.");
}

TEST_F(MarketFileTest, MoreRecordsThanANumberCanNameAreRefusedAtOpen) {
  struct Case {
    std::int64_t length;
    ErrorNumber error;
  };
  // 32767.5 records round to the even 32768.
  const Case cases[] = {
      {32767LL * RECORD_LENGTH, NONE_RAISED},
      {32767LL * RECORD_LENGTH + RECORD_LENGTH / 2 - 1, NONE_RAISED},
      {32767LL * RECORD_LENGTH + RECORD_LENGTH / 2, ErrorNumber::TOO_MANY_RECORDS},
      {32768LL * RECORD_LENGTH, ErrorNumber::TOO_MANY_RECORDS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    { std::ofstream(path_, std::ios::trunc); }
    // Growing an empty file leaves a hole, so these lengths of about 7.6 million bytes are reached
    // without writing data.
    fs::resize_file(path_, static_cast<std::uintmax_t>(c.length));
    MarketFile file(path_);
    // The border is the same as for the count: 7,602,059 bytes are 115 over the limit and still
    // accepted, 7,602,060 are refused. Here the refusal comes at the open, with an error of its
    // own instead of the overflow.
    EXPECT_EQ(errorNumberOf([&] { file.open(); }), c.error);
    EXPECT_EQ(file.isOpen(), c.error == NONE_RAISED);
    // The length is checked in both outcomes: opening must not trim a trailing part or cut down a
    // file that is too long.
    EXPECT_EQ(fs::file_size(path_), static_cast<std::uintmax_t>(c.length));
  }
  EXPECT_EQ(errorReport(ErrorNumber::TOO_MANY_RECORDS).message,
            "MARKET.DAT holds more than 32767 records. Program terminated.");
  EXPECT_EQ(errorReport(ErrorNumber::TOO_MANY_RECORDS).kind, ErrorKind::STOP);
}

TEST_F(MarketFileTest, AWriteToAFileNoLongerUnderItsNameIsNeverDone) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"removed", [&] { fs::remove(path_); }},
      {"replaced", [&] { fs::rename(dir_ / "other", path_); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path_, Bytes(RECORD_LENGTH, 7));
    writeFile(dir_ / "other", Bytes(RECORD_LENGTH, 9));
    MarketFile file(path_);
    file.open();
    // Runs while the file is open. The descriptor still leads to the old file, so a write would
    // succeed for the system but land in a file that the path no longer names and be lost; the
    // error is what keeps this from passing unnoticed.
    c.change();
    StockRecord record = sampleRecord();
    PriceSlots work = record.prices;
    EXPECT_EQ(errorNumberOf([&] { file.writeRecord(1, record, work); }),
              ErrorNumber::PATH_FILE_ACCESS_ERROR);
  }
}

// ---- The replacement: a whole new content or nothing ---------------------

class ReplacementTest : public MarketFileTest {
 protected:
  // The names in the folder that are not MARKET.DAT.
  std::vector<std::string> others() const {
    // Used to see the temporary file of a replacement: one name while it is under way, none once
    // it is committed or dropped. The names come in no particular order, and subfolders are not
    // entered.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename() != "MARKET.DAT") names.push_back(entry.path().filename());
    return names;
  }
  // Writes records 1..count of `seed` bytes through file.
  static void writeRecords(MarketFile& file, int count, std::uint8_t seed) {
    // The same count and seed give the same bytes again, so a test can write twice or rebuild the
    // expected contents without keeping them.
    Bytes bytes = randomBytes(static_cast<std::size_t>(count) * RECORD_LENGTH, seed);
    for (int n = 1; n <= count; ++n) {
      std::array<std::uint8_t, RECORD_LENGTH> one{};
      std::copy_n(bytes.begin() + (n - 1) * RECORD_LENGTH, RECORD_LENGTH, one.begin());
      StockRecord record = decodeRecord(one);
      // The working prices are the record's own, so the bytes that reach the file are exactly the
      // random ones.
      PriceSlots work = record.prices;
      file.writeRecord(static_cast<std::int16_t>(n), record, work);
    }
  }
};

TEST_F(ReplacementTest, CommittedGivesTheBytesOfWritingInPlace) {
  struct Case {
    const char* what;
    std::size_t formerLength;
    int written;
  };
  // With 10 records and 116 bytes, writing 10 records must leave the last 116 bytes alone. With 5
  // records and 117 bytes, the sixth is written whole and the length grows from 1277 to 1392. In
  // the last case 50 records and 50 bytes after the written ones have to be carried over.
  const Case cases[] = {
      {"every record", 10 * RECORD_LENGTH, 10},
      {"the first records: the rest kept", 10 * RECORD_LENGTH, 4},
      {"a trailing part of a record kept", 10 * RECORD_LENGTH + 116, 10},
      {"a partial last record written whole", 5 * RECORD_LENGTH + 117, 6},
      {"records added", 3 * RECORD_LENGTH, 5},
      {"an empty file", 0, 3},
      {"more records than one block holds", 700 * RECORD_LENGTH + 50, 650},
  };
  // Each case runs twice, with and without collected writes, since the choice may affect when
  // bytes reach the disk but not the result.
  for (const Case& c : cases)
    for (bool collect : {false, true}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(collect ? "collected in blocks" : "each record at once");
      const Bytes former = randomBytes(c.formerLength, 1);
      writeFile(path_, former);
      {
        // The inner block closes this object at its end and so releases the lock; otherwise the
        // open for the replacement would find the file in use.
        MarketFile file(path_);
        file.open();
        writeRecords(file, c.written, 2);
      }
      // Writing directly supplies the reference. The former contents are then put back and the
      // same records are written through a replacement, which must end in identical bytes.
      const Bytes inPlace = fileBytes(path_);
      writeFile(path_, former);
      MarketFile file(path_);
      file.open();
      file.beginReplacement();
      file.collectWrites(collect);
      writeRecords(file, c.written, 2);
      // Until the commit the file and its reads are the former ones.
      EXPECT_EQ(fileBytes(path_), former);
      // The length follows the former file too, so records added by the replacement do not show
      // before the commit.
      EXPECT_EQ(file.length(), static_cast<std::int64_t>(former.size()));
      file.commitReplacement();
      EXPECT_EQ(fileBytes(path_), inPlace);
      EXPECT_EQ(file.length(), static_cast<std::int64_t>(inPlace.size()));
      // The temporary file must have disappeared from the folder; it has become MARKET.DAT.
      EXPECT_TRUE(others().empty());
      // The open file is now the new one, still locked.
      MarketFile second(path_);
      EXPECT_EQ(errorNumberOf([&] { second.open(); }), ErrorNumber::FILE_IN_USE);
    }
}

// Reads during a replacement come in blocks from the former file: each
// record as it was, the part beyond the end as zero bytes, with the writes
// of the new week between them as the weekly run makes them.
TEST_F(ReplacementTest, ReadsBetweenTheWritesAreTheFormerRecords) {
  // Record 701 has just 100 bytes in the file and record 702 has none, so the loop crosses the end
  // while the replacement keeps growing.
  const Bytes former = randomBytes(700 * RECORD_LENGTH + 100, 8);
  writeFile(path_, former);
  MarketFile file(path_);
  file.open();
  file.beginReplacement();
  file.collectWrites(true);
  for (int n = 1; n <= 702; ++n) {
    SCOPED_TRACE(n);
    StockRecord record;
    PriceSlots work;
    // Reads a record that has not been written yet, after all those before it have. The earlier
    // writes are held back or in the temporary file and must not leak into this read.
    file.readRecord(static_cast<std::int16_t>(n), record, work);
    Bytes expected(RECORD_LENGTH, 0);
    const std::size_t at = static_cast<std::size_t>(n - 1) * RECORD_LENGTH;
    // Record 702 would start at byte 162,632 and the file ends at 162,500, so nothing is copied
    // and the expected record stays zero.
    if (at < former.size())
      std::copy_n(former.begin() + static_cast<std::ptrdiff_t>(at),
                  std::min<std::size_t>(RECORD_LENGTH, former.size() - at), expected.begin());
    ASSERT_EQ(asBytes(encodeRecord(record)), expected);
    work[1] = static_cast<float>(n);
    file.writeRecord(static_cast<std::int16_t>(n), record, work);
  }
  file.commitReplacement();
  const Bytes after = fileBytes(path_);
  ASSERT_EQ(after.size(), 702u * RECORD_LENGTH);
  float first = 0;
  // Price slot 1 lies 68 bytes into a record, and 701 records precede the last one. The bytes are
  // copied out because that position need not be aligned for a float.
  std::memcpy(&first, after.data() + 701 * RECORD_LENGTH + 68, sizeof first);
  EXPECT_EQ(first, 702.0f);
}

TEST_F(ReplacementTest, RecordsSkippedOverKeepTheirFormerBytes) {
  const Bytes former = randomBytes(6 * RECORD_LENGTH, 3);
  writeFile(path_, former);
  MarketFile file(path_);
  file.open();
  file.beginReplacement();
  StockRecord record = sampleRecord();
  PriceSlots work = record.prices;
  // The first write goes straight to record 4. The commit must therefore supply records 1 to 3 and
  // also 5 and 6 from the former file.
  file.writeRecord(4, record, work);
  file.commitReplacement();
  Bytes expected = former;
  auto bytes = encodeRecord(record);
  std::copy(bytes.begin(), bytes.end(), expected.begin() + 3 * RECORD_LENGTH);
  EXPECT_EQ(fileBytes(path_), expected);
}

TEST_F(ReplacementTest, AnyEndBeforeTheCommitLeavesTheFileAsItWas) {
  const Bytes former = randomBytes(8 * RECORD_LENGTH, 4);
  struct Case {
    const char* what;
    std::function<void(MarketFile&)> end;
  };
  // Reopening closes first and so drops the replacement. The last case does nothing here and
  // leaves the cleanup to the destructor at the end of the block.
  const Case cases[] = {
      {"abandoned", [](MarketFile& f) { f.abandonReplacement(); }},
      {"closed", [](MarketFile& f) { f.close(); }},
      {"opened again", [](MarketFile& f) { f.open(); }},
      {"destroyed", [](MarketFile&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(path_, former);
    {
      MarketFile file(path_);
      file.open();
      file.beginReplacement();
      writeRecords(file, 5, 5);
      // Confirms that a temporary file exists before the end is provoked; without it, finding none
      // afterwards would prove nothing.
      ASSERT_EQ(others().size(), 1u);
      c.end(file);
    }
    EXPECT_EQ(fileBytes(path_), former);
    EXPECT_TRUE(others().empty());
  }
}

TEST_F(ReplacementTest, DiskFullInTheReplacementRaises61AndLeavesTheFile) {
  // Each record at once, the failure shows at the record; collected in
  // blocks, at a later block or at the commit at the latest, also when a
  // block fails while the run goes on filling the next.
  struct Case {
    const char* what;
    int records;
    bool collect;
    rlim_t limit;
  };
  // The first two limits are 796 bytes, which falls inside record 4, the one occupying bytes 696
  // to 927. In the third the limit comes after 400 of 1200 records, so the run still has many to
  // write when the failure occurs.
  const Case cases[] = {
      {"each record at once", 8, false, 3 * RECORD_LENGTH + 100},
      {"collected, one block", 8, true, 3 * RECORD_LENGTH + 100},
      {"collected, a block fails amid others", 1200, true, 400 * RECORD_LENGTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes former = randomBytes(static_cast<std::size_t>(c.records) * RECORD_LENGTH, 6);
    // Written by the parent, outside the limit. The existing file may thus be longer than the
    // limit, and what runs into it is the temporary file.
    writeFile(path_, former);
    int status = statusOfChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{c.limit, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
      MarketFile file(path_);
      file.open();
      file.beginReplacement();
      file.collectWrites(c.collect);
      const ErrorNumber atWrite = errorNumberOf([&] { writeRecords(file, c.records, 7); });
      // Without collecting, the error has to appear during the writes, so the status is returned
      // even if none was raised and the test then fails. With collecting, a quiet run of writes is
      // followed by the commit, which must report it.
      if (atWrite != NONE_RAISED || !c.collect) return errorCode(atWrite);
      return errorCode(errorNumberOf([&] { file.commitReplacement(); }));
    });
    EXPECT_EQ(status, errorCode(ErrorNumber::DISK_FULL));
    EXPECT_EQ(fileBytes(path_), former);
    // Leaving the child's function destroys the object there, and that has to remove the
    // unfinished temporary file.
    EXPECT_TRUE(others().empty());
  }
}

// A write the disk did not take may have lost bytes that no later write or
// sync brings back: once one has failed, every later write and the commit
// fail the same way, also after the disk has room again (the idle flush of
// collected records keeps its failure for them without raising it); only a
// new replacement starts over.
TEST_F(ReplacementTest, AFailedWriteFailsEveryLaterWriteAndCommitUntilANewReplacement) {
  struct Case {
    const char* what;
    bool collect;
  };
  const Case cases[] = {{"each record at once", false}, {"collected", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes former = randomBytes(8 * RECORD_LENGTH, 6);
    writeFile(path_, former);
    const int status = statusOfChild([&] {
      std::signal(SIGXFSZ, SIG_IGN);
      // Only the soft limit is lowered. The hard one stays open, so that the process can raise the
      // limit again below and give the disk room.
      rlimit limit{3 * RECORD_LENGTH + 100, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
      MarketFile file(path_);
      file.open();
      file.beginReplacement();
      file.collectWrites(c.collect);
      // Written one by one, the fourth record crosses the limit. Collected, the 1856 bytes of
      // eight records are still in memory and no error can appear.
      const ErrorNumber first = errorNumberOf([&] { writeRecords(file, 8, 7); });
      // Collected, nothing is written yet: the idle flush meets the failure.
      if (first != (c.collect ? NONE_RAISED : ErrorNumber::DISK_FULL)) return 90;
      file.writeCollected();
      limit.rlim_cur = RLIM_INFINITY;
      setrlimit(RLIMIT_FSIZE, &limit);
      // There is room again and the first three records would have fitted even before, yet the
      // remembered failure must be raised.
      if (errorNumberOf([&] { writeRecords(file, 8, 7); }) != ErrorNumber::DISK_FULL) return 91;
      if (errorNumberOf([&] { file.commitReplacement(); }) != ErrorNumber::DISK_FULL) return 92;
      if (fileBytes(path_) != former) return 93;
      file.abandonReplacement();
      // Beginning anew clears the failure: the same eight records and the commit now go through.
      file.beginReplacement();
      writeRecords(file, 8, 7);
      file.commitReplacement();
      return 0;
    });
    EXPECT_EQ(status, 0);
    // The parent never saw the child's records and rebuilds them from the same length and seed.
    EXPECT_EQ(fileBytes(path_), randomBytes(8 * RECORD_LENGTH, 7));
    EXPECT_TRUE(others().empty());
  }
}

TEST_F(ReplacementTest, AStaleTemporaryFileIsRemovedByTheNextOpen) {
  writeFile(path_, Bytes(RECORD_LENGTH, 1));
  // This name and the next share their beginning. The one to be removed ends in six letters and
  // digits, while "keep-me" is longer and contains a hyphen, so matching the beginning alone would
  // delete too much.
  writeFile(dir_ / ".MARKET.DAT.new-Ab12Cd", Bytes(100, 2));
  writeFile(dir_ / ".MARKET.DAT.new-keep-me", Bytes(1, 3));  // not of the pattern
  writeFile(dir_ / "MARKET.BAK", Bytes(1, 4));
  MarketFile file(path_);
  file.open();
  std::vector<std::string> names = others();
  // A folder lists its entries in no fixed order, so they are sorted before being compared with
  // the list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".MARKET.DAT.new-keep-me", "MARKET.BAK"}));
}

TEST_F(ReplacementTest, ThroughASymlinkTheTargetIsReplacedWithItsPermissions) {
  const fs::path store = dir_ / "store";
  fs::create_directory(store);
  const fs::path target = store / "week.dat";
  const Bytes former = randomBytes(4 * RECORD_LENGTH, 8);
  writeFile(target, former);
  // Sets the mode explicitly, independent of the process's umask, to a value that a newly created
  // file would not usually have.
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // The link text is relative and is resolved from the folder of the link, so the replacement has
  // to work out the target's real location.
  fs::create_symlink("store/week.dat", path_);
  MarketFile file(path_);
  file.open();
  file.beginReplacement();
  // The temporary file is beside the target, not beside the link.
  std::vector<std::string> inStore;
  for (const auto& entry : fs::directory_iterator(store))
    inStore.push_back(entry.path().filename());
  // The target and one temporary file. Being in the same folder, they are on the same file system,
  // which an atomic rename requires.
  ASSERT_EQ(inStore.size(), 2u);
  writeRecords(file, 4, 9);
  file.commitReplacement();
  file.close();
  // Renaming onto the link's own path would have turned it into a regular file and left the target
  // with its old contents.
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(fs::read_symlink(path_), "store/week.dat");
  EXPECT_NE(fileBytes(target), former);
  EXPECT_EQ(fs::file_size(target), former.size());
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  // The mask removes the file type bits and leaves the permissions, which must have been carried
  // over from the old target.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(store), fs::directory_iterator()), 1);
}

TEST_F(ReplacementTest, ACommitOverAFileReplacedMeanwhileIsRefused) {
  const Bytes former = randomBytes(2 * RECORD_LENGTH, 10);
  writeFile(path_, former);
  writeFile(dir_ / "other", Bytes(RECORD_LENGTH, 9));
  MarketFile file(path_);
  file.open();
  file.beginReplacement();
  writeRecords(file, 2, 11);
  // Puts a different file under the name after the replacement has been filled. The open object
  // still refers to the old one, and a commit would wipe out contents that it has never read.
  fs::rename(dir_ / "other", path_);
  EXPECT_EQ(errorNumberOf([&] { file.commitReplacement(); }), ErrorNumber::PATH_FILE_ACCESS_ERROR);
  file.close();
  EXPECT_EQ(fileBytes(path_), Bytes(RECORD_LENGTH, 9));
  // The other file was moved away by the rename, so the folder is empty besides MARKET.DAT only if
  // the close removed the temporary file.
  EXPECT_TRUE(others().empty());
}

}  // namespace
}  // namespace blv
