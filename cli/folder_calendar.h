// The data folder's calendar as belvaro's commands see it: the journal
// beside MARKET.DAT judged against the file's bytes, the weeks of the 41
// slots, and the texts that name the week a command shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/data_access.h"
#include "data/journal.h"

namespace blv {

struct FolderCalendar {
  JournalState journal;
  // Slots 1 to 41, slot 1 first; empty when no row dates the slots.
  std::vector<CalendarSlot> slots;
};

// The calendar of the session's MARKET.DAT, its hash taken from the records
// the session has read. Raises CliError (status 1) when the journal cannot
// be read.
FolderCalendar folderCalendar(const MarketSession& session);

// Says on standard error, once for the whole command, when MARKET.DAT was
// changed outside the system since its last journaled change.
void warnWhenChangedOutside(const FolderCalendar& calendar);

// "Week ending 2026-12-25, run 2026-12-26 09:14" ("imported ...", "from
// history ..." when an import or a history dated the week); empty without a
// calendar.
std::string weekHeading(const FolderCalendar& calendar);

// When slot 1's week is slot 2's as well (a week run twice): the warning
// that says so and names undo; empty otherwise.
std::string runTwiceWarning(const FolderCalendar& calendar);

// The week ending of each slot (1 to 41) as text, "w1" ... "w41" where the
// folder has no calendar.
std::vector<std::string> slotLabels(const FolderCalendar& calendar);

// The week a weekly run stands for: the week of `named` (any day of it),
// else the week of today's local date. Raises CliError (status 2) when the
// folder already holds that week or a later one; says on standard error
// which weeks get no prices when the week lies more than 7 days after the
// current one.
Date weekOfRun(const FolderCalendar& calendar, std::optional<Date> named);

// A journal row in words, with its time first.
std::string rowInWords(const JournalRow& row);

}  // namespace blv
