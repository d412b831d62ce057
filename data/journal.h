// The journal MARKET.JNL beside MARKET.DAT: one CSV row (RFC 4180, UTF-8,
// header first) per change of MARKET.DAT, only ever appended to, and the
// calendar of the 41 week slots that follows from it.
//
// MARKET.DAT holds no dates; the journal holds what the file cannot: which
// week each run stood for, when it ran, the figures as they were typed, and
// a 128-bit hash of the file's bytes before and after each change. A row is
// appended and made durable before the change lands, so after a kill the
// last row may stand for a change that never happened: it counts only when
// MARKET.DAT's hash is its `after`, and is ignored while the file is still
// its `before`. A file matching neither was changed by something outside
// the system; the dates then stand as the rows say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace blv {

// The journal's name beside MARKET.DAT.
constexpr const char* JOURNAL_NAME = "MARKET.JNL";
// The file as it was before the last change, kept beside MARKET.DAT for undo.
constexpr const char* PREVIOUS_NAME = "MARKET.PRV";
// The environment variable naming the week (YYYY-MM-DD, any day of it) that
// a weekly run started by belvaro stands for.
constexpr const char* WEEK_ENDING_VARIABLE = "BELVARO_WEEK_ENDING";

// XXH3-128 of a file's bytes; in the journal as 32 lowercase hex digits.
struct ContentHash {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  friend bool operator==(const ContentHash&, const ContentHash&) = default;
};

std::string hashText(const ContentHash& hash);
// The hash of 32 hex digits; nothing for any other text.
std::optional<ContentHash> hashFromText(std::string_view text);

// XXH3-128 formed from bytes handed over in file order.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  // Starts again from no bytes.
  void reset();
  void add(const std::uint8_t* bytes, std::size_t size);
  // The hash of the bytes added so far; adding may go on.
  ContentHash digest() const;
  // How many bytes were added since the start.
  std::int64_t length() const { return length_; }
  void swap(ContentHasher& other) noexcept {
    std::swap(state_, other.state_);
    std::swap(length_, other.length_);
  }

 private:
  void* state_;  // the XXH3 state, opaque here
  std::int64_t length_ = 0;
};

// The hash of bytes at once.
ContentHash hashOf(std::string_view bytes);

// A calendar date, as days since 1970-01-01.
struct Date {
  std::int32_t days = 0;
  friend auto operator<=>(const Date&, const Date&) = default;
};

// "YYYY-MM-DD", a valid date of the years 1900 to 9999; nothing otherwise.
std::optional<Date> dateFromText(std::string_view text);
std::string dateText(Date date);
// The Friday that ends date's market week: the last Friday on or before it.
Date weekEndingOf(Date date);
// The Friday of the market week (Monday to Friday) that date lies in; a
// Saturday or a Sunday belongs to the week it follows, as for a run.
Date weekEndingNamed(Date date);
Date addDays(Date date, std::int32_t days);

// The local date and time now, for a row's run_at: ISO 8601 with the
// offset, "2026-12-26T09:14:03+01:00".
std::string localTimestampNow();
// The local date of a run_at text (its first ten characters).
std::optional<Date> dateOfTimestamp(std::string_view runAt);
// A run_at text as people read it: "2026-12-26 09:14".
std::string shortTimestamp(std::string_view runAt);

enum class JournalEvent { WEEK, EDIT, IMPORT, HISTORY, UNDO };

// The event's name in the journal: week, edit, import, history, undo.
std::string_view eventName(JournalEvent event);

struct JournalRow {
  JournalEvent event = JournalEvent::WEEK;
  // week: the week the run stands for. import, history: the week of slot 1
  // when the change dates the slots (a dated import, a history that starts
  // the calendar); empty otherwise.
  std::optional<Date> weekEnding;
  std::string runAt;
  // The four figures of a week, as typed.
  std::string advancing;
  std::string declining;
  std::string dow;
  std::string sp500;
  std::int64_t records = 0;  // after the change
  ContentHash before;
  ContentHash after;
  // What the change was about, in words: the stock of a history, the file of
  // an import, the event an undo took back.
  std::string detail;
};

// The header line and a row's line, each ending in CR LF. Control
// characters in a text become blanks, so that a row is always one line.
std::string journalHeader();
std::string journalLine(const JournalRow& row);

// What a journal text holds: its rows in order. A last line without its
// line feed (an append cut by a kill) is not a row, nor is a line that does
// not read as one (counted in unreadable).
struct JournalText {
  std::vector<JournalRow> rows;
  bool cut = false;
  int unreadable = 0;
};
JournalText parseJournal(std::string_view text);

// The journal beside a data file: the final target of dataFile's symlinks,
// like every file kept beside MARKET.DAT.
std::filesystem::path journalPathFor(const std::filesystem::path& dataFile);
std::filesystem::path previousPathFor(const std::filesystem::path& dataFile);

// Reads the journal at path; no rows when there is none. Raises
// the run-time error of the file failure when it cannot be read.
JournalText readJournal(const std::filesystem::path& path);

// Appends row to the journal at path and makes it durable before returning,
// creating the journal with its header when missing (its name made durable
// too); a cut last line left
// by a kill is taken away first. Only the holder of MARKET.DAT's lock
// appends. Raises the run-time error of the failure (61 for a full disk)
// when the row cannot be stored.
void appendJournalRow(const std::filesystem::path& path, const JournalRow& row);

// How the journal's last row stands to MARKET.DAT's bytes now.
enum class JournalTrust {
  NONE,             // no rows
  AGREES,           // the file is the last row's after
  LAST_NOT_LANDED,  // the file is still the last row's before: the row is ignored
  CHANGED_OUTSIDE,  // neither: something outside the system changed the file
};

struct JournalState {
  // The rows that count, oldest first: without the rows that did not land,
  // whose before is the next row's before as well.
  std::vector<JournalRow> rows;
  JournalTrust trust = JournalTrust::NONE;
  // The last row, when it did not land (LAST_NOT_LANDED).
  std::optional<JournalRow> notLanded;
  bool cut = false;
  int unreadable = 0;
};
JournalState judgeJournal(JournalText text, const ContentHash& current);
// The same for a program that read MARKET.DAT without its lock (a
// snapshot) and the journal after it: rows appended since, each change
// starting from the file the one before it left and the first from the
// file read, are not this file's. The first of them counts as not landed,
// the later ones are left out.
JournalState judgeJournalAsRead(JournalText text, const ContentHash& current);

enum class WeekSource { RUN, HISTORY, IMPORT, ASSUMED };
std::string_view sourceName(WeekSource source);

struct CalendarSlot {
  Date weekEnding;
  WeekSource source = WeekSource::ASSUMED;
  // The run that landed the week (its run_at), for slots of runs.
  std::string runAt;
};

// The number of week slots of a record.
constexpr int WEEK_SLOTS = 41;

// The weeks of slots 1 to 41 from the rows that count: slot 1 is the week of
// the last landed week row, slot k that of the k-th week row before it;
// slots older than the journal step back one week at a time, assumed. An
// undo takes back the calendar of the change before it. Empty when no row
// dates the slots.
std::vector<CalendarSlot> calendarOf(const std::vector<JournalRow>& rows);

}  // namespace blv
