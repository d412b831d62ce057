// MarketFile and the journal: the content hash formed from the reads and
// writes a program makes anyway, the row a replacement journals before its
// rename with the replaced file kept beside it, and the edit rows of writes
// in place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "data/journal.h"
#include "data/market_file.h"
#include "tests/support/bytes.h"
#include "tests/support/errors.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

namespace fs = std::filesystem;

ContentHash hashOfBytes(const Bytes& bytes) {
  return hashOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

StockRecord recordNamed(int n) {
  StockRecord record;
  record.name = fitText("Stock " + std::to_string(n), NAME_WIDTH);
  record.lineOfBusiness = fitText("Business", LINE_OF_BUSINESS_WIDTH);
  for (int slot = 1; slot <= PRICE_SLOTS; ++slot)
    record.prices[slot] = static_cast<float>(n * 100 + slot);
  return record;
}

std::vector<StockRecord> recordsUpTo(int count) {
  std::vector<StockRecord> records;
  for (int n = 1; n <= count; ++n) records.push_back(recordNamed(n));
  return records;
}

ino_t inodeOf(const fs::path& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_ino;
}

// The weekly run's pattern: the market records read out of order, then every
// record read and written front to back, in blocks, with a record more at
// the end; and the same run with a record written twice (back over bytes
// already written out) and with a record left to be carried over.
TEST(MarketFileJournal, AReplacementJournalsTheHashesOfTheFileBeforeAndAfter) {
  struct Case {
    const char* what;
    bool collect;
    bool writeBackOver;
    bool skipOne;
  };
  const Case cases[] = {
      {"in blocks", true, false, false},
      {"each record at once", false, false, false},
      {"a record written back over", true, true, false},
      {"a record carried over", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkFolder folder("blv_market_journal");
    const std::vector<StockRecord> old = recordsUpTo(600);
    writeFile("MARKET.DAT", marketBytes(old));
    const ino_t oldInode = inodeOf("MARKET.DAT");
    std::vector<StockRecord> expected = old;

    MarketFile file("MARKET.DAT");
    file.open();
    file.beginReplacement();
    file.collectWrites(c.collect);
    StockRecord record;
    PriceSlots work;
    file.readRecord(2, record, work);
    file.readRecord(3, record, work);
    for (std::int16_t n = 1; n <= 601; ++n) {
      file.readRecord(n, record, work);
      if (c.skipOne && n == 300) continue;
      record.prices[1] = static_cast<float>(n) + 0.5f;
      work = record.prices;
      file.writeRecord(n, record, work);
      if (n <= 600) {
        expected[static_cast<std::size_t>(n - 1)] = record;
      } else {
        expected.push_back(record);
      }
    }
    if (c.writeBackOver) {
      record = expected[4];
      record.earnings = 9.0f;
      file.writeRecord(5, record, record.prices);
      expected[4] = record;
    }
    EXPECT_EQ(file.contentHash(), hashOfBytes(marketBytes(old)));
    JournalRow row;
    row.weekEnding = dateFromText("2026-12-25");
    row.advancing = "12";
    file.journalReplacement(row);
    file.commitReplacement();
    EXPECT_EQ(file.contentHash(), hashOfBytes(marketBytes(expected)));
    file.close();

    EXPECT_EQ(fileBytes("MARKET.DAT"), marketBytes(expected));
    JournalText journal = readJournal(JOURNAL_NAME);
    ASSERT_EQ(journal.rows.size(), 1u);
    EXPECT_EQ(journal.rows[0].before, hashOfBytes(marketBytes(old)));
    EXPECT_EQ(journal.rows[0].after, hashOfBytes(marketBytes(expected)));
    EXPECT_EQ(journal.rows[0].records, 601);
    EXPECT_EQ(journal.rows[0].advancing, "12");
    EXPECT_EQ(dateOfTimestamp(journal.rows[0].runAt).has_value(), true);
    // The replaced file is kept as it was, as a second name of it.
    EXPECT_EQ(fileBytes(PREVIOUS_NAME), marketBytes(old));
    EXPECT_EQ(inodeOf(PREVIOUS_NAME), oldInode);
  }
}

TEST(MarketFileJournal, TheHashOfAFileReadInPartsReadsOnlyWhatIsLeft) {
  WorkFolder folder("blv_market_journal");
  const Bytes bytes = marketBytes(recordsUpTo(400));
  writeFile("MARKET.DAT", bytes);
  MarketFile file("MARKET.DAT");
  file.open();
  StockRecord record;
  PriceSlots work;
  for (std::int16_t n : {std::int16_t{1}, std::int16_t{2}, std::int16_t{7}, std::int16_t{3}})
    file.readRecord(n, record, work);
  EXPECT_EQ(file.contentHash(), hashOfBytes(bytes));
  // A write in place over the bytes hashed: the hash is of the new bytes.
  record = recordNamed(77);
  file.writeRecord(2, record, record.prices);
  Bytes changed = bytes;
  const Bytes written = recordBytes(record);
  std::copy(written.begin(), written.end(), changed.begin() + RECORD_LENGTH);
  EXPECT_EQ(file.contentHash(), hashOfBytes(changed));
}

TEST(MarketFileJournal, WritesInPlaceAreJournaledAsEditsBeforeTheyAreMade) {
  WorkFolder folder("blv_market_journal");
  const std::vector<StockRecord> old = recordsUpTo(5);
  writeFile("MARKET.DAT", marketBytes(old));
  MarketFile file("MARKET.DAT");
  file.open();
  file.journalEdits(true);
  StockRecord changed = recordNamed(40);
  file.writeRecord(4, changed, changed.prices);
  StockRecord added = recordNamed(60);
  file.writeRecord(6, added, added.prices);
  file.close();

  std::vector<StockRecord> afterFirst = old;
  afterFirst[3] = changed;
  std::vector<StockRecord> afterSecond = afterFirst;
  afterSecond.push_back(added);
  JournalText journal = readJournal(JOURNAL_NAME);
  ASSERT_EQ(journal.rows.size(), 2u);
  EXPECT_EQ(journal.rows[0].event, JournalEvent::EDIT);
  EXPECT_EQ(journal.rows[0].detail, "record 4");
  EXPECT_EQ(journal.rows[0].before, hashOfBytes(marketBytes(old)));
  EXPECT_EQ(journal.rows[0].after, hashOfBytes(marketBytes(afterFirst)));
  EXPECT_EQ(journal.rows[1].before, journal.rows[0].after);
  EXPECT_EQ(journal.rows[1].after, hashOfBytes(marketBytes(afterSecond)));
  EXPECT_EQ(journal.rows[1].records, 6);
  EXPECT_EQ(judgeJournal(journal, hashOfBytes(fileBytes("MARKET.DAT"))).trust,
            JournalTrust::AGREES);
}

TEST(MarketFileJournal, AJournalThatCannotBeWrittenLeavesTheFileAsItWas) {
  WorkFolder folder("blv_market_journal");
  const Bytes old = marketBytes(recordsUpTo(5));
  writeFile("MARKET.DAT", old);
  fs::create_directory(JOURNAL_NAME);  // not a file: no row can go there
  MarketFile file("MARKET.DAT");
  file.open();
  file.beginReplacement();
  StockRecord record = recordNamed(9);
  file.writeRecord(4, record, record.prices);
  file.journalReplacement(JournalRow{});
  EXPECT_NE(errorNumberOf([&] { file.commitReplacement(); }), NONE_RAISED);
  file.abandonReplacement();
  file.close();
  EXPECT_EQ(fileBytes("MARKET.DAT"), old);
  MarketFile edits("MARKET.DAT");
  edits.open();
  edits.journalEdits(true);
  EXPECT_NE(errorNumberOf([&] { edits.writeRecord(4, record, record.prices); }), NONE_RAISED);
  edits.close();
  EXPECT_EQ(fileBytes("MARKET.DAT"), old);
}

}  // namespace
}  // namespace blv
