// The journal: its rows as CSV and back, a journal cut by a kill, the
// append that follows one, the trust of the last row, the dates of weeks
// and the calendar of the slots.
#include "data/journal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/work_folder.h"

namespace blv {
namespace {

// The text has to be a valid date, since the optional is dereferenced without a check.
Date day(const char* text) {
  return *dateFromText(text);
}

// Makes a small number into a hash that is easy to read in a failure: 2 prints as
// 0000000000000002fffffffffffffffd. In these tests the numbers stand for successive states of the
// file.
ContentHash hashNamed(std::uint64_t n) {
  return {n, ~n};
}

// A complete row for one week. The numbers chain rows together: weekRow(d, 1, 2) leads from state
// 1 to state 2, and the row that follows it would start from 2.
JournalRow weekRow(const char* weekEnding, std::uint64_t before, std::uint64_t after) {
  JournalRow row;
  row.event = JournalEvent::WEEK;
  row.weekEnding = day(weekEnding);
  row.runAt = std::string(weekEnding) + "T18:00:00+01:00";
  row.advancing = "12";
  row.declining = "7";
  row.dow = "10000.5";
  row.sp500 = "3000";
  row.records = 20;
  row.before = hashNamed(before);
  row.after = hashNamed(after);
  return row;
}

// Leaves weekEnding and the market figures unset. The calendar cases that need a dated import or
// history fill in the week themselves.
JournalRow changeRow(JournalEvent event, std::uint64_t before, std::uint64_t after) {
  JournalRow row;
  row.event = event;
  row.runAt = "2026-12-27T10:00:00+01:00";
  row.records = 20;
  row.before = hashNamed(before);
  row.after = hashNamed(after);
  return row;
}

// Binary mode keeps the \r\n line ends, which the comparisons byte by byte depend on.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(JournalText, RowsReadBackAsWrittenWithTheirTextsQuoted) {
  JournalRow typed = weekRow("2026-12-25", 1, 2);
  typed.advancing = " 1,234";  // typed with a comma and a leading blank
  typed.dow = "10\"5";
  typed.sp500 = "30\t00";  // a control character becomes a blank
  typed.detail = "ACME, \"new\"";
  JournalRow history = changeRow(JournalEvent::HISTORY, 2, 3);
  history.detail = "ÄRZTE AG";
  const std::string text = journalHeader() + journalLine(typed) + journalLine(history);
  EXPECT_EQ(journalHeader(),
            "event,week_ending,run_at,advancing,declining,dow,sp500,records,before,after,"
            "detail\r\n");
  // Fields not set stay as empty columns, so the row still has the header's eleven. The detail is
  // written without quotes, as it holds no comma or quote.
  EXPECT_EQ(journalLine(history),
            "history,,2026-12-27T10:00:00+01:00,,,,,20,"
            "0000000000000002fffffffffffffffd,0000000000000003fffffffffffffffc,ÄRZTE AG\r\n");

  JournalText read = parseJournal(text);
  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_FALSE(read.cut);
  EXPECT_EQ(read.unreadable, 0);
  const JournalRow& back = read.rows[0];
  EXPECT_EQ(back.event, JournalEvent::WEEK);
  EXPECT_EQ(dateText(*back.weekEnding), "2026-12-25");
  EXPECT_EQ(back.advancing, " 1,234");
  EXPECT_EQ(back.dow, "10\"5");
  // The one field that comes back changed: its tab was already a blank in the written line. The
  // comma, the quotes and the leading blank survive.
  EXPECT_EQ(back.sp500, "30 00");
  EXPECT_EQ(back.detail, "ACME, \"new\"");
  EXPECT_EQ(back.before, hashNamed(1));
  EXPECT_EQ(back.after, hashNamed(2));
  EXPECT_EQ(read.rows[1].event, JournalEvent::HISTORY);
  EXPECT_FALSE(read.rows[1].weekEnding);
  EXPECT_EQ(read.rows[1].detail, "ÄRZTE AG");
}

TEST(JournalText, EveryCutOfTheTextReadsAsTheRowsCompleteBeforeIt) {
  const std::string lines[] = {journalHeader(), journalLine(weekRow("2026-12-18", 1, 2)),
                               journalLine(weekRow("2026-12-25", 2, 3))};
  const std::string text = lines[0] + lines[1] + lines[2];
  // Each size stands for a kill after that many bytes, from an empty file to the whole text.
  for (std::size_t size = 0; size <= text.size(); ++size) {
    SCOPED_TRACE(size);
    JournalText read = parseJournal(std::string_view(text).substr(0, size));
    // A row counts only with its line end: one byte short of the header and first row still gives
    // none.
    std::size_t complete = size >= lines[0].size() + lines[1].size() + lines[2].size() ? 2
                           : size >= lines[0].size() + lines[1].size()                 ? 1
                                                                                       : 0;
    ASSERT_EQ(read.rows.size(), complete);
    // An unfinished last line is reported by cut and not counted as unreadable, so a kill can be
    // told from a damaged line.
    EXPECT_EQ(read.unreadable, 0);
    // The text is cut unless it ends exactly at the end of a line. An empty text counts as uncut,
    // since no line was begun.
    EXPECT_EQ(read.cut, size != text.size() && size != lines[0].size() &&
                            size != lines[0].size() + lines[1].size() && size != 0);
    if (complete == 2) {
      EXPECT_EQ(read.rows[1].after, hashNamed(3));
    }
  }
}

TEST(JournalText, LinesThatAreNoRowsAreCountedAndPassedOver) {
  // Three bad lines and a good one: a month 13 with hashes too short, an event called sale, and a
  // quote never closed. That quote must end with its own line, or it would swallow the good row
  // after it.
  const std::string text = journalHeader() + "week,2026-13-01,x,,,,,1,00,00,\r\n" +
                           "sale,,,,,,,1," + hashText(hashNamed(1)) + "," + hashText(hashNamed(2)) +
                           ",\r\n" + "\"open quote\r\n" + journalLine(weekRow("2026-12-25", 2, 3));
  JournalText read = parseJournal(text);
  EXPECT_EQ(read.unreadable, 3);
  ASSERT_EQ(read.rows.size(), 1u);
  EXPECT_EQ(read.rows[0].after, hashNamed(3));
}

TEST(JournalFile, AppendsCreateTheHeaderAndTakeAwayACutLine) {
  WorkFolder folder("blv_journal");
  const auto path = folder.path() / JOURNAL_NAME;
  appendJournalRow(path, weekRow("2026-12-18", 1, 2));
  EXPECT_EQ(fileText(path), journalHeader() + journalLine(weekRow("2026-12-18", 1, 2)));

  // A kill in the middle of the next append left part of a row.
  const std::string cut = journalLine(weekRow("2026-12-25", 2, 3)).substr(0, 30);
  std::ofstream(path, std::ios::binary | std::ios::app) << cut;
  EXPECT_TRUE(readJournal(path).cut);
  EXPECT_EQ(readJournal(path).rows.size(), 1u);

  // The part of a row has to go before the new one is added. Left in place, it would run together
  // with the new row into one line that cannot be read, and a good row would be lost.
  appendJournalRow(path, weekRow("2027-01-01", 2, 4));
  EXPECT_EQ(fileText(path), journalHeader() + journalLine(weekRow("2026-12-18", 1, 2)) +
                                journalLine(weekRow("2027-01-01", 2, 4)));

  // Cut within the header: the journal starts again with it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "event,week_";
  appendJournalRow(path, weekRow("2027-01-08", 4, 5));
  EXPECT_EQ(fileText(path), journalHeader() + journalLine(weekRow("2027-01-08", 4, 5)));
  // A journal that does not exist reads as one without rows, not as an error.
  EXPECT_TRUE(readJournal(folder.path() / "NONE.JNL").rows.empty());
}

TEST(JournalTrustRule, TheLastRowCountsOnlyWhenTheFileIsItsAfter) {
  struct Case {
    std::uint64_t current;
    JournalTrust trust;
    std::size_t rowsThatCount;
  };
  // The rows lead from 1 to 2 and from 2 to 3. A file in state 3 is what the last row left; in
  // state 2 it is what that row started from, so the row is set aside. State 9 is neither, and the
  // rows stay while the trust reports the change.
  const Case cases[] = {
      {3, JournalTrust::AGREES, 2},
      {2, JournalTrust::LAST_NOT_LANDED, 1},  // killed between the append and the rename
      {9, JournalTrust::CHANGED_OUTSIDE, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    JournalText text;
    text.rows = {weekRow("2026-12-18", 1, 2), weekRow("2026-12-25", 2, 3)};
    JournalState state = judgeJournal(text, hashNamed(c.current));
    EXPECT_EQ(state.trust, c.trust);
    EXPECT_EQ(state.rows.size(), c.rowsThatCount);
  }
  EXPECT_EQ(judgeJournal({}, hashNamed(1)).trust, JournalTrust::NONE);
}

TEST(JournalTrustRule, ARowThatDidNotLandBeforeTheNextChangeDoesNotCount) {
  // The week of 2027-01-01 killed before its rename, then run again; an
  // undo that failed at its rename, then made again; an edit that changed
  // no byte stays.
  JournalText text;
  // A row is dropped when the next one starts again from its before instead of its after. So 2 to
  // 3 goes, as 2 to 4 follows it, and the first undo goes, as the second also starts from 4. What
  // is left is 1 to 2, 2 to 4, 4 to 4 and 4 to 2.
  text.rows = {weekRow("2026-12-25", 1, 2),         weekRow("2027-01-01", 2, 3),
               weekRow("2027-01-01", 2, 4),         changeRow(JournalEvent::EDIT, 4, 4),
               changeRow(JournalEvent::UNDO, 4, 2), changeRow(JournalEvent::UNDO, 4, 2)};
  JournalState state = judgeJournal(text, hashNamed(2));
  EXPECT_EQ(state.trust, JournalTrust::AGREES);
  ASSERT_EQ(state.rows.size(), 4u);
  EXPECT_EQ(state.rows[1].after, hashNamed(4));
  EXPECT_EQ(state.rows[2].event, JournalEvent::EDIT);
  EXPECT_EQ(state.rows[3].event, JournalEvent::UNDO);
  // In state 4 the file is where the remaining undo started, so that row has not landed either and
  // three are left.
  state = judgeJournal(text, hashNamed(4));
  EXPECT_EQ(state.trust, JournalTrust::LAST_NOT_LANDED);
  EXPECT_EQ(state.rows.size(), 3u);
  // Only the three weeks remain, two of them for 2027-01-01. The killed one must not take a slot,
  // or calendar[1] would show 2027-01-01 a second time.
  text.rows.resize(3);
  const std::vector<CalendarSlot> calendar = calendarOf(judgeJournal(text, hashNamed(4)).rows);
  ASSERT_FALSE(calendar.empty());
  EXPECT_EQ(calendar[0].weekEnding, day("2027-01-01"));
  EXPECT_EQ(calendar[1].weekEnding, day("2026-12-25"));
}

// A reader read MARKET.DAT (current) and then the journal, to which writers
// may have appended meanwhile: rows 1->2, 2->3, 3->4, each starting from the
// file the one before it left.
TEST(JournalTrustRule, AReaderLeavesOutTheRowsAppendedAfterItsRead) {
  struct Case {
    const char* what;
    std::uint64_t current;
    JournalTrust trust;
    std::size_t rowsThatCount;
    std::optional<std::uint64_t> notLandedAfter;
  };
  // Where judgeJournal above sets aside only the last row, this goes back along the chain to the
  // row whose after is the reader's hash and leaves out what follows. notLanded is the first row
  // left out: in state 2 the rows 2 to 3 and 3 to 4 go, and notLanded is the one ending in 3.
  const Case cases[] = {
      {"read after the last change", 4, JournalTrust::AGREES, 3, std::nullopt},
      {"one change since the read", 3, JournalTrust::LAST_NOT_LANDED, 2, 4},
      {"two changes since the read", 2, JournalTrust::LAST_NOT_LANDED, 1, 3},
      {"before every row", 1, JournalTrust::LAST_NOT_LANDED, 0, 2},
      {"a file no row knows", 9, JournalTrust::CHANGED_OUTSIDE, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JournalText text;
    text.rows = {weekRow("2026-12-18", 1, 2), changeRow(JournalEvent::EDIT, 2, 3),
                 weekRow("2026-12-25", 3, 4)};
    JournalState state = judgeJournalAsRead(text, hashNamed(c.current));
    EXPECT_EQ(state.trust, c.trust);
    EXPECT_EQ(state.rows.size(), c.rowsThatCount);
    // Asserted, because the next step reads through the optional.
    ASSERT_EQ(state.notLanded.has_value(), c.notLandedAfter.has_value());
    if (c.notLandedAfter) {
      EXPECT_EQ(state.notLanded->after, hashNamed(*c.notLandedAfter));
    }
  }
  // A row that does not start from the file the one before it left was
  // written over a file changed outside: the rows before it are no reader's
  // to leave out, and the rule is the writers' one.
  JournalText broken;
  // The last row starts from 7 but the one before it left 2, so the way back from 8 breaks off
  // there and never reaches state 1, although the first row starts from it.
  broken.rows = {weekRow("2026-12-18", 1, 2), weekRow("2026-12-25", 7, 8)};
  JournalState state = judgeJournalAsRead(broken, hashNamed(1));
  EXPECT_EQ(state.trust, JournalTrust::CHANGED_OUTSIDE);
  EXPECT_EQ(state.rows.size(), 2u);
  // A week killed before its rename and run again after the read is no
  // link of the chain: the rows since the read still lead back to it.
  JournalText killed;
  // The row 2 to 3 is dropped first, as 2 to 4 starts from the same state. The chain is then 1, 2,
  // 4, and a reader in state 1 stands before all of it.
  killed.rows = {weekRow("2026-12-18", 1, 2), weekRow("2026-12-25", 2, 3),
                 weekRow("2026-12-25", 2, 4)};
  state = judgeJournalAsRead(killed, hashNamed(1));
  EXPECT_EQ(state.trust, JournalTrust::LAST_NOT_LANDED);
  EXPECT_TRUE(state.rows.empty());
  // Here the chain is 1, 2, 4, 5. A reader in state 2 keeps the first row, and notLanded is the
  // repeated run ending in 4, not the killed one ending in 3.
  killed.rows = {weekRow("2026-12-18", 1, 2), weekRow("2027-01-01", 2, 3),
                 weekRow("2027-01-01", 2, 4), changeRow(JournalEvent::EDIT, 4, 5)};
  state = judgeJournalAsRead(killed, hashNamed(2));
  EXPECT_EQ(state.trust, JournalTrust::LAST_NOT_LANDED);
  ASSERT_EQ(state.rows.size(), 1u);
  EXPECT_EQ(state.notLanded->after, hashNamed(4));
  // Weeks the reader's file does not hold are not in its calendar.
  JournalText weeks;
  weeks.rows = {weekRow("2026-12-18", 1, 2), weekRow("2026-12-25", 2, 3),
                weekRow("2027-01-01", 3, 4)};
  EXPECT_EQ(calendarOf(judgeJournalAsRead(weeks, hashNamed(2)).rows).front().weekEnding,
            day("2026-12-18"));
}

TEST(JournalDates, TheWeekEndsOnTheLastFridayOnOrBeforeTheDate) {
  struct Case {
    const char* date;
    const char* friday;
  };
  // weekEndingOf only looks back: Thursday 2026-12-31 gives the Friday six days before, not the
  // next day. The last two rows check the weekday arithmetic on both sides of the Unix epoch.
  const Case cases[] = {
      {"2026-12-25", "2026-12-25"},  // a Friday
      {"2026-12-26", "2026-12-25"},  // Saturday
      {"2026-12-27", "2026-12-25"},  // Sunday
      {"2026-12-31", "2026-12-25"},  // Thursday
      {"2027-01-01", "2027-01-01"},  // a new year's Friday
      {"2024-03-01", "2024-03-01"},  // after a leap day
      {"2024-02-29", "2024-02-23"}, {"1970-01-01", "1969-12-26"}, {"1969-12-31", "1969-12-26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(dateText(weekEndingOf(day(c.date))), c.friday);
  }
  // weekEndingNamed takes the Friday of the week from Monday to Sunday that holds the date, so it
  // goes forward from Monday to Thursday and back from the weekend. Wednesday 2026-12-30 gives
  // 2027-01-01, where weekEndingOf would give 2026-12-25.
  const Case named[] = {
      {"2026-12-21", "2026-12-25"},  // Monday
      {"2026-12-24", "2026-12-25"},  // Thursday
      {"2026-12-25", "2026-12-25"},  // Friday
      {"2026-12-26", "2026-12-25"},  // Saturday: the week it follows
      {"2026-12-27", "2026-12-25"},  // Sunday
      {"2026-12-30", "2027-01-01"},  // Wednesday, the Friday in the new year
  };
  for (const Case& c : named) {
    SCOPED_TRACE(std::string("named ") + c.date);
    EXPECT_EQ(dateText(weekEndingNamed(day(c.date))), c.friday);
  }
  // 2026 has no 29 February and no month 13. The form is strict as well: four, two and two digits
  // with dashes and nothing after them. 1899-12-29 is a real day, but too early to be accepted.
  for (const char* bad : {"2026-02-29", "2026-13-01", "2026-1-01", "26-12-25", "2026-12-25x",
                          "1899-12-29", "2026/12/25", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(dateFromText(bad));
  }
  EXPECT_EQ(shortTimestamp("2026-12-26T09:14:03+01:00"), "2026-12-26 09:14");
  std::string now = localTimestampNow();
  // The clock is the real one, so only the shape can be checked: 19 characters of date and time
  // and six of offset make 25, with the T at 10 and the offset's colon at 22.
  ASSERT_EQ(now.size(), 25u) << now;
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now[22], ':');
}

TEST(JournalHash, FormedInPiecesItIsTheHashOfTheWholeAndReadsBack) {
  std::string bytes(10000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  ContentHasher hasher;
  // 232 does not divide 10000: after 43 whole pieces 24 bytes are left, and the minimum keeps the
  // last add from reading past the end.
  for (std::size_t at = 0; at < bytes.size(); at += 232)
    hasher.add(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at,
               std::min<std::size_t>(232, bytes.size() - at));
  EXPECT_EQ(hasher.digest(), hashOf(bytes));
  EXPECT_EQ(hasher.length(), 10000);
  EXPECT_NE(hashOf(bytes), hashOf(bytes.substr(1)));
  // XXH3-128 of no bytes, as xxhsum -H2 gives it.
  EXPECT_EQ(hashText(hashOf("")), "99aa06d3014798d86001c324468d497f");
  // A long input, hashed by the vector code the processor runs: the value
  // the journal holds for these bytes on any processor.
  EXPECT_EQ(hashText(hashOf(bytes)), "8aec19577a9d1e6f09ea754d7983b623");
  // The second digest of the same hasher: asking for it must not use up or change the state.
  EXPECT_EQ(hashText(hasher.digest()), "8aec19577a9d1e6f09ea754d7983b623");
  EXPECT_EQ(hashFromText(hashText(hashOf(bytes))), hashOf(bytes));
  // Capital digits are refused, so a hash has one spelling, the one hashText writes.
  EXPECT_FALSE(hashFromText("99AA06D3014798D86001C324468D497F"));
  // After reset the hasher has to forget all it was given and stand where a new one does.
  hasher.reset();
  EXPECT_EQ(hasher.digest(), hashOf(""));
}

// Stops at the end of the calendar as well as at count, so a calendar that is too short shows as a
// shorter list in the comparison.
std::vector<std::string> slotTexts(const std::vector<CalendarSlot>& calendar, int count) {
  std::vector<std::string> texts;
  for (int k = 0; k < count && k < static_cast<int>(calendar.size()); ++k)
    texts.push_back(dateText(calendar[static_cast<std::size_t>(k)].weekEnding) + " " +
                    std::string(sourceName(calendar[static_cast<std::size_t>(k)].source)));
  return texts;
}

TEST(JournalCalendar, SlotsFollowTheLandedWeeks) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::vector<JournalRow> rows;
    V firstSlots;
  };
  JournalRow datedImport = changeRow(JournalEvent::IMPORT, 3, 4);
  datedImport.weekEnding = day("2026-06-05");
  JournalRow firstHistory = changeRow(JournalEvent::HISTORY, 0, 1);
  firstHistory.weekEnding = day("2026-12-11");
  JournalRow laterHistory = changeRow(JournalEvent::HISTORY, 3, 4);
  laterHistory.weekEnding = day("2026-12-25");
  // Slot 0 is the newest week. Behind the oldest dated week the slots go back seven days at a
  // time, marked assumed after a run, or import or history when that row dated the file. A skipped
  // week leaves a gap between two runs, a week run twice takes two slots, and an undo takes the
  // newest slot away again.
  const Case cases[] = {
      {"no rows", {}, {}},
      {"one week",
       {weekRow("2026-12-25", 1, 2)},
       V{"2026-12-25 run", "2026-12-18 assumed", "2026-12-11 assumed"}},
      {"a skipped week",
       {weekRow("2026-12-11", 1, 2), weekRow("2026-12-25", 2, 3)},
       V{"2026-12-25 run", "2026-12-11 run", "2026-12-04 assumed"}},
      {"a week run twice",
       {weekRow("2026-12-25", 1, 2), weekRow("2026-12-25", 2, 3)},
       V{"2026-12-25 run", "2026-12-25 run", "2026-12-18 assumed"}},
      {"an undone week",
       {weekRow("2026-12-18", 1, 2), weekRow("2026-12-25", 2, 3),
        changeRow(JournalEvent::UNDO, 3, 2)},
       V{"2026-12-18 run", "2026-12-11 assumed"}},
      {"edits date nothing",
       {weekRow("2026-12-25", 1, 2), changeRow(JournalEvent::EDIT, 2, 3)},
       V{"2026-12-25 run", "2026-12-18 assumed"}},
      {"a dated import sets every slot",
       {weekRow("2026-12-25", 1, 2), changeRow(JournalEvent::IMPORT, 2, 3), datedImport},
       V{"2026-06-05 import", "2026-05-29 import"}},
      {"a history starts the calendar, later ones keep it",
       {firstHistory, weekRow("2026-12-18", 1, 2), laterHistory},
       V{"2026-12-18 run", "2026-12-11 history", "2026-12-04 history"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CalendarSlot> calendar = calendarOf(c.rows);
    EXPECT_EQ(slotTexts(calendar, static_cast<int>(c.firstSlots.size())), c.firstSlots);
    if (!c.firstSlots.empty()) {
      // The cases name only the first few slots, but one dated week is enough to fill the whole
      // calendar.
      EXPECT_EQ(calendar.size(), static_cast<std::size_t>(WEEK_SLOTS));
    }
  }
  // Forty weeks on, the last slot is the first run's week.
  std::vector<JournalRow> rows;
  Date week = day("2026-01-02");
  // One run for each slot, so that no assumed week is left at the end.
  for (int k = 0; k < WEEK_SLOTS; ++k) {
    rows.push_back(weekRow(dateText(week).c_str(), 1, 2));
    // The number of the run takes the place of its time, to show which row a slot came from.
    rows.back().runAt = "run " + std::to_string(k);
    week = addDays(week, 7);
  }
  std::vector<CalendarSlot> calendar = calendarOf(rows);
  EXPECT_EQ(dateText(calendar.back().weekEnding), "2026-01-02");
  EXPECT_EQ(calendar.back().source, WeekSource::RUN);
  EXPECT_EQ(calendar.back().runAt, "run 0");
  // The loop's last k is 40, so this text depends on WEEK_SLOTS being 41 and has to change with
  // it.
  EXPECT_EQ(calendar.front().runAt, "run 40");
}

}  // namespace
}  // namespace blv
