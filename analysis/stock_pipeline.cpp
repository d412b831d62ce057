// The stock loop on several threads.
//
// Every stock's lines and new record depend only on its record, the keys it
// takes and what the market summaries fixed before the loop. When the keys
// come from a file and the transcript goes to one (Device::takesLaidOut),
// worker threads therefore form stocks ahead of their turn, each on a
// Console of its own over a BlockDevice, and the main thread puts them out
// in record order: the transcript and MARKET.DAT stay byte for byte what
// the loop on one thread writes.
//
// The main thread fills a ring of RING pieces of up to BATCH stocks each:
// every stock's record bytes (read front to back through MarketFile, so
// that the reads and the content hash are those of one thread) and the keys
// it is expected to take: one line, or three after a line "SPLIT" (the
// divisor and the price). That is a guess. Each piece is taken by one
// thread, a worker or, when its turn comes before any worker took it, the
// main thread itself, which then forms it the same way. A worker forms the
// piece's stocks first to last and says after each how many are formed, so
// the main thread puts out each stock as soon as it is there; when the
// worker that took a piece has lost the processor, the main thread forms
// the rest of the piece itself from a copy, so it never holds the run up by
// more than the stock it is forming. The pieces are handed over a batch of
// stocks at a time because each hand-over moves the piece's cache lines
// between processors: one stock a piece cost the main thread more in those
// moves than putting the stock out. When the workers
// get no processor at all (the main thread formed the last 64 pieces
// itself), the next 1024 stocks are done the one-thread way, which costs
// less than forming pieces and putting them out. Taken in turn, a
// formed piece is put out only if its keys are exactly the next keys of the
// input: they are used up as one thread uses them, the piece's lines before
// the record's write are passed on, the record is written through
// MarketFile as one thread writes it, and the rest of its lines follow. So a
// record that cannot be written ends the run at the same stock, with the
// same transcript before it.
//
// A stock that could not be formed exactly as guessed (an entry refused
// with "Overflow" or "Redo from start" asks for more keys; a guess that
// leaves keys unused; any error, which may end the run; lines that do not
// fit the piece) is done by summarizeStock in its turn, with everything a
// one-thread run does; the pieces filled after it are thrown away, and the
// ring is filled anew from the next stock. A record that cannot be read
// ahead is not put in a piece: its stock is done here, and
// readCurrentRecord raises the failure in its turn.
//
// The workers start with every signal blocked and touch nothing but their
// own objects and the pieces they take; they are stopped and joined on
// every way out, a fatal report included. The memory stays bounded: RING
// pieces of BATCH stocks, however many records the file holds, and only the
// part of a piece's transcript that its stocks fill is ever touched.
#include <sched.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/weekly_analysis.h"
#include "core/background_io.h"
#include "core/number_text.h"
#include "term/block_device.h"

namespace blv {

class StockPipeline {
 public:
  // A worker forms a stock in about three times the time the main thread
  // takes to put one out: beyond three workers they would mostly wait, and
  // cost memory and processors that other programs could use.
  static constexpr int MOST_WORKERS = 3;
  // Fewer stocks than this are done on one thread: the workers would not
  // pay for their start and memory.
  static constexpr int LEAST_STOCKS = 512;

  StockPipeline(WeeklyAnalysis& main, int workers);
  ~StockPipeline();
  StockPipeline(const StockPipeline&) = delete;
  StockPipeline& operator=(const StockPipeline&) = delete;

  bool started() const { return !workers_.empty(); }
  // Summarizes records first to last in record order.
  void run(int first, int last);

 private:
  static constexpr std::size_t RING = 8;
  static constexpr std::uint32_t BATCH = 16;
  // The most keys and transcript bytes one stock of a piece takes.
  static constexpr std::size_t STOCK_KEYS = 96;
  static constexpr std::size_t STOCK_TRANSCRIPT = 1024;
  // After this many stocks in a row formed on the main thread, the next
  // PAUSE_STOCKS stocks are done the one-thread way.
  static constexpr int FORMED_HERE_BEFORE_PAUSE = 64;
  static constexpr int PAUSE_STOCKS = 1024;

  // A piece's state and the sequence number of its filling in one word, so
  // that a thread waiting for its piece sees both at once.
  enum : std::uint64_t { FREE = 0, FILLED = 1, TAKEN = 2, FORMED = 3 };
  static constexpr std::uint64_t STOPPED = ~std::uint64_t{0};
  static std::uint64_t tag(std::uint64_t sequence, std::uint64_t state) {
    return sequence << 2 | state;
  }
  struct Stock {
    int record = 0;
    // Its keys in the piece's keys.
    std::uint32_t keysAt = 0;
    std::uint32_t keysLength = 0;
    // Its transcript in the piece's: [start, firstEnd) before the record's
    // write, over firstRows rows, [firstEnd, end) after it, over the rest
    // of rows.
    std::uint32_t start = 0;
    std::uint32_t firstEnd = 0;
    std::uint32_t end = 0;
    std::int64_t firstRows = 0;
    std::int64_t rows = 0;
    RecordBytes read{};     // the record as read
    RecordBytes written{};  // and as it is written
  };
  struct alignas(64) Piece {
    std::atomic<std::uint64_t> tag{FREE};
    // Threads asleep on tag: a change of it wakes them only when there are
    // any, so that the common hand-over costs no system call.
    std::atomic<int> sleepers{0};
    std::uint32_t count = 0;  // stocks filled
    // Of them, those formed so far, first to last; once the piece is
    // FORMED, a stock at this index could not be formed as guessed.
    std::atomic<std::uint32_t> formed{0};
    std::array<Stock, BATCH> stocks;
    // Not initialized: only what the stocks fill is touched.
    std::array<char, BATCH * STOCK_KEYS> keys;
    std::array<char, BATCH * STOCK_TRANSCRIPT> transcript;
  };
  // What forms pieces: a worker thread's, or the main thread's own.
  struct Former {
    Former(int rows, int columns, MarketFile& file, const WeeklyAnalysis& main);
    BlockDevice device;
    Console console;
    ErrorTrap trap;
    Display display;
    WeeklyAnalysis analysis;
    std::thread thread;
    // Where lines that belong to no stock go.
    std::array<char, 256> scratch{};
    bool unsettled = false;  // a piece ended part way: a line may be open
  };

  Piece& piece(std::uint64_t sequence) { return ring_[sequence % RING]; }
  void fill();
  // The next stock's keys from keysAhead_ on, and whether a line feed after
  // them is dropped; false when they cannot be told yet.
  bool guessKeys(std::string_view& keys, bool& lineFeedAfter);
  // The piece that holds stock `index` of the piece `sequence` formed: the
  // piece itself, taken and formed here if no worker took it, or a copy
  // formed here if the worker that took it does not get there soon; null
  // when that stock could not be formed as guessed.
  Piece* obtain(Piece& p, std::uint64_t sequence, std::uint32_t index);
  bool commit(const Piece& p, const Stock& s);
  void ordinary(int record);
  void restart(int next);
  void stop() noexcept;

  // A worker's wait until done(p's tag): a while looking, then giving the
  // processor up in turns, then asleep.
  template <typename Done>
  static void await(Piece& p, Done done);
  // Sets p's tag and wakes whoever sleeps on it.
  static void publish(Piece& p, std::uint64_t value);

  void work(Former& f);
  // Asks for the stocks after `index` in p to be brought near once formed:
  // the next one's lines, the one after's figures, so that putting them out
  // does not wait for their cache lines one after the other.
  static void prefetch(const Piece& p, std::uint32_t index);

  // Forms the piece's stocks from `from` on, until one cannot be formed.
  void form(Former& f, Piece& p, std::uint32_t from);
  bool formStock(Former& f, Piece& p, Stock& s, std::size_t at);

  WeeklyAnalysis& main_;
  std::vector<std::unique_ptr<Former>> workers_;
  std::unique_ptr<Former> self_;
  std::unique_ptr<Piece> copy_;  // for a piece formed here as a copy
  std::unique_ptr<Piece[]> ring_;
  std::uint64_t filled_ = 0;     // pieces filled so far
  std::uint64_t committed_ = 0;  // of them, put out or thrown away
  // In the piece `committed_`: the next stock to put out, and the piece
  // that holds it formed (null until obtained).
  std::uint32_t index_ = 0;
  Piece* source_ = nullptr;
  std::atomic<std::uint64_t> claimed_{0};
  std::atomic<bool> stopping_{false};
  int nextToFill_ = 0;
  int last_ = 0;
  // Bytes of the keys ahead of those used that filled pieces expect.
  std::size_t keysAhead_ = 0;
  bool stalled_ = false;
  // Stocks formed here one after the other, none by a worker; and the
  // record before which the stocks are done the one-thread way.
  int formedHere_ = 0;
  int pauseUntil_ = 0;
  std::atomic<bool> workersTook_{false};  // a worker has taken a piece
  // A record whose read ahead failed, and the failure.
  std::optional<RuntimeError> readFailure_;
  int readFailureRecord_ = 0;
};

namespace {

// The lines looked at beyond those expected: room for three of the longest.
constexpr std::size_t KEY_LOOKAHEAD = 1024;
// How long the main thread looks at a piece a worker is forming before it
// forms the stock itself: a few microseconds, two stocks' time. A worker
// that takes longer has most likely lost its processor.
constexpr int LOOKS_BEFORE_COPYING = 256;

// The processors this process may run on.
int processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

StockPipeline::Former::Former(int rows, int columns, MarketFile& file, const WeeklyAnalysis& main)
    : console(device, rows, columns),
      trap(console, "BLVANALY"),
      display(console),
      analysis(console, trap, file, display) {
  analysis.marketCondition_ = main.marketCondition_;
  analysis.graphsEnabled_ = false;
  // The lines start, as the main thread's do, at the bottom row.
  device.target(scratch.data(), scratch.size());
  while (console.screen().cursorRow() < rows) console.newLine();
}

StockPipeline::StockPipeline(WeeklyAnalysis& main, int workers) : main_(main) {
  if (workers < 0) workers = std::min(processorsAvailable() - 1, MOST_WORKERS);
  if (workers <= 0) return;
  const Screen& screen = main_.console_.screen();
  ring_ = std::make_unique_for_overwrite<Piece[]>(RING);
  copy_ = std::make_unique_for_overwrite<Piece>();
  self_ = std::make_unique<Former>(screen.rows(), screen.columns(), main_.file_, main_);
  for (int i = 0; i < workers; ++i) {
    workers_.push_back(
        std::make_unique<Former>(screen.rows(), screen.columns(), main_.file_, main_));
    Former& f = *workers_.back();
    if (!startQuietThread(f.thread, [this, &f] { work(f); })) {
      workers_.pop_back();
      break;
    }
  }
}

StockPipeline::~StockPipeline() {
  stop();
}

void StockPipeline::stop() noexcept {
  if (workers_.empty()) return;
  stopping_.store(true);
  for (std::size_t i = 0; i < RING; ++i) {
    ring_[i].tag.store(STOPPED);
    ring_[i].tag.notify_all();
  }
  for (auto& f : workers_)
    if (f->thread.joinable()) f->thread.join();
  workers_.clear();
}

void StockPipeline::run(int first, int last) {
  nextToFill_ = first;
  last_ = last;
  int next = first;
  while (next <= last) {
    if (next < pauseUntil_) {
      // The workers got no processor of late: one thread, as before them.
      ordinary(next);
      if (++next == pauseUntil_) restart(next);
      continue;
    }
    fill();
    if (committed_ == filled_) {
      ordinary(next);
      restart(++next);
      continue;
    }
    Piece& p = piece(committed_);
    const Piece* from = obtain(p, committed_, index_);
    if (from != nullptr) prefetch(*from, index_);
    if (from == nullptr || !commit(*from, from->stocks[index_])) {
      ordinary(next);
      restart(++next);
      continue;
    }
    ++next;
    if (++index_ == p.count) {
      ++committed_;
      index_ = 0;
      source_ = nullptr;
    }
    if (formedHere_ >= FORMED_HERE_BEFORE_PAUSE) {
      // The pieces are formed here, not by the workers: putting them out
      // costs more than doing the stocks the one-thread way.
      formedHere_ = 0;
      pauseUntil_ = next + PAUSE_STOCKS;
      restart(next);
    }
  }
  stop();
}

void StockPipeline::ordinary(int record) {
  main_.currentRecord_ = static_cast<std::int16_t>(record);
  if (readFailure_ && record == readFailureRecord_) {
    main_.pendingReadFailure_ = std::move(readFailure_);
    readFailure_.reset();
  }
  main_.summarizeStock();
}

void StockPipeline::restart(int next) {
  // Pieces nobody took are taken here and dropped; those a worker took are
  // left to it, and filled again once it is done (fill).
  for (std::uint64_t q = committed_; q < filled_; ++q) {
    std::uint64_t filled = tag(q, FILLED);
    piece(q).tag.compare_exchange_strong(filled, tag(q, FORMED));
  }
  committed_ = filled_;
  index_ = 0;
  source_ = nullptr;
  nextToFill_ = next;
  keysAhead_ = 0;
  stalled_ = false;
}

StockPipeline::Piece* StockPipeline::obtain(Piece& p, std::uint64_t sequence, std::uint32_t index) {
  const std::uint64_t formed = tag(sequence, FORMED);
  if (source_ == nullptr) {
    source_ = &p;
    std::uint64_t filled = tag(sequence, FILLED);
    if (p.tag.compare_exchange_strong(filled, tag(sequence, TAKEN), std::memory_order_acq_rel)) {
      form(*self_, p, 0);
      // Counted only once the workers have run: at their start they are
      // behind anyway.
      if (workersTook_.load(std::memory_order_relaxed))
        formedHere_ += static_cast<int>(p.formed.load(std::memory_order_relaxed));
      p.tag.store(formed, std::memory_order_release);
    } else {
      // A worker took it: the workers are at work.
      formedHere_ = 0;
    }
  }
  Piece& s = *source_;
  if (s.formed.load(std::memory_order_acquire) > index) return &s;
  if (&s == copy_.get()) return nullptr;
  // Formed as far as it could be: what is not formed is the stock at index.
  auto ended = [&] {
    return s.tag.load(std::memory_order_acquire) == formed &&
           s.formed.load(std::memory_order_acquire) <= index;
  };
  if (ended()) return nullptr;
  for (int look = 0; look < LOOKS_BEFORE_COPYING; ++look) {
    if (s.formed.load(std::memory_order_acquire) > index) return &s;
    if (ended()) return nullptr;
    relax();
  }
  // The worker lost its processor: the rest of the piece is formed here
  // from a copy of its input, which the worker only reads. The piece is
  // filled again only once the worker is done with it (fill).
  Piece& c = *copy_;
  c.count = p.count;
  for (std::uint32_t i = index; i < p.count; ++i) {
    Stock& to = c.stocks[i];
    const Stock& from = p.stocks[i];
    to.record = from.record;
    to.keysAt = from.keysAt;
    to.keysLength = from.keysLength;
    to.read = from.read;
  }
  const Stock& last = p.stocks[p.count - 1];
  const std::uint32_t keysFrom = p.stocks[index].keysAt;
  std::memcpy(c.keys.data() + keysFrom, p.keys.data() + keysFrom,
              last.keysAt + last.keysLength - keysFrom);
  c.formed.store(index, std::memory_order_relaxed);
  form(*self_, c, index);
  source_ = &c;
  return c.formed.load(std::memory_order_relaxed) > index ? &c : nullptr;
}

template <typename Done>
void StockPipeline::await(Piece& p, Done done) {
  // A stock takes a microsecond or two, so most waits are short; waking a
  // sleeping worker costs the main thread, which fills the pieces, some
  // microseconds. So a worker's wait looks first, then gives the processor
  // up in turns for a millisecond, and only then sleeps.
  if (awaitBriefly([&] { return done(p.tag.load(std::memory_order_acquire)); })) return;
  for (;;) {
    p.sleepers.fetch_add(1);
    const std::uint64_t now = p.tag.load();
    if (!done(now)) p.tag.wait(now);
    p.sleepers.fetch_sub(1);
    if (done(p.tag.load(std::memory_order_acquire))) return;
  }
}

void StockPipeline::prefetch(const Piece& p, std::uint32_t index) {
  const std::uint32_t formed = p.formed.load(std::memory_order_acquire);
  if (index + 1 < formed) {
    const Stock& s = p.stocks[index + 1];
    const char* const transcript = p.transcript.data() + s.start;
    for (std::size_t at = 0; at < s.end - s.start; at += 64) __builtin_prefetch(transcript + at);
  }
  if (index + 2 < formed) {
    const char* const stock = reinterpret_cast<const char*>(&p.stocks[index + 2]);
    for (std::size_t at = 0; at < sizeof(Stock); at += 64) __builtin_prefetch(stock + at);
  }
}

void StockPipeline::publish(Piece& p, std::uint64_t value) {
  p.tag.store(value);
  if (p.sleepers.load() != 0) p.tag.notify_all();
}

bool StockPipeline::guessKeys(std::string_view& keys, bool& lineFeedAfter) {
  std::string_view view;
  try {
    // One byte more than looked at: a line feed dropped at the front does
    // not make the keys look ended.
    view = main_.console_.device().keysAhead(keysAhead_ + KEY_LOOKAHEAD + 1);
  } catch (const RuntimeError&) {
    // The keys cannot be read ahead: the stocks take them in their turn.
    return false;
  }
  const bool whole = view.size() < keysAhead_ + KEY_LOOKAHEAD;
  if (view.size() <= keysAhead_) return false;
  const std::string_view rest = view.substr(keysAhead_);
  std::size_t at = 0;
  // One line from `at`: false when its end, or whether a line feed follows
  // its carriage return, is not there yet.
  auto line = [&](std::string_view& text) {
    const std::size_t end = rest.find_first_of("\r\n", at);
    if (end == std::string_view::npos) return false;
    if (rest[end] == '\r' && end + 1 == rest.size() && !whole) return false;
    text = rest.substr(at, end - at);
    lineFeedAfter = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n';
    at = end + 1;
    return true;
  };
  std::string_view text;
  if (!line(text)) return false;
  // Most prices are five characters too: no text is made to tell them.
  auto isSplit = [](std::string_view typed) {
    constexpr std::string_view SPLIT = "SPLIT";
    if (typed.size() != SPLIT.size()) return false;
    for (std::size_t i = 0; i < SPLIT.size(); ++i)
      if ((typed[i] & ~0x20) != SPLIT[i]) return false;
    return true;
  };
  if (isSplit(text)) {
    for (int more = 0; more < 2; ++more) {
      if (lineFeedAfter) ++at;
      if (!line(text)) return false;
    }
  }
  keys = rest.substr(0, at);
  return true;
}

void StockPipeline::fill() {
  while (!stalled_ && nextToFill_ <= last_ && filled_ - committed_ < RING &&
         !(readFailure_ && nextToFill_ >= readFailureRecord_)) {
    Piece& p = piece(filled_);
    // A piece formed here as a copy may still be the worker's.
    const std::uint64_t before = p.tag.load(std::memory_order_acquire);
    if (filled_ >= RING && before != tag(filled_ - RING, FORMED)) return;
    std::uint32_t count = 0;
    std::uint32_t keysAt = 0;
    while (count < BATCH && nextToFill_ <= last_) {
      std::string_view keys;
      bool lineFeedAfter = false;
      if (!guessKeys(keys, lineFeedAfter) || keys.size() > STOCK_KEYS) {
        stalled_ = true;
        break;
      }
      Stock& s = p.stocks[count];
      try {
        main_.file_.readRawRecord(static_cast<std::int16_t>(nextToFill_), s.read);
      } catch (const RuntimeError& failure) {
        readFailure_ = failure;
        readFailureRecord_ = nextToFill_;
        break;
      }
      std::memcpy(p.keys.data() + keysAt, keys.data(), keys.size());
      s.record = nextToFill_;
      s.keysAt = keysAt;
      s.keysLength = static_cast<std::uint32_t>(keys.size());
      keysAt += s.keysLength;
      keysAhead_ += keys.size() + (lineFeedAfter ? 1 : 0);
      ++nextToFill_;
      ++count;
    }
    if (count == 0) return;
    p.count = count;
    p.formed.store(0, std::memory_order_relaxed);
    publish(p, tag(filled_, FILLED));
    ++filled_;
  }
}

bool StockPipeline::commit(const Piece& p, const Stock& s) {
  Console& console = main_.console_;
  // After a stock done by summarizeStock, the transcript must stand where
  // the piece starts.
  if (!console.atTranscriptLineStart()) return false;
  const std::string_view keys(p.keys.data() + s.keysAt, s.keysLength);
  Device& device = console.device();
  std::string_view input;
  try {
    input = device.keysAhead(keys.size() + 1);
  } catch (const RuntimeError&) {
    return false;
  }
  if (input.substr(0, keys.size()) != keys) return false;
  const bool lineFeedAfter =
      keys.back() == '\r' && input.size() > keys.size() && input[keys.size()] == '\n';
  device.keysTaken(keys.size());
  keysAhead_ -= keys.size() + (lineFeedAfter ? 1 : 0);

  main_.currentRecord_ = static_cast<std::int16_t>(s.record);
  const char* transcript = p.transcript.data();
  console.printedLaidOut(std::string_view(transcript + s.start, s.firstEnd - s.start), s.firstRows);
  main_.trap_.run([&] {
    main_.file_.writeBytes(s.written.data(), RECORD_LENGTH,
                           (static_cast<std::int64_t>(s.record) - 1) * RECORD_LENGTH);
  });
  console.printedLaidOut(std::string_view(transcript + s.firstEnd, s.end - s.firstEnd),
                         s.rows - s.firstRows);
  ++main_.stocksFormedAhead_;
  return true;
}

void StockPipeline::work(Former& f) {
  for (;;) {
    const std::uint64_t sequence = claimed_.fetch_add(1);
    Piece& p = piece(sequence);
    const std::uint64_t filled = tag(sequence, FILLED);
    // Filled for this sequence, or already taken by the main thread (or
    // refilled for a later one), or stopped. A worker finishing its piece
    // after the stop may store over STOPPED: stopping_ itself is looked at
    // too.
    await(p, [this, sequence](std::uint64_t now) {
      return (now >> 2) >= sequence || stopping_.load();
    });
    if (stopping_.load()) return;
    std::uint64_t expected = filled;
    if (!p.tag.compare_exchange_strong(expected, tag(sequence, TAKEN), std::memory_order_acq_rel))
      continue;
    if (!workersTook_.load(std::memory_order_relaxed))
      workersTook_.store(true, std::memory_order_relaxed);
    form(f, p, 0);
    publish(p, tag(sequence, FORMED));
  }
}

void StockPipeline::form(Former& f, Piece& p, std::uint32_t from) {
  std::size_t at = 0;
  for (std::uint32_t i = from; i < p.count; ++i) {
    Stock& s = p.stocks[i];
    if (!formStock(f, p, s, at)) return;
    at = s.end;
    p.formed.store(i + 1, std::memory_order_release);
  }
}

bool StockPipeline::formStock(Former& f, Piece& p, Stock& s, std::size_t at) {
  WeeklyAnalysis& a = f.analysis;
  Console& console = f.console;
  if (f.unsettled) {
    // A line left open goes to the scratch; the stock starts at column 1.
    f.device.target(f.scratch.data(), f.scratch.size());
    console.newLine();
    f.unsettled = false;
  }
  f.device.target(p.transcript.data() + at, p.transcript.size() - at);
  f.device.giveKeys(std::string_view(p.keys.data() + s.keysAt, s.keysLength));
  const std::int64_t startRow = console.pageRow();
  const auto offset = static_cast<std::uint32_t>(at);
  f.unsettled = true;
  try {
    decodeRecordInto(s.read, a.record_);
    a.workPrices_ = a.record_.prices;
    a.analyseStock();
    if (!console.atTranscriptLineStart()) return false;
    s.firstEnd = offset + static_cast<std::uint32_t>(f.device.used());
    s.firstRows = console.pageRow() - startRow;
    a.record_.prices = a.workPrices_;
    s.written = encodeRecord(a.record_);
    a.recommendAndChart();
    if (!console.atTranscriptLineStart() || !f.device.keysUsedUp()) return false;
  } catch (...) {
    // An error, keys used up or a full piece: the stock is done in its turn.
    return false;
  }
  s.start = offset;
  s.end = offset + static_cast<std::uint32_t>(f.device.used());
  s.rows = console.pageRow() - startRow;
  f.unsettled = false;
  return true;
}

void WeeklyAnalysis::summarizeStocks(int first, int last) {
  stocksFormedAhead_ = 0;
  int record = first;
  // The formers' lines start at the bottom row of a scrolling transcript,
  // as the main thread's do once a stock or two has filled the screen.
  auto parallel = [&] {
    return stockWorkers_ != 0 && !graphsEnabled_ && console_.device().takesLaidOut() &&
           last - record + 1 >= StockPipeline::LEAST_STOCKS &&
           console_.screen().cursorRow() == console_.screen().rows() &&
           console_.atTranscriptLineStart();
  };
  for (int tries = 0; record <= last && tries < 4; ++tries, ++record) {
    if (parallel()) {
      StockPipeline pipeline(*this, stockWorkers_);
      if (pipeline.started()) {
        pipeline.run(record, last);
        return;
      }
      break;
    }
    currentRecord_ = static_cast<std::int16_t>(record);
    summarizeStock();
  }
  for (; record <= last; ++record) {
    currentRecord_ = static_cast<std::int16_t>(record);
    summarizeStock();
  }
}

}  // namespace blv
