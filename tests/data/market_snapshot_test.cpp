// Reading MARKET.DAT without its flock: a snapshot holds what MarketFile
// would read, is taken while another program holds the file, refuses what
// is no data file, and never holds half of a record written in place. The
// two sides of the byte-range lock are shown with a thread stopped in the
// middle: the reader waits for a writer holding the record's bytes, and a
// record write waits for a reader holding the file.
#include "data/market_snapshot.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/file_system.h"
#include "data/market_file.h"
#include "tests/support/bytes.h"
#include "tests/support/errors.h"
#include "tests/support/records.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

namespace fs = std::filesystem;

// Record 18 lies across the first page boundary of the file (bytes 3944 to
// 4175), where a read may meet a write half done.
constexpr std::int16_t ACROSS_PAGES = 18;
constexpr std::int16_t RECORDS = 20;

std::vector<StockRecord> market(float price) {
  std::vector<StockRecord> records;
  for (int n = 1; n <= RECORDS; ++n)
    records.push_back(makeRecord("Stock " + std::to_string(n), 10, 1, trend(price, 0.25f)));
  return records;
}

std::vector<StockRecord> snapshotRecords(const MarketSnapshot& snapshot) {
  std::vector<StockRecord> records;
  snapshot.readRecords(1, snapshot.recordCount(),
                       [&](std::int16_t, const StockRecord& record) { records.push_back(record); });
  return records;
}

Bytes snapshotBytes(const MarketSnapshot& snapshot) {
  Bytes bytes;
  for (const StockRecord& record : snapshotRecords(snapshot)) {
    const Bytes one = recordBytes(record);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

// Whether the thread tid sleeps in the kernel (state S of its stat line).
bool sleeping(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// Runs work on a thread and comes back once it sleeps in the kernel (waits
// for a lock) or has ended: work must not sleep on anything else.
class StoppedThread {
 public:
  explicit StoppedThread(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
          work();
          done_ = true;
        }) {
    while (!done_ && (tid_ == 0 || !sleeping(tid_))) std::this_thread::yield();
  }
  ~StoppedThread() { join(); }
  bool done() const { return done_; }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(MarketSnapshot, HoldsWhatMarketFileReadsWhileAnotherProgramHoldsTheFile) {
  struct Case {
    const char* what;
    std::size_t length;
  };
  // 2.5 records count as 2 and 2.6 as 3, the third read with zero bytes
  // beyond the end, as MarketFile counts and reads.
  const Case cases[] = {{"empty", 0},
                        {"whole records", 5 * 232},
                        {"half", 2 * 232 + 116},
                        {"more than half", 2 * 232 + 140}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkFolder folder("blv_snapshot");
    Bytes bytes = marketBytes(market(20));
    bytes.resize(c.length);
    writeFile("MARKET.DAT", bytes);
    MarketFile holder;
    holder.open();
    const MarketSnapshot snapshot("MARKET.DAT");
    EXPECT_EQ(snapshot.length(), static_cast<std::int64_t>(c.length));
    EXPECT_EQ(snapshot.recordCount(), holder.recordCount());
    std::vector<StockRecord> held;
    if (holder.recordCount() > 0)
      holder.readRecords(1, holder.recordCount(),
                         [&](std::int16_t, const StockRecord& record) { held.push_back(record); });
    EXPECT_EQ(snapshotBytes(snapshot), marketBytes(held));
    EXPECT_EQ(snapshot.contentHash(), holder.contentHash());
    EXPECT_EQ(errorNumberOf([&] { snapshot.readRecords(0, 1, [](auto, const auto&) {}); }),
              ErrorNumber::BAD_RECORD_NUMBER);
  }
}

TEST(MarketSnapshot, ReadIntoExpectedBytesHoldsTheFileAndSaysWhetherItWasThem) {
  // 18,100 records (4.2 MB): more than one block of the read, and large
  // enough to be read in pieces when pieces are offered, so that a
  // difference in a later block or piece counts too.
  const Bytes file = randomBytes(18100 * 232, 7);
  constexpr std::size_t FROM = 3 * 232;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;  // what `expected` has unlike the file
    bool matches;
  };
  const Case cases[] = {
      {"the same bytes", [](Bytes&) {}, true},
      {"a market record unlike", [](Bytes& b) { b[FROM - 1] ^= 1; }, true},
      {"the first stock byte unlike", [](Bytes& b) { b[FROM] ^= 1; }, false},
      {"a byte of a later block unlike", [](Bytes& b) { b[90000] ^= 0x80; }, false},
      {"a byte of the last piece unlike", [](Bytes& b) { b[b.size() - 5] ^= 0x10; }, false},
      {"a record short", [](Bytes& b) { b.resize(b.size() - 232); }, false},
      {"a byte more", [](Bytes& b) { b.push_back(0); }, false},
      {"nothing expected", [](Bytes& b) { b.clear(); }, false}};
  // Pieces run one after the other, in an order of their own.
  const MarketSnapshot::PieceRunner backwards = [](unsigned count,
                                                   const std::function<void(unsigned)>& piece) {
    for (unsigned k = count; k-- > 0;) piece(k);
  };
  WorkFolder folder("blv_snapshot");
  writeFile("MARKET.DAT", file);
  const MarketSnapshot plain("MARKET.DAT");
  for (const Case& c : cases)
    for (const bool inPieces : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (inPieces ? ", in pieces" : ""));
      Bytes expected = file;
      c.change(expected);
      const MarketSnapshot read("MARKET.DAT", std::move(expected), FROM,
                                inPieces ? backwards : MarketSnapshot::PieceRunner{});
      EXPECT_EQ(read.matchesExpected(), c.matches);
      EXPECT_EQ(read.bytes(), plain.bytes());
      EXPECT_EQ(read.length(), plain.length());
      EXPECT_EQ(read.contentHash(), plain.contentHash());
    }
}

TEST(MarketSnapshot, RefusesWhatIsNoDataFileAndCreatesNothing) {
  WorkFolder folder("blv_snapshot");
  EXPECT_EQ(errorNumberOf([] { MarketSnapshot("MARKET.DAT"); }), ErrorNumber::FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists("MARKET.DAT"));
  fs::create_directory("FOLDER");
  EXPECT_EQ(errorNumberOf([] { MarketSnapshot("FOLDER"); }), ErrorNumber::NOT_A_DATA_FILE);
  ASSERT_EQ(::mkfifo("FIFO", 0600), 0);
  // The open of a FIFO does not wait for a writer.
  EXPECT_EQ(errorNumberOf([] { MarketSnapshot("FIFO"); }), ErrorNumber::NOT_A_DATA_FILE);
  // More records than a record number can name, as MarketFile counts them.
  writeFile("BIG.DAT", Bytes{});
  ASSERT_EQ(::truncate("BIG.DAT", (HIGHEST_RECORD + 1) * RECORD_LENGTH), 0);
  EXPECT_EQ(errorNumberOf([] { MarketSnapshot("BIG.DAT"); }), ErrorNumber::TOO_MANY_RECORDS);
  ASSERT_EQ(::truncate("BIG.DAT", HIGHEST_RECORD * RECORD_LENGTH), 0);
  EXPECT_EQ(MarketSnapshot("BIG.DAT").recordCount(), HIGHEST_RECORD);
  // Reading asks for no write permission.
  writeFile("MARKET.DAT", marketBytes(market(20)));
  fs::permissions("MARKET.DAT", fs::perms::owner_read);
  EXPECT_EQ(MarketSnapshot("MARKET.DAT").recordCount(), RECORDS);
}

TEST(MarketSnapshot, WaitsForARecordWriteAndHoldsItWhole) {
  WorkFolder folder("blv_snapshot");
  writeFile("MARKET.DAT", marketBytes(market(20)));
  const Bytes record = recordBytes(market(30)[ACROSS_PAGES - 1]);
  const off_t at = (ACROSS_PAGES - 1) * RECORD_LENGTH;
  // The other program writes record 18 in place, as the editor does: under
  // the exclusive lock on its bytes, and stopped half-way here.
  const int writer = ::open("MARKET.DAT", O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  std::optional<ByteRangeLock> written;
  written.emplace(writer, ByteRangeLock::Kind::EXCLUSIVE, at, RECORD_LENGTH);
  ASSERT_TRUE(written->held());
  ASSERT_EQ(::pwrite(writer, record.data(), RECORD_LENGTH / 2, at), RECORD_LENGTH / 2);
  std::optional<MarketSnapshot> snapshot;
  StoppedThread reader([&] { snapshot.emplace("MARKET.DAT"); });
  EXPECT_FALSE(reader.done()) << "the reader did not wait for the record write";
  ASSERT_EQ(::pwrite(writer, record.data() + RECORD_LENGTH / 2, RECORD_LENGTH / 2,
                     at + RECORD_LENGTH / 2),
            RECORD_LENGTH / 2);
  written.reset();
  reader.join();
  ::close(writer);
  // Every record written before the lock, the new prices of record 18
  // whole; never its first half new and its second half old.
  Bytes expected = marketBytes(market(20));
  std::copy(record.begin(), record.end(), expected.begin() + at);
  EXPECT_EQ(snapshotBytes(*snapshot), expected);
  EXPECT_EQ(snapshot->contentHash(), hashOf(std::string(expected.begin(), expected.end())));
}

TEST(MarketSnapshot, EndsWhereTheFileEndsOnceTheRecordWriteItWaitedForIsDone) {
  // A file of several read blocks, and a record write at its end that the
  // reader waits for after it took the file's length: a record appended
  // (the file grows), or one the disk could not take, cut back (it shrinks).
  constexpr int WHOLE = 5000;
  constexpr off_t END = static_cast<off_t>(WHOLE) * RECORD_LENGTH;
  struct Case {
    const char* what;
    bool appended;
  };
  const Case cases[] = {{"appended", true}, {"cut back", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkFolder folder("blv_snapshot");
    const Bytes before = randomBytes(static_cast<std::size_t>(END), 5);
    const Bytes record = randomBytes(RECORD_LENGTH, 6);
    writeFile("MARKET.DAT", before);
    const int writer = ::open("MARKET.DAT", O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::optional<ByteRangeLock> written;
    written.emplace(writer, ByteRangeLock::Kind::EXCLUSIVE, END, RECORD_LENGTH);
    ASSERT_TRUE(written->held());
    // Cut back, the record is on the disk when the reader takes the length.
    if (!c.appended) {
      ASSERT_EQ(::pwrite(writer, record.data(), RECORD_LENGTH, END), RECORD_LENGTH);
    }
    std::optional<MarketSnapshot> snapshot;
    StoppedThread reader([&] { snapshot.emplace("MARKET.DAT"); });
    EXPECT_FALSE(reader.done()) << "the reader did not wait for the record write";
    if (c.appended) {
      ASSERT_EQ(::pwrite(writer, record.data(), RECORD_LENGTH, END), RECORD_LENGTH);
    } else {
      ASSERT_EQ(::ftruncate(writer, END), 0);
    }
    written.reset();
    reader.join();
    ::close(writer);
    Bytes expected = before;
    if (c.appended) expected.insert(expected.end(), record.begin(), record.end());
    const std::string_view read = snapshot->bytes();
    EXPECT_TRUE(Bytes(read.begin(), read.end()) == expected);
    EXPECT_EQ(snapshot->length(), static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(snapshot->recordCount(), c.appended ? WHOLE + 1 : WHOLE);
    EXPECT_EQ(snapshot->contentHash(), hashOf(std::string(expected.begin(), expected.end())));
  }
}

TEST(MarketSnapshot, ARecordWriteWaitsForAReaderAndLeavesTheFlockAsItWas) {
  WorkFolder folder("blv_snapshot");
  const Bytes before = marketBytes(market(20));
  writeFile("MARKET.DAT", before);
  MarketFile editor;
  editor.open();
  // A reader in the middle of its read, under the shared lock over the file.
  const int reading = ::open("MARKET.DAT", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reading, 0);
  std::optional<ByteRangeLock> read;
  read.emplace(reading, ByteRangeLock::Kind::SHARED, 0, 0);
  ASSERT_TRUE(read->held());
  StockRecord changed = market(30)[ACROSS_PAGES - 1];
  StoppedThread writer([&] { editor.writeRecord(ACROSS_PAGES, changed, changed.prices); });
  EXPECT_FALSE(writer.done()) << "the record write did not wait for the reader";
  EXPECT_EQ(fileBytes("MARKET.DAT"), before);
  read.reset();
  writer.join();
  ::close(reading);
  Bytes expected = before;
  const Bytes record = recordBytes(changed);
  std::copy(record.begin(), record.end(), expected.begin() + (ACROSS_PAGES - 1) * RECORD_LENGTH);
  EXPECT_EQ(fileBytes("MARKET.DAT"), expected);
  // The editor still holds the file: no other writer gets it.
  MarketFile other;
  EXPECT_EQ(errorNumberOf([&] { other.open(); }), ErrorNumber::FILE_IN_USE);
  EXPECT_EQ(MarketSnapshot("MARKET.DAT").contentHash(), editor.contentHash());
}

}  // namespace
}  // namespace blv
