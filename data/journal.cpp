// The journal's rows as CSV, its reading and appending, the trust of its
// last row and the calendar.
//
// A row is never more than one line: the texts it carries (figures as typed,
// a stock's name) have their control characters made blanks, so the line
// feed that ends a row is never inside a field, and a kill in the middle of
// an append leaves at most one line without its line feed. The reader takes
// no such line as a row; the next append cuts it away before writing, so the
// cut text never joins a row written later. Fields are read with libcsv and
// quoted (RFC 4180) when they hold a comma, a double quote or end in blanks.
//
// A program that only reads takes no lock: writers may append rows between
// its read of MARKET.DAT and its read of the journal, and a row is appended
// whole with one write, so the reader sees a row whole or a cut line that
// is no row. judgeJournalAsRead leaves out the rows its bytes do not hold.
//
// The calendar is replayed from the rows that count, oldest first, keeping
// the calendar before the last change, so that an undo row can put it back.
#include "data/journal.h"

#include <csv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(BLV_AVX2_HASH)
#include <cpuid.h>
#endif
// The hash's code is compiled here from Debian's xxhash.h, only the
// functions used: the library's archive would bring every hash it has
// (XXH32, XXH64, XXH3-64) into the three programs. Here it is the SSE2 code
// every x86-64 processor runs; content_hash_avx2.cpp holds the faster one.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>

#include "core/runtime_error.h"
#include "data/content_hash_avx2.h"
#include "data/file_system.h"
#include "data/file_writer.h"

namespace blv {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 11> COLUMNS = {
    "event", "week_ending", "run_at", "advancing", "declining", "dow",
    "sp500", "records",     "before", "after",     "detail"};

constexpr std::array<std::string_view, 5> EVENT_NAMES = {"week", "edit", "import", "history",
                                                         "undo"};

// A journal that cannot be read or written is a failure of the data file's
// kind: a full disk is error 61, as for MARKET.DAT itself.
[[noreturn]] void raiseErrno(const std::string&) {
  const int error = errno;
  if (error == ENOSPC || error == EDQUOT || error == EFBIG)
    raiseRuntimeError(ErrorNumber::DISK_FULL);
  raiseRuntimeError(errorNumberForFileFailure(error));
}

std::string fieldText(std::string_view text) {
  std::string clean(text);
  for (char& c : clean)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  bool quote = clean.find_first_of(",\"") != std::string::npos ||
               (!clean.empty() && (clean.front() == ' ' || clean.back() == ' '));
  if (!quote) return clean;
  std::string out(clean.size() * 2 + 2, '\0');
  out.resize(csv_write(out.data(), out.size(), clean.data(), clean.size()));
  return out;
}

int noBlanks(unsigned char) {
  return 0;
}

void fieldDone(void* data, std::size_t length, void* fields) {
  static_cast<std::vector<std::string>*>(fields)->emplace_back(static_cast<const char*>(data),
                                                               data ? length : 0);
}

// The fields of one line without its line break, read strictly by libcsv;
// nothing when the line is not one CSV row.
std::optional<std::vector<std::string>> splitLine(std::string_view line) {
  csv_parser parser{};
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
  csv_set_space_func(&parser, noBlanks);
  std::vector<std::string> fields;
  bool read =
      csv_parse(&parser, line.data(), line.size(), fieldDone, nullptr, &fields) == line.size() &&
      csv_fini(&parser, fieldDone, nullptr, &fields) == 0;
  csv_free(&parser);
  if (!read) return std::nullopt;
  if (fields.empty()) fields.emplace_back();
  return fields;
}

std::optional<JournalEvent> eventFromName(std::string_view name) {
  for (std::size_t i = 0; i < EVENT_NAMES.size(); ++i)
    if (EVENT_NAMES[i] == name) return static_cast<JournalEvent>(i);
  return std::nullopt;
}

std::optional<std::int64_t> countFromText(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back, counted
// in eras of 400 years (146,097 days) from 0000-03-01, so that the leap day
// ends each year. Done by hand rather than with <chrono>, whose calendar
// brings the locale's facets into the programs (200 KB of their memory).
std::int32_t daysFromCivil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

struct Civil {
  int year;
  int month;
  int day;
};

Civil civilFromDays(std::int32_t days) {
  days += 719468;
  const int era = (days >= 0 ? days : days - 146096) / 146097;
  const int dayOfEra = days - era * 146097;
  const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int shifted = (5 * dayOfYear + 2) / 153;
  const int day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  const int month = shifted < 10 ? shifted + 3 : shifted - 9;
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

std::string hashText(const ContentHash& hash) {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(hash.high),
                static_cast<unsigned long long>(hash.low));
  return text;
}

std::optional<ContentHash> hashFromText(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  ContentHash hash;
  for (std::size_t i = 0; i < 32; ++i) {
    char c = text[i];
    std::uint64_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint64_t>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
    std::uint64_t& half = i < 16 ? hash.high : hash.low;
    half = (half << 4) | digit;
  }
  return hash;
}

namespace {

// The hash's functions for every x86-64 processor (SSE2).
namespace portable {
#include "data/content_hash_code.inc"
}  // namespace portable

#if defined(BLV_AVX2_HASH)
// Whether the processor has AVX2 and the system keeps its registers. Asked
// at the first hash, not as the program starts: on a virtual machine each
// question is a trip through the hypervisor, and most commands never hash.
bool processorRunsAvx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  constexpr unsigned OSXSAVE = 1U << 27, AVX = 1U << 28;
  if ((c & (OSXSAVE | AVX)) != (OSXSAVE | AVX)) return false;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned XMM_AND_YMM = 0x6;
  if ((low & XMM_AND_YMM) != XMM_AND_YMM) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  constexpr unsigned AVX2 = 1U << 5;
  return (b & AVX2) != 0;
}
#endif

// One code for the hash in the whole program, chosen at its first use:
// the AVX2 code where the processor runs it, else the code compiled here.
struct HashCode {
  void* (*createState)();
  void (*freeState)(void*);
  void (*reset)(void*);
  void (*update)(void*, const void*, std::size_t);
  void (*digest)(const void*, std::uint64_t&, std::uint64_t&);
  void (*hash)(const void*, std::size_t, std::uint64_t&, std::uint64_t&);
};

const HashCode& hashCode() {
  static const HashCode code = [] {
#if defined(BLV_AVX2_HASH)
    if (processorRunsAvx2())
      return HashCode{avx2::createState, avx2::freeState, avx2::reset,
                      avx2::update,      avx2::digest,    avx2::hash};
#endif
    return HashCode{portable::createState, portable::freeState, portable::reset,
                    portable::update,      portable::digest,    portable::hash};
  }();
  return code;
}

}  // namespace

ContentHasher::ContentHasher() : state_(hashCode().createState()) {
  if (state_ == nullptr) throw std::bad_alloc();
  reset();
}

ContentHasher::~ContentHasher() {
  hashCode().freeState(state_);
}

void ContentHasher::reset() {
  hashCode().reset(state_);
  length_ = 0;
}

void ContentHasher::add(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return;
  hashCode().update(state_, bytes, size);
  length_ += static_cast<std::int64_t>(size);
}

ContentHash ContentHasher::digest() const {
  ContentHash hash;
  hashCode().digest(state_, hash.high, hash.low);
  return hash;
}

ContentHash hashOf(std::string_view bytes) {
  ContentHash hash;
  hashCode().hash(bytes.data(), bytes.size(), hash.high, hash.low);
  return hash;
}

std::optional<Date> dateFromText(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](std::size_t from, std::size_t size) -> int {
    int value = 0;
    for (std::size_t i = from; i < from + size; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  int year = number(0, 4);
  int month = number(5, 2);
  int day = number(8, 2);
  if (year < 1900 || month < 1 || month > 12 || day < 1) return std::nullopt;
  const Date date{daysFromCivil(year, month, day)};
  // A day past the month's end comes back as another date.
  const Civil back = civilFromDays(date.days);
  if (back.month != month || back.day != day) return std::nullopt;
  return date;
}

std::string dateText(Date date) {
  const Civil civil = civilFromDays(date.days);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", civil.year, civil.month, civil.day);
  return text;
}

Date weekEndingOf(Date date) {
  // 1970-01-01 was a Thursday; Friday is 1 day later in the cycle of 7.
  std::int32_t sinceFriday = ((date.days - 1) % 7 + 7) % 7;
  return Date{date.days - sinceFriday};
}

Date weekEndingNamed(Date date) {
  // Four days on, Monday to Friday reach the Saturday to Tuesday after
  // their Friday, and a weekend the Wednesday or Thursday before the next.
  return weekEndingOf(addDays(date, 4));
}

Date addDays(Date date, std::int32_t days) {
  return Date{date.days + days};
}

std::string localTimestampNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  // %z gives +hhmm; ISO 8601's extended form has the colon.
  std::string stamp = text;
  if (stamp.size() >= 5) stamp.insert(stamp.size() - 2, ":");
  return stamp;
}

std::optional<Date> dateOfTimestamp(std::string_view runAt) {
  if (runAt.size() < 10) return std::nullopt;
  return dateFromText(runAt.substr(0, 10));
}

std::string shortTimestamp(std::string_view runAt) {
  if (runAt.size() < 16 || runAt[10] != 'T') return std::string(runAt);
  return std::string(runAt.substr(0, 10)) + " " + std::string(runAt.substr(11, 5));
}

std::string_view eventName(JournalEvent event) {
  return EVENT_NAMES[static_cast<std::size_t>(event)];
}

std::string journalHeader() {
  std::string line;
  for (std::string_view column : COLUMNS) {
    if (!line.empty()) line += ',';
    line += column;
  }
  return line + "\r\n";
}

std::string journalLine(const JournalRow& row) {
  const std::string fields[] = {std::string(eventName(row.event)),
                                row.weekEnding ? dateText(*row.weekEnding) : std::string(),
                                row.runAt,
                                row.advancing,
                                row.declining,
                                row.dow,
                                row.sp500,
                                std::to_string(row.records),
                                hashText(row.before),
                                hashText(row.after),
                                row.detail};
  std::string line;
  for (const std::string& field : fields) {
    if (&field != &fields[0]) line += ',';
    line += fieldText(field);
  }
  return line + "\r\n";
}

JournalText parseJournal(std::string_view text) {
  JournalText journal;
  std::vector<int> columnOf(COLUMNS.size(), -1);
  bool header = true;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      journal.cut = true;
      break;
    }
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::optional<std::vector<std::string>> fields = splitLine(line);
    if (header) {
      header = false;
      // Columns are found by their names, so that a journal with columns
      // added later still reads.
      for (std::size_t c = 0; fields && c < COLUMNS.size(); ++c)
        for (std::size_t i = 0; i < fields->size(); ++i)
          if ((*fields)[i] == COLUMNS[c]) columnOf[c] = static_cast<int>(i);
      continue;
    }
    auto field = [&](std::size_t column) -> std::string {
      int i = columnOf[column];
      if (i < 0 || static_cast<std::size_t>(i) >= fields->size()) return {};
      return (*fields)[static_cast<std::size_t>(i)];
    };
    JournalRow row;
    std::optional<JournalEvent> event = fields ? eventFromName(field(0)) : std::nullopt;
    std::optional<ContentHash> before = fields ? hashFromText(field(8)) : std::nullopt;
    std::optional<ContentHash> after = fields ? hashFromText(field(9)) : std::nullopt;
    std::optional<std::int64_t> records = fields ? countFromText(field(7)) : std::nullopt;
    std::optional<Date> week = fields ? dateFromText(field(1)) : std::nullopt;
    if (!event || !before || !after || !records || (*event == JournalEvent::WEEK && !week)) {
      ++journal.unreadable;
      continue;
    }
    row.event = *event;
    row.weekEnding = week;
    row.runAt = field(2);
    row.advancing = field(3);
    row.declining = field(4);
    row.dow = field(5);
    row.sp500 = field(6);
    row.records = *records;
    row.before = *before;
    row.after = *after;
    row.detail = field(10);
    journal.rows.push_back(std::move(row));
  }
  return journal;
}

fs::path journalPathFor(const fs::path& dataFile) {
  return folderOf(finalTarget(dataFile)) / JOURNAL_NAME;
}

fs::path previousPathFor(const fs::path& dataFile) {
  return folderOf(finalTarget(dataFile)) / PREVIOUS_NAME;
}

JournalText readJournal(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    raiseErrno("cannot read " + path.string());
  }
  std::string text;
  char block[65536];
  for (;;) {
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      errno = error;
      raiseErrno("cannot read " + path.string());
    }
    if (got == 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return parseJournal(text);
}

void appendJournalRow(const fs::path& path, const JournalRow& row) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) raiseErrno("cannot open " + path.string());
  auto fail = [&](const std::string& what) {
    int error = errno;
    ::close(fd);
    errno = error;
    raiseErrno(what + " " + path.string());
  };
  struct stat status;
  if (::fstat(fd, &status) != 0) fail("cannot read");
  std::string text = status.st_size == 0 ? journalHeader() : std::string();
  if (status.st_size > 0) {
    // A last line without its line feed is what a killed append left: it
    // goes, so that it does not run into this row.
    off_t end = status.st_size;
    char last = 0;
    if (::pread(fd, &last, 1, end - 1) != 1) fail("cannot read");
    if (last != '\n') {
      off_t keep = end;
      char block[4096];
      while (keep > 0 && last != '\n') {
        off_t from = std::max<off_t>(0, keep - static_cast<off_t>(sizeof block));
        ssize_t got = ::pread(fd, block, static_cast<std::size_t>(keep - from), from);
        if (got != keep - from) fail("cannot read");
        while (keep > from && block[keep - from - 1] != '\n') --keep;
        if (keep > from) last = '\n';
      }
      if (::ftruncate(fd, keep) != 0) fail("cannot write");
      if (keep == 0) text = journalHeader();
    }
  }
  text += journalLine(row);
  if (const int failure = writeAll(fd, text.data(), text.size()); failure != 0) {
    errno = failure == NOTHING_WRITTEN ? ENOSPC : failure;
    // What did go out is a cut line, taken away by the next append.
    fail("cannot write");
  }
  if (::fsync(fd) != 0) fail("cannot write");
  if (::close(fd) != 0 && errno != EINTR) raiseErrno("cannot write " + path.string());
  // A new journal's name must be durable too, before the change it
  // stands for lands.
  if (status.st_size == 0)
    if (const int failure = syncFolder(folderOf(path)); failure != 0) {
      errno = failure;
      raiseErrno("cannot write " + path.string());
    }
}

namespace {

// The rows without those that did not land and were followed by another
// change (the week run again after a kill before its rename, an undo tried
// again after a failed one): such a row shares its before with the next
// row, the file never was its after, so it is no change of the file.
std::vector<JournalRow> landedRows(std::vector<JournalRow> rows) {
  std::vector<JournalRow> landed;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const JournalRow& row = rows[i];
    if (i + 1 == rows.size() || row.before == row.after || rows[i + 1].before != row.before)
      landed.push_back(std::move(rows[i]));
  }
  return landed;
}

}  // namespace

JournalState judgeJournal(JournalText text, const ContentHash& current) {
  JournalState state;
  state.cut = text.cut;
  state.unreadable = text.unreadable;
  state.rows = landedRows(std::move(text.rows));
  if (state.rows.empty()) return state;
  const JournalRow& last = state.rows.back();
  if (last.after == current) {
    state.trust = JournalTrust::AGREES;
  } else if (last.before == current) {
    state.trust = JournalTrust::LAST_NOT_LANDED;
    state.notLanded = std::move(state.rows.back());
    state.rows.pop_back();
  } else {
    state.trust = JournalTrust::CHANGED_OUTSIDE;
  }
  return state;
}

JournalState judgeJournalAsRead(JournalText text, const ContentHash& current) {
  // A row that did not land is no link of the chain below.
  text.rows = landedRows(std::move(text.rows));
  std::vector<JournalRow>& rows = text.rows;
  if (!rows.empty() && rows.back().after != current) {
    // Back along the rows that follow one another, to the one that starts
    // from the file read: the writers that appended them held the flock one
    // after another since the read, so none of them is in its bytes.
    for (std::size_t k = rows.size(); k-- > 0;) {
      if (rows[k].before == current) {
        rows.resize(k + 1);
        break;
      }
      if (k == 0 || rows[k - 1].after != rows[k].before) break;
    }
  }
  return judgeJournal(std::move(text), current);
}

std::string_view sourceName(WeekSource source) {
  static constexpr std::string_view NAMES[] = {"run", "history", "import", "assumed"};
  return NAMES[static_cast<std::size_t>(source)];
}

std::vector<CalendarSlot> calendarOf(const std::vector<JournalRow>& rows) {
  std::vector<CalendarSlot> calendar;
  std::vector<CalendarSlot> beforeLast;
  auto fresh = [](Date slot1, WeekSource source) {
    std::vector<CalendarSlot> slots;
    for (int k = 0; k < WEEK_SLOTS; ++k)
      slots.push_back({addDays(slot1, -7 * k), k == 0 ? source : WeekSource::ASSUMED, {}});
    return slots;
  };
  for (const JournalRow& row : rows) {
    switch (row.event) {
      case JournalEvent::WEEK:
        beforeLast = calendar;
        if (calendar.empty()) {
          calendar = fresh(*row.weekEnding, WeekSource::RUN);
        } else {
          calendar.insert(calendar.begin(), {*row.weekEnding, WeekSource::RUN, {}});
          calendar.pop_back();
        }
        calendar.front().runAt = row.runAt;
        break;
      case JournalEvent::IMPORT:
      case JournalEvent::HISTORY:
        beforeLast = calendar;
        // A dated import sets every slot; a history dates the slots only
        // where there was no calendar yet (it is aligned to one otherwise).
        if (row.weekEnding && (row.event == JournalEvent::IMPORT || calendar.empty())) {
          WeekSource source =
              row.event == JournalEvent::IMPORT ? WeekSource::IMPORT : WeekSource::HISTORY;
          calendar = fresh(*row.weekEnding, source);
          for (CalendarSlot& slot : calendar) slot.source = source;
          calendar.front().runAt = row.runAt;
        }
        break;
      case JournalEvent::UNDO:
        calendar = beforeLast;
        break;
      case JournalEvent::EDIT:
        break;
    }
  }
  return calendar;
}

}  // namespace blv
