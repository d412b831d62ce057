// The folder's calendar for belvaro.
//
// MARKET.DAT's hash comes from the session that read the records anyway;
// the journal is read beside the file's final target, where the programs
// append to it, after the file: a session that only read the file judges
// it as a reader, leaving out the rows appended since its read.
#include "cli/folder_calendar.h"

#include <iostream>
#include <utility>

#include "cli/cli_error.h"
#include "core/runtime_error.h"

namespace blv {

// The hash is fetched before the journal is read, and the calendar is derived from the rows as
// judged against it.
FolderCalendar folderCalendar(const MarketSession& session) {
  ContentHash current = session.contentHash();
  FolderCalendar calendar;
  // A RuntimeError carries just a number, so it is turned into a CliError that names the journal's
  // path and gives the standard text for that number.
  try {
    JournalText text = readJournal(journalPathFor(session.path()));
    calendar.journal = session.reading() ? judgeJournalAsRead(std::move(text), current)
                                         : judgeJournal(std::move(text), current);
  } catch (const RuntimeError& error) {
    throw CliError(EXIT_FAILED, journalPathFor(session.path()).string() + ": " +
                                    std::string(standardErrorText(error.number())));
  }
  calendar.slots = calendarOf(calendar.journal.rows);
  return calendar;
}

void warnWhenChangedOutside(const FolderCalendar& calendar) {
  // The flag belongs to the process, not to a calendar: after the first warning a second calendar
  // judged CHANGED_OUTSIDE is passed over in silence.
  static bool warned = false;
  if (warned || calendar.journal.trust != JournalTrust::CHANGED_OUTSIDE) return;
  warned = true;
  // back() needs at least one row, so the CHANGED_OUTSIDE verdict must imply a journal that has
  // rows.
  const JournalRow& last = calendar.journal.rows.back();
  std::cerr << "belvaro: MARKET.DAT was changed outside BELVARO since its last journaled change ("
            << eventName(last.event) << ", " << shortTimestamp(last.runAt)
            << "); the dates of its weeks stand as journaled\n";
}

std::string weekHeading(const FolderCalendar& calendar) {
  if (calendar.slots.empty()) return {};
  const CalendarSlot& slot = calendar.slots.front();
  std::string heading = "Week ending " + dateText(slot.weekEnding);
  // A slot may have a week but no time of change; the heading then ends after the date.
  if (slot.runAt.empty()) return heading;
  // The time is that of the change that dated the week: a run, or an import
  // or history that set the slots without a run.
  switch (slot.source) {
    case WeekSource::IMPORT:
      return heading + ", imported " + shortTimestamp(slot.runAt);
    case WeekSource::HISTORY:
      return heading + ", from history " + shortTimestamp(slot.runAt);
    default:
      return heading + ", run " + shortTimestamp(slot.runAt);
  }
}

std::string runTwiceWarning(const FolderCalendar& calendar) {
  const std::vector<CalendarSlot>& s = calendar.slots;
  // Slot 0 is the newest, so s[1] holds the first run's time and s[0] the second's; the message
  // names them in that order.
  if (s.size() < 2 || s[0].weekEnding != s[1].weekEnding) return {};
  return "the week ending " + dateText(s[0].weekEnding) + " was run twice (" +
         shortTimestamp(s[1].runAt) + " and " + shortTimestamp(s[0].runAt) +
         "); `belvaro undo` takes back the second run";
}

std::vector<std::string> slotLabels(const FolderCalendar& calendar) {
  std::vector<std::string> labels;
  // A calendar is either empty or has all WEEK_SLOTS slots; a shorter one would be read past its
  // end here.
  for (int k = 1; k <= WEEK_SLOTS; ++k)
    labels.push_back(calendar.slots.empty()
                         ? "w" + std::to_string(k)
                         : dateText(calendar.slots[static_cast<std::size_t>(k - 1)].weekEnding));
  return labels;
}

Date weekOfRun(const FolderCalendar& calendar, std::optional<Date> named) {
  const Date week = named ? weekEndingNamed(*named)
                          : weekEndingOf(dateOfTimestamp(localTimestampNow()).value_or(Date{}));
  if (calendar.slots.empty()) return week;
  const CalendarSlot& current = calendar.slots.front();
  // The current week itself is refused along with earlier ones, so a run that gets through always
  // moves the calendar forward.
  if (week <= current.weekEnding)
    throw CliError(EXIT_BAD_INPUT,
                   "MARKET.DAT already holds the week ending " + dateText(current.weekEnding) +
                       (current.runAt.empty() ? std::string()
                                              : " (run " + shortTimestamp(current.runAt) + ")") +
                       "; name a later week with --week-ending");
  // With slot 1 at 2026-12-25 and a run for 2027-01-15, the loop collects 2027-01-01 and
  // 2027-01-08. A run for 2027-01-01 starts with gap equal to week and collects nothing.
  std::string skipped;
  for (Date gap = addDays(current.weekEnding, 7); gap < week; gap = addDays(gap, 7))
    skipped += (skipped.empty() ? "" : ", ") + dateText(gap);
  // A single date has no comma in it, so a comma means that two or more weeks were joined and the
  // plural is due.
  if (!skipped.empty())
    std::cerr << "belvaro: no prices for the week"
              << (skipped.find(',') != std::string::npos ? "s" : "") << " ending " << skipped
              << ": the slots go on from the week ending " << dateText(current.weekEnding)
              << " to the week ending " << dateText(week) << "\n";
  return week;
}

std::string rowInWords(const JournalRow& row) {
  std::string when = shortTimestamp(row.runAt);
  std::string records = " (" + std::to_string(row.records) + " records)";
  switch (row.event) {
    case JournalEvent::WEEK:
      // The week is dereferenced without a test, so a WEEK row must carry its week ending.
      return when + "  week ending " + dateText(*row.weekEnding) + " run: advancing " +
             row.advancing + ", declining " + row.declining + ", Dow " + row.dow + ", S&P 500 " +
             row.sp500 + records;
    case JournalEvent::EDIT:
      return when + "  the record editor wrote " + row.detail + records;
    case JournalEvent::IMPORT:
      return when + "  import" + (row.detail.empty() ? "" : " of " + row.detail) +
             (row.weekEnding ? ", weeks up to " + dateText(*row.weekEnding) : "") + records;
    // The history command sets the week ending only when its prices start a calendar. With dated
    // slots already there the row has none, and the words about weeks are left out.
    case JournalEvent::HISTORY:
      return when + "  history" + (row.detail.empty() ? "" : " of " + row.detail) +
             (row.weekEnding ? ", weeks up to " + dateText(*row.weekEnding) : "") + records;
    case JournalEvent::UNDO:
      return when + "  undo of " + row.detail + records;
  }
  // Reached only by a value that none of the cases names; the row then shows its time alone.
  return when;
}

}  // namespace blv
