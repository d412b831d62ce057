// Undo of the last change, one level.
//
// Every change that replaces MARKET.DAT keeps the replaced file beside it
// (MARKET.PRV) and journals the hashes of both. The undo checks both hashes
// before it touches anything: MARKET.DAT must be the change's after, the
// kept file its before. It then journals its own row and renames the kept
// file into place, both under the lock, so a kill leaves either the file of
// the change (the undo row ignored, its before) or the file before it.
#include "cli/undo.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/command.h"
#include "cli/folder_calendar.h"
#include "cli/output.h"
#include "core/runtime_error.h"
#include "data/file_writer.h"

namespace blv {

namespace {

struct UndoOptions {
  bool dryRun = false;
};

// A change as the messages name it.
std::string changeInWords(const JournalRow& row) {
  const std::string when = shortTimestamp(row.runAt);
  switch (row.event) {
    case JournalEvent::WEEK:
      return "the week ending " + dateText(*row.weekEnding) + " (run " + when + ")";
    case JournalEvent::IMPORT:
      return "the import" + (row.detail.empty() ? "" : " of " + row.detail) + " (" + when + ")";
    case JournalEvent::HISTORY:
      return "the history" + (row.detail.empty() ? "" : " of " + row.detail) + " (" + when + ")";
    case JournalEvent::EDIT:
      return "the record editor's write of " + row.detail + " (" + when + ")";
    case JournalEvent::UNDO:
      return "the undo of " + row.detail + " (" + when + ")";
  }
  return when;
}

// The undo rows' detail: what they took back, without its time.
std::string undoneInWords(const JournalRow& row) {
  switch (row.event) {
    case JournalEvent::WEEK:
      return "the week ending " + dateText(*row.weekEnding);
    case JournalEvent::IMPORT:
      return "the import" + (row.detail.empty() ? "" : " of " + row.detail);
    case JournalEvent::HISTORY:
      return "the history" + (row.detail.empty() ? "" : " of " + row.detail);
    default:
      return std::string(eventName(row.event));
  }
}

// When MARKET.DAT was last written, "2026-12-26 09:14" local time: all that
// is known of a change made outside the system.
std::string modifiedAt(const std::filesystem::path& path) {
  struct stat status;
  std::tm local{};
  char text[32];
  if (::stat(path.c_str(), &status) != 0 || !localtime_r(&status.st_mtime, &local) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0)
    return {};
  return text;
}

// The refusal of a file changed outside the system since the change last.
[[noreturn]] void refuseChangedOutside(const std::filesystem::path& path, const JournalRow& last) {
  const std::string when = modifiedAt(path);
  throw CliError(EXIT_BAD_INPUT, "MARKET.DAT was changed outside BELVARO" +
                                     (when.empty() ? std::string() : " (written " + when + ")") +
                                     " after " + changeInWords(last) + "; nothing is undone");
}

[[noreturn]] void refuse(const std::string& why) {
  throw CliError(EXIT_BAD_INPUT, why + "; nothing is undone");
}

}  // namespace

int undoLastChange(const std::filesystem::path& folder, bool dryRun) {
  // Saying what would be undone only reads.
  MarketSession session(folder, dryRun ? MarketAccess::READ : MarketAccess::WRITE);
  FolderCalendar calendar = folderCalendar(session);
  const JournalState& journal = calendar.journal;
  if (journal.trust == JournalTrust::CHANGED_OUTSIDE)
    refuseChangedOutside(session.path(), journal.rows.back());
  if (journal.rows.empty()) refuse("the journal holds no change of MARKET.DAT");
  const JournalRow& last = journal.rows.back();
  if (last.after != session.contentHash()) refuseChangedOutside(session.path(), last);
  if (last.event == JournalEvent::UNDO)
    refuse(last.detail + " was undone already (" + shortTimestamp(last.runAt) +
           "); only the last change can be undone, once");
  if (last.event == JournalEvent::EDIT) {
    std::string since;
    for (auto row = journal.rows.rbegin(); row != journal.rows.rend(); ++row)
      if (row->event != JournalEvent::EDIT) {
        since = " since " + changeInWords(*row);
        break;
      }
    refuse("MARKET.DAT was changed by the record editor (" + last.detail + ", " +
           shortTimestamp(last.runAt) + ")" + since);
  }
  std::optional<MarketFile::PreviousFile> kept;
  try {
    kept = session.file().previousFile();
  } catch (const RuntimeError& error) {
    throw CliError(EXIT_FAILED, "MARKET.PRV: " + std::string(standardErrorText(error.number())));
  }
  if (!kept || kept->hash != last.before)
    refuse("the file before " + changeInWords(last) + " was not kept");

  const std::string what = changeInWords(last);
  if (dryRun) {
    std::cout << "Would undo " << what << ": MARKET.DAT would be the file before it again\n";
    return EXIT_DONE;
  }
  JournalRow row;
  row.event = JournalEvent::UNDO;
  row.runAt = localTimestampNow();
  row.before = last.after;
  row.after = last.before;
  row.records = recordCountForLength(kept->length);
  row.detail = undoneInWords(last);
  int unsynced = 0;
  try {
    unsynced = session.file().restorePrevious(row);
  } catch (const JournalNotStored& failure) {
    throw CliError(EXIT_FAILED, journalPathFor(session.path()).string() + ": " +
                                    std::string(standardErrorText(failure.error().number())) +
                                    "; nothing is undone");
  } catch (const RuntimeError& error) {
    if (error.number() == ErrorNumber::FILE_IN_USE)
      throw CliError(EXIT_BUSY, "MARKET.DAT is in use");
    throw CliError(EXIT_FAILED, "MARKET.DAT: " + std::string(standardErrorText(error.number())) +
                                    "; nothing is undone");
  }
  // From the rename on the undo is done: what fails now is a warning.
  std::vector<std::string> warnings;
  if (unsynced != 0)
    warnings.push_back("MARKET.DAT is put back, but its folder could not be synced: " +
                       writeFailureText(unsynced));
  try {
    session.close();
  } catch (const CliError& error) {
    warnings.push_back(error.what());
  }
  reportStored("Undone: " + what + "; MARKET.DAT is the file before it again", warnings);
  return EXIT_DONE;
}

void setupUndo(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<UndoOptions>();
  CLI::App* command = app.add_subcommand(
      "undo", "Take back the last week, import or history, when nothing changed MARKET.DAT since");
  command->add_flag("--dry-run", options->dryRun, "Only say what would be undone");
  command->callback(
      [options, &context] { context.status = undoLastChange(context.folder(), options->dryRun); });
}

}  // namespace blv
