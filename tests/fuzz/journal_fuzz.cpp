// Fuzz target of the journal (data/journal): any text as MARKET.JNL, and any
// rows written into one and then cut short where a kill may cut an append.
//
// The input is read twice. As a journal text it must read without fault:
// at most one row or unreadable line per line, every row read writes back
// (journalLine) as itself, and its calendar has every slot or none. As rows
// it is lines (split at line feeds, at most MAX_ROWS), each a row: its
// first byte the event (and whether a row other than a week is dated), the
// next two its week, the next four its record count, the rest its texts
// (run_at, the four figures, detail) split at 0x1F.
//
// Promises checked for the rows:
// - written with the header, they read back as written, control characters
//   made blanks, and nothing is cut or unreadable;
// - a prefix of that journal (an append cut by a kill anywhere, above all
//   just before a line feed) reads as the rows whose lines it holds whole,
//   with the cut line noted as cut and none unreadable;
// - a row appended to such a prefix on disk takes the cut line away first:
//   the journal then reads as the whole rows and the new one;
// - dates and hashes read back from their texts.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/journal.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace blv;

constexpr std::size_t MAX_ROWS = 24;
// 1900-01-01 as days since 1970-01-01; a step of 44 days from there covers
// the years the journal's dates may have with two bytes.
constexpr std::int32_t FIRST_DAY = -25567;
constexpr std::int32_t DAY_STEP = 44;

bool sameRow(const JournalRow& a, const JournalRow& b) {
  return a.event == b.event && a.weekEnding == b.weekEnding && a.runAt == b.runAt &&
         a.advancing == b.advancing && a.declining == b.declining && a.dow == b.dow &&
         a.sp500 == b.sp500 && a.records == b.records && a.before == b.before &&
         a.after == b.after && a.detail == b.detail;
}

bool sameRows(const std::vector<JournalRow>& a, const std::vector<JournalRow>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameRow);
}

std::string blanked(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return text;
}

// The row as the journal gives it back: its texts with control characters
// made blanks.
JournalRow asWritten(JournalRow row) {
  for (std::string* text :
       {&row.runAt, &row.advancing, &row.declining, &row.dow, &row.sp500, &row.detail})
    *text = blanked(std::move(*text));
  return row;
}

std::uint32_t byteAt(std::string_view text, std::size_t i) {
  return i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
}

JournalRow rowOf(std::string_view line) {
  JournalRow row;
  const std::uint32_t kind = byteAt(line, 0);
  row.event = static_cast<JournalEvent>(kind % 5);
  if (row.event == JournalEvent::WEEK || (kind & 8) != 0)
    row.weekEnding = Date{
        FIRST_DAY + DAY_STEP * static_cast<std::int32_t>(byteAt(line, 1) | byteAt(line, 2) << 8)};
  row.records = static_cast<std::int64_t>(
      (byteAt(line, 3) | byteAt(line, 4) << 8 | byteAt(line, 5) << 16 | byteAt(line, 6) << 24) %
      1000000000u);
  row.before = hashOf(line);
  row.after = hashOf(std::string(line) + "after");
  std::string* texts[] = {&row.runAt, &row.advancing, &row.declining,
                          &row.dow,   &row.sp500,     &row.detail};
  std::size_t text = 0;
  for (std::size_t i = 7; i < line.size(); ++i) {
    if (line[i] == '\x1f' && text + 1 < std::size(texts))
      ++text;
    else
      texts[text]->push_back(line[i]);
  }
  return row;
}

// A file of this process's own for the appends.
const std::filesystem::path& journalFile() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path shm("/dev/shm");
    std::string folder =
        ((::access(shm.c_str(), W_OK) == 0 ? shm : std::filesystem::temp_directory_path()) /
         "blvfuzz-journal-XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    static const std::string removed = folder;
    std::atexit([] { std::filesystem::remove_all(removed); });
    return std::filesystem::path(folder) / JOURNAL_NAME;
  }();
  return path;
}

void checkText(std::string_view text) {
  const JournalText journal = parseJournal(text);
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  FUZZ_CHECK(journal.rows.size() + static_cast<std::size_t>(journal.unreadable) <= lines);
  FUZZ_CHECK(journal.cut == (!text.empty() && text.back() != '\n'));
  std::string again = journalHeader();
  for (const JournalRow& row : journal.rows) {
    FUZZ_CHECK(row.event != JournalEvent::WEEK || row.weekEnding.has_value());
    again += journalLine(row);
  }
  const JournalText reread = parseJournal(again);
  FUZZ_CHECK(reread.unreadable == 0 && !reread.cut);
  std::vector<JournalRow> expected;
  for (const JournalRow& row : journal.rows) expected.push_back(asWritten(row));
  FUZZ_CHECK(sameRows(reread.rows, expected));
  const std::size_t slots = calendarOf(journal.rows).size();
  FUZZ_CHECK(slots == 0 || slots == static_cast<std::size_t>(WEEK_SLOTS));
  if (!journal.rows.empty()) {
    const JournalState state = judgeJournal(journal, journal.rows.back().before);
    // The last row does not count, nor any that did not land before it.
    FUZZ_CHECK(state.rows.size() < journal.rows.size() || state.trust == JournalTrust::AGREES);
  }
}

void checkPrefix(std::string_view journal, std::size_t cut, const std::vector<std::size_t>& ends,
                 const std::vector<JournalRow>& written, bool append) {
  const std::string_view prefix = journal.substr(0, cut);
  std::size_t whole = 0;
  while (whole < ends.size() && ends[whole] <= cut) ++whole;
  const JournalText read = parseJournal(prefix);
  FUZZ_CHECK(read.unreadable == 0);
  FUZZ_CHECK(read.cut == (!prefix.empty() && prefix.back() != '\n'));
  FUZZ_CHECK(read.rows.size() == whole &&
             std::equal(read.rows.begin(), read.rows.end(), written.begin(), sameRow));
  if (!append) return;

  {
    std::ofstream out(journalFile(), std::ios::binary | std::ios::trunc);
    out << prefix;
    FUZZ_CHECK(static_cast<bool>(out.flush()));
  }
  JournalRow next = rowOf(prefix.substr(prefix.size() / 2));
  next.weekEnding = Date{0};
  appendJournalRow(journalFile(), next);
  const JournalText after = readJournal(journalFile());
  FUZZ_CHECK(after.unreadable == 0 && !after.cut);
  FUZZ_CHECK(after.rows.size() == whole + 1 &&
             std::equal(read.rows.begin(), read.rows.end(), after.rows.begin(), sameRow) &&
             sameRow(after.rows.back(), asWritten(next)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkText(input);

  std::vector<JournalRow> written;
  std::string journal = journalHeader();
  std::vector<std::size_t> ends;  // where each row's line ends, its line feed included
  for (std::size_t at = 0; at <= input.size() && written.size() < MAX_ROWS;) {
    std::size_t end = std::min(input.find('\n', at), input.size());
    const JournalRow row = rowOf(input.substr(at, end - at));
    FUZZ_CHECK(!row.weekEnding || dateFromText(dateText(*row.weekEnding)) == row.weekEnding);
    FUZZ_CHECK(hashFromText(hashText(row.before)) == row.before);
    journal += journalLine(row);
    ends.push_back(journal.size());
    written.push_back(asWritten(row));
    at = end + 1;
  }
  const JournalText read = parseJournal(journal);
  FUZZ_CHECK(read.unreadable == 0 && !read.cut);
  FUZZ_CHECK(sameRows(read.rows, written));

  // A kill may cut an append anywhere; the cut of the input's own choosing
  // goes to disk as well, and so does the cut before the last line feed.
  const std::size_t chosen = (byteAt(input, 1) | byteAt(input, 2) << 8) % (journal.size() + 1);
  checkPrefix(journal, chosen, ends, written, true);
  checkPrefix(journal, journal.size() - 1, ends, written, true);
  for (std::size_t end : ends) checkPrefix(journal, end - 1, ends, written, false);
  return 0;
}
