// The calendar of the data folder, as people and scripts read it.
//
// The table says in words what the journal knows and a script would have
// to work out: a week run twice, a last change that did not land (a kill
// between its row and its rename), a file changed outside the system.
#include "cli/weeks.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/csv_reader.h"
#include "cli/output.h"

namespace blv {

namespace {

// Both flags start false, which selects the table. The parser writes into this object after
// setupWeeks has returned, so it is held by a shared pointer.
struct WeeksOptions {
  bool csv = false;
  bool json = false;
};

// The changes shown under the table, the newest last.
constexpr std::size_t RECENT_CHANGES = 10;

// Builds up to three parts: the slots, the recent changes and a note on a week run twice. The last
// two are left out when there is nothing to tell.
std::string tableText(const FolderCalendar& calendar) {
  std::string out;
  if (calendar.slots.empty()) {
    out += "No week is journaled yet: the calendar starts with the next weekly run.\n";
  } else {
    out += weekHeading(calendar) + "\n";
    out += "slot  week_ending  source\n";
    for (std::size_t k = 0; k < calendar.slots.size(); ++k) {
      std::string slot = std::to_string(k + 1);
      // Right-aligns the number in four columns: slot 7 gets three spaces, slot 12 two. The
      // subtraction is unsigned, so a slot number of five digits would need a wider column.
      out += std::string(4 - slot.size(), ' ') + slot + "  " +
             dateText(calendar.slots[k].weekEnding) + "   " +
             std::string(sourceName(calendar.slots[k].source)) + "\n";
    }
  }
  const std::vector<JournalRow>& rows = calendar.journal.rows;
  // A change that did not land is held apart from the rows, so it can call for this section even
  // when there are no rows.
  if (!rows.empty() || calendar.journal.notLanded) {
    out += "\nRecent changes (the newest last):\n";
    // With 13 rows this starts at index 3 and shows the last ten. The comparison keeps the
    // unsigned subtraction from wrapping when there are fewer.
    std::size_t from = rows.size() > RECENT_CHANGES ? rows.size() - RECENT_CHANGES : 0;
    for (std::size_t i = from; i < rows.size(); ++i) out += "  " + rowInWords(rows[i]) + "\n";
    if (calendar.journal.notLanded)
      out += "  " + rowInWords(*calendar.journal.notLanded) +
             " -- did not land: MARKET.DAT is still the file before it\n";
  }
  if (std::string twice = runTwiceWarning(calendar); !twice.empty())
    out += "\nNote: " + twice + ".\n";
  return out;
}

// An empty calendar still gives the heading line. No line ends are added here, so csvLine has to
// supply them.
std::string csvText(const FolderCalendar& calendar) {
  std::string out = csvLine({"slot", "week_ending", "source"});
  for (std::size_t k = 0; k < calendar.slots.size(); ++k)
    out += csvLine({std::to_string(k + 1), dateText(calendar.slots[k].weekEnding),
                    std::string(sourceName(calendar.slots[k].source))});
  return out;
}

// The ordered JSON type keeps keys in the order they are inserted, so the order of these
// assignments is the order in the output.
std::string jsonText(const FolderCalendar& calendar) {
  nlohmann::ordered_json out;
  // Set as an array up front so that an empty calendar gives [] instead of a missing key;
  // "changes" is treated the same way.
  out["slots"] = nlohmann::ordered_json::array();
  for (std::size_t k = 0; k < calendar.slots.size(); ++k) {
    nlohmann::ordered_json slot;
    slot["slot"] = k + 1;
    slot["week_ending"] = dateText(calendar.slots[k].weekEnding);
    slot["source"] = sourceName(calendar.slots[k].source);
    out["slots"].push_back(slot);
  }
  out["changes"] = nlohmann::ordered_json::array();
  for (const JournalRow& row : calendar.journal.rows) {
    nlohmann::ordered_json change;
    change["event"] = eventName(row.event);
    // A change without a week gives an empty string, so the key is present in every row.
    change["week_ending"] = row.weekEnding ? dateText(*row.weekEnding) : "";
    change["run_at"] = row.runAt;
    change["records"] = row.records;
    change["detail"] = row.detail;
    out["changes"].push_back(change);
  }
  out["run_twice"] = !runTwiceWarning(calendar).empty();
  out["changed_outside"] = calendar.journal.trust == JournalTrust::CHANGED_OUTSIDE;
  return out.dump(2) + "\n";
}

}  // namespace

std::string weeksText(const FolderCalendar& calendar, WeeksFormat format) {
  switch (format) {
    case WeeksFormat::CSV:
      return csvText(calendar);
    case WeeksFormat::JSON:
      return jsonText(calendar);
    // The table is returned after the switch, so every path returns a text even though there is no
    // default case.
    case WeeksFormat::TABLE:
      break;
  }
  return tableText(calendar);
}

void setupWeeks(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<WeeksOptions>();
  CLI::App* command =
      app.add_subcommand("weeks", "The week of every slot, from the journal MARKET.JNL");
  CLI::Option* csv = command->add_flag("--csv", options->csv, "As CSV: slot,week_ending,source");
  command->add_flag("--json", options->json, "As JSON")->excludes(csv);
  // Runs after parsing: the options are captured by shared pointer, but the context by reference,
  // so it must outlive the app.
  command->callback([options, &context] {
    MarketSession session(context.folder(), MarketAccess::READ);
    session.readAll();
    FolderCalendar calendar = folderCalendar(session);
    // The calendar is built before the session closes, and the output is written only afterwards,
    // so a slow reader of it does not keep the session open.
    session.close();
    // Needed apart from the text because neither the table nor the CSV code looks at the journal's
    // trust; only the JSON has a field for it.
    warnWhenChangedOutside(calendar);
    writeStandardOutput(weeksText(calendar, options->csv    ? WeeksFormat::CSV
                                            : options->json ? WeeksFormat::JSON
                                                            : WeeksFormat::TABLE));
  });
}

}  // namespace blv
