// The signals table as a terminal of a given width shows it, its emphasis,
// the week that the table, CSV and JSON name, and how standard output's
// width and colour are decided.
#include "cli/signals_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/folder_calendar.h"
#include "cli/signals.h"
#include "cli/terminal_output.h"
#include "core/code_page.h"
#include "data/journal.h"
#include "data/sample_market.h"
#include "tests/support/bytes.h"
#include "tests/support/records.h"
#include "tests/support/standard_output.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Splits at the line feed only: a carriage return stays at the end of a CSV line, and a final
  // line feed adds no empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The byte offset of character `characters` of a UTF-8 line.
std::size_t byteOffset(const std::string& line, std::size_t characters) {
  std::size_t at = 0;
  // Bytes of the form 10xxxxxx continue a character and are passed over; the count goes down only
  // at a byte that starts one. In "Zü…" character 2 starts at byte 3, because ü takes two bytes.
  // Beyond the last character the result is the line's size.
  for (; at < line.size(); ++at)
    if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80 && characters-- == 0) break;
  return at;
}

const std::vector<std::string> ACTIONS = {"SELL", "BUY", "WATCH", "HOLD", "AVOID"};

// A folder with the sample market and a stock of the longest name and a
// long price, so that every column is as wide as it gets; with a journal
// of the same week run twice when asked.
class SignalsTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    records_ = sampleRecords();
    records_.push_back(makeRecord("Transcontinental Rai", 20, 1, trend(1234.5f, 2.5f)));
    writeFile("MARKET.DAT", marketBytes(records_));
    // Worked out directly from the records, as the reference for the number of stocks and their
    // actions.
    week_ = weekVerdicts(records_);
  }

  // Writes two journal rows for one week ending, five minutes of runs that form a chain: the
  // second starts from the state the first one left. Without this call the folder has no journal,
  // and the outputs name no week.
  void runTwice() {
    JournalRow row;
    row.event = JournalEvent::WEEK;
    row.weekEnding = dateFromText("2026-12-25");
    row.records = static_cast<std::int64_t>(records_.size());
    row.runAt = "2026-12-26T09:10:00+01:00";
    row.before = hashOf("the week before");
    row.after = hashOf("the first run");
    appendJournalRow("MARKET.JNL", row);
    row.runAt = "2026-12-26T09:14:03+01:00";
    row.before = row.after;
    const Bytes bytes = marketBytes(records_);
    // The last row must carry the hash of the very bytes that SetUp wrote to MARKET.DAT, so that
    // the journal ends at the file as it is.
    row.after = hashOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    appendJournalRow("MARKET.JNL", row);
  }

  std::string output(SignalsFormat format, const OutputStyle& style = {}) {
    return standardOutputOf([&] { writeFolderSignals(".", format, style); });
  }

  // Declared first and so created before SetUp writes MARKET.DAT by its bare name.
  WorkFolder folder_{"signals-table"};
  std::vector<StockRecord> records_;
  WeekVerdicts week_;
};

TEST_F(SignalsTableTest, FitsTheWidthActionFirst) {
  runTwice();
  const std::vector<std::string> whole = linesOf(output(SignalsFormat::TABLE));
  EXPECT_EQ(whole[0], "Week ending 2026-12-25, run 2026-12-26 09:14");
  EXPECT_EQ(whole[1],
            "Warning: the week ending 2026-12-25 was run twice (2026-12-26 09:10 and 2026-12-26 "
            "09:14); `belvaro undo` takes back the second run.");
  EXPECT_EQ(whole[2], "Market condition: Bull   Broad trend: UP");
  struct Case {
    std::size_t width;
    std::vector<std::string> heads;
  };
  // The narrower the table, the more columns are left out. At 40 only the action, record, name and
  // recommendation remain.
  const Case cases[] = {
      {120,
       {"ACTION", "REC", "NAME", "PRICE", "5WK", "15WK", "40WK", "OWNED", "RULE",
        "RECOMMENDATION"}},
      // The longest name leaves no room for RULE.
      {80, {"ACTION", "REC", "NAME", "PRICE", "5WK", "15WK", "40WK", "OWNED", "RECOMMENDATION"}},
      {40, {"ACTION", "REC", "NAME", "RECOMMENDATION"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    OutputStyle style;
    style.width = c.width;
    const std::vector<std::string> lines = linesOf(output(SignalsFormat::TABLE, style));
    for (const std::string& line : lines) {
      // Widths are counted in characters, not bytes; the ellipsis alone takes three bytes but one
      // column.
      EXPECT_LE(utf8Length(line), c.width) << line;
      EXPECT_NE(line.back(), ' ') << line;
    }
    // The headings, wrapped at blanks, say what they said whole.
    std::size_t heads = 0;
    while (heads < lines.size() && lines[heads].rfind("ACTION ", 0) != 0) ++heads;
    ASSERT_LT(heads, lines.size());
    std::string headings;
    // Joining the wrapped lines with one blank must give the three whole lines again, which shows
    // that wrapping neither drops nor repeats a word.
    for (std::size_t k = 0; k < heads; ++k) headings += (k > 0 ? " " : "") + lines[k];
    EXPECT_EQ(headings, whole[0] + " " + whole[1] + " " + whole[2]);
    EXPECT_EQ(wordsOf(lines[heads]), c.heads);

    // One line per stock, as the whole table orders them; what is cut ends
    // in "…" and starts as the whole text does.
    const std::size_t firstStock = heads + 1;
    ASSERT_EQ(lines.size() - firstStock, week_.stocks.size());
    // The column is taken as a count of characters and turned into a byte offset for each line,
    // since names and ellipses of several bytes shift the bytes but not the columns.
    const std::size_t textAt = utf8Length(lines[heads].substr(0, lines[heads].find("RECOM")));
    bool cut = false;
    for (std::size_t k = firstStock; k < lines.size(); ++k) {
      const std::string& line = lines[k];
      // The + 4 passes the three lines above the table and the line of heads in the unlimited
      // output.
      const std::string& full = whole[k - firstStock + 4];
      const std::vector<std::string> words = wordsOf(line);
      EXPECT_NE(std::find(ACTIONS.begin(), ACTIONS.end(), words[0]), ACTIONS.end()) << line;
      EXPECT_EQ(wordsOf(full)[0], words[0]);
      EXPECT_EQ(wordsOf(full)[1], words[1]);  // the record
      // The recommendation starts in the column of its head.
      const std::size_t textByte = byteOffset(line, textAt);
      ASSERT_LT(textByte, line.size()) << line;
      std::string text = line.substr(textByte);
      EXPECT_NE(text[0], ' ') << line;
      if (text.size() >= 3 && text.substr(text.size() - 3) == "…") {
        cut = true;
        text.erase(text.size() - 3);
        // A shortened text may end anywhere in the whole line, so it is only searched for; an
        // uncut one must be exactly the end of that line.
        EXPECT_NE(full.find(text), std::string::npos) << line;
      } else {
        EXPECT_EQ(full.substr(full.size() - text.size()), text) << line;
      }
    }
    // Makes sure that each width really shortens something; otherwise the branch for cut texts
    // would go untested.
    EXPECT_TRUE(cut) << "no recommendation shortened in " << c.width << " columns";
  }
}

TEST_F(SignalsTableTest, WithoutWidthKeepsWholeTextsAsCsvHasThem) {
  const std::vector<std::string> table = linesOf(output(SignalsFormat::TABLE));
  EXPECT_EQ(table[0], "Market condition: Bull   Broad trend: UP");
  const std::vector<std::string> csv = linesOf(output(SignalsFormat::CSV));
  // With no journal the table has the market line and the heads above its stocks, the CSV only its
  // heads, so table line k belongs to CSV line k - 1.
  ASSERT_EQ(table.size(), csv.size() + 1);
  for (std::size_t k = 2; k < table.size(); ++k) {
    const std::string& row = csv[k - 1];
    EXPECT_EQ(table[k].find("…"), std::string::npos) << table[k];
    // The recommendation: the CSV row's tenth field (none of these texts
    // has a comma), the table line's end.
    std::size_t at = 0;
    // Each step lands just after a comma, so nine of them reach the start of the tenth field.
    for (int field = 0; field < 9; ++field) at = row.find(',', at) + 1;
    const std::string text = row.substr(at, row.find(',', at) - at);
    EXPECT_EQ(table[k].substr(table[k].size() - text.size()), text);
  }
}

TEST_F(SignalsTableTest, SellLinesAndWarningStandOut) {
  runTwice();
  OutputStyle style;
  style.width = 80;
  style.emphasisOn = "<on>";
  style.emphasisOff = "<off>";
  const std::vector<std::string> lines = linesOf(output(SignalsFormat::TABLE, style));
  // The warning's lines stand between the week's line and the market's.
  long sells = 0;
  bool inWarning = false;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    const bool on = line.rfind("<on>", 0) == 0;
    // Both sequences must be on the same line or on neither: emphasis is closed before a line ends
    // and opened again on the next line of a wrapped warning.
    EXPECT_EQ(on, line.size() >= 5 && line.substr(line.size() - 5) == "<off>") << line;
    // Removes 4 bytes in front and 5 at the end, 9 in all.
    const std::string text = on ? line.substr(4, line.size() - 9) : line;
    if (k == 1) inWarning = true;
    if (text.rfind("Market condition: ", 0) == 0) inWarning = false;
    const bool sell = text.rfind("SELL ", 0) == 0;
    sells += sell ? 1 : 0;
    EXPECT_EQ(on, sell || inWarning) << line;
    EXPECT_LE(utf8Length(text), 80u) << line;  // the sequences take no column
  }
  EXPECT_EQ(sells, std::count_if(week_.stocks.begin(), week_.stocks.end(),
                                 [](const StockVerdict& s) { return s.action == Action::SELL; }));
  // Keeps the comparison above from passing with no SELL stock at all.
  EXPECT_GT(sells, 0);
  // Without emphasis, nothing but the text.
  style.emphasisOn = style.emphasisOff = "";
  EXPECT_EQ(output(SignalsFormat::TABLE, style).find('<'), std::string::npos);
}

TEST_F(SignalsTableTest, NarrowWidthsStillFit) {
  runTwice();
  // Starts at one column, far below what the columns need, and goes past the width at which they
  // all fit.
  for (std::size_t width = 1; width <= 130; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    OutputStyle style;
    style.width = width;
    for (const std::string& line : linesOf(output(SignalsFormat::TABLE, style)))
      EXPECT_LE(utf8Length(line), width) << line;
  }
}

TEST_F(SignalsTableTest, CsvAndJsonNameTheWeek) {
  // The case without a journal has to come first, because the rows written by runTwice stay in the
  // folder.
  for (bool journal : {false, true}) {
    SCOPED_TRACE(journal ? "a week run twice" : "no journal");
    if (journal) runTwice();
    const std::vector<std::string> csv = linesOf(output(SignalsFormat::CSV));
    ASSERT_EQ(csv.size(), week_.stocks.size() + 1);
    // The last four fields are week ending, source, run time and run twice. Without a journal the
    // first three are empty, and the last still says no. The carriage return is there because the
    // lines were split at the line feed only.
    const std::string end =
        journal ? ",2026-12-25,run,2026-12-26T09:14:03+01:00,yes\r" : ",,,,no\r";
    for (std::size_t k = 1; k < csv.size(); ++k)
      EXPECT_EQ(csv[k].substr(csv[k].size() - end.size()), end) << csv[k];
    const nlohmann::json json = nlohmann::json::parse(output(SignalsFormat::JSON));
    // An unknown week is null in JSON, not an empty string as in the CSV.
    EXPECT_EQ(json["week_ending"], journal ? nlohmann::json("2026-12-25") : nlohmann::json());
    EXPECT_EQ(json["run_at"],
              journal ? nlohmann::json("2026-12-26T09:14:03+01:00") : nlohmann::json());
    EXPECT_EQ(json["week_source"], journal ? nlohmann::json("run") : nlohmann::json());
    EXPECT_EQ(json["run_twice"], journal);
    EXPECT_EQ(json["stocks"].size(), week_.stocks.size());
  }
}

TEST(SignalsWeek, FromTheCalendar) {
  const Date friday = *dateFromText("2026-12-25");
  FolderCalendar calendar;
  EXPECT_EQ(shownWeekOf(calendar).heading, "");
  EXPECT_EQ(shownWeekOf(calendar).weekEnding, "");
  // Slot 0 is the newest week and each further slot lies 7 days earlier. Only the first two were
  // run, at 09:14 and 09:13, and the rest are assumed dates without a run time.
  for (int k = 0; k < WEEK_SLOTS; ++k)
    calendar.slots.push_back(
        {addDays(friday, -7 * k), k < 2 ? WeekSource::RUN : WeekSource::ASSUMED,
         k < 2 ? "2026-12-26T09:1" + std::to_string(4 - k) + ":00+01:00" : ""});
  const ShownWeek once = shownWeekOf(calendar);
  EXPECT_EQ(once.weekEnding, "2026-12-25");
  EXPECT_EQ(once.runAt, "2026-12-26T09:14:00+01:00");
  EXPECT_EQ(once.heading, "Week ending 2026-12-25, run 2026-12-26 09:14");
  EXPECT_EQ(once.source, "run");
  // Two runs for two different weeks do not count as a week run twice.
  EXPECT_EQ(once.runTwice, "");
  // A week known from the history has no run, so the heading ends after the date.
  calendar.slots[0].source = WeekSource::HISTORY;
  calendar.slots[0].runAt = "";
  EXPECT_EQ(shownWeekOf(calendar).heading, "Week ending 2026-12-25");
  EXPECT_EQ(shownWeekOf(calendar).runAt, "");
  EXPECT_EQ(shownWeekOf(calendar).source, "history");
}

TEST(SignalsTableText, ShortensAtTheWidth) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string shown;
  };
  // The ellipsis counts as one column. The sample of 30 characters fits 30 whole; at 29 there is
  // room for 28 and the piece "Candida" is kept; at 24 only "Ca" would fit, and the word is
  // dropped together with its blank. Dots before the cut go too, as in "Avoid this Stock…". Width
  // 1 leaves only the ellipsis and width 0 nothing.
  const Case cases[] = {
      {"Stock Continues as a Candidate", 30, "Stock Continues as a Candidate"},
      {"Stock Continues as a Candidate", 29, "Stock Continues as a Candida…"},
      {"Stock Continues as a Candidate", 24, "Stock Continues as a…"},
      {"Stock Continues as a Candidate", 16, "Stock Continues…"},
      {"Avoid this Stock...15 Week", 18, "Avoid this Stock…"},
      // A long word is cut, not left out whole.
      {"Own Transcontinental", 12, "Own Transco…"},
      {"Zürich Öl ☺☻♥", 13, "Zürich Öl ☺☻♥"},
      {"Zürich Öl ☺☻♥", 12, "Zürich Öl…"},
      {"Zürich", 3, "Zü…"},
      {"Zürich", 1, "…"},
      {"Zürich", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
    EXPECT_EQ(shortened(c.text, c.width), c.shown);
    EXPECT_LE(utf8Length(shortened(c.text, c.width)), c.width);
  }
}

// What a line takes at most, told before it is written, holds for lines of
// many-byte names and recommendations, whole or cut, plain or emphasised,
// whatever the width; the lines formed ahead are written into that room.
TEST(SignalsTableText, NoLineTakesMoreBytesThanItsBound) {
  const SignalLine lines[] = {
      {"SELL", "4", "Zürich Öl ☺☻♥ ÄÖÜ «»", "12.5", "Up", "Down", "Neutral", "yes", "11",
       "Sell ☺ at a Loss of $1234567.00 ☻", true},
      {"WATCH", "32767", "STOCK 32767", "0.0000001", "Neutral", "Neutral", "Neutral", "no", "6",
       "Stock Continues as a Candidate", false},
      {"AVOID", "100", "", "nan", "Up", "Up", "Up", "no", "14", "", false},
      {"BUY", "7", "Transcontinental Rai", "99999.99", "Down", "Up", "Down", "no", "5",
       "Buy Stock...Market Conditions are Favorable ☺☺☺☺☺☺☺☺☺☺☺☺☺☺☺☺☺☺☺☺", true},
      // As wide as every column, its name of glyphs of three bytes each.
      {"WATCH", "32767", "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼↨", "0.0000001", "Neutral", "Neutral", "Neutral",
       "yes", "15", "Stock Continues as a Candidate", true},
  };
  // Code page 437's glyphs take at most three bytes each in UTF-8.
  const SignalsTable::Lengths perCharacter = {1, 1, 3, 1, 1, 1, 1, 1, 1, 3};
  for (const std::optional<std::size_t> width :
       {std::optional<std::size_t>(), std::optional<std::size_t>(200),
        std::optional<std::size_t>(80), std::optional<std::size_t>(40),
        std::optional<std::size_t>(12), std::optional<std::size_t>(1)}) {
    for (const char* emphasis : {"", "\x1b[1;31m"}) {
      SCOPED_TRACE("width " + (width ? std::to_string(*width) : std::string("none")) +
                   (*emphasis ? ", emphasised" : ""));
      SignalsTable table(OutputStyle{width, emphasis, *emphasis ? "\x1b[0m" : ""});
      auto lengthsOf = [&](const SignalLine& line) {
        SignalsTable::Lengths lengths = SignalsTable::lengthsOf(line);
        // Passes a length of 0 when the table says that it does not read this one, so the bound is
        // shown to hold without it.
        if (!table.recommendationLengthsRead()) lengths.back() = 0;
        return lengths;
      };
      // All lines are measured before anything is written, since the column widths depend on the
      // widest entry of the whole table.
      for (const SignalLine& line : lines) table.measure(lengthsOf(line));
      std::string heads;
      table.appendHeadings(heads, {});
      for (const SignalLine& line : lines) {
        std::string out;
        table.appendLine(out, line, lengthsOf(line));
        // The bound depends on the measured widths and the size in bytes of this line's
        // recommendation, and the emphasis sequences must fit into it as well.
        EXPECT_LE(out.size(), table.lineBytesAtMost(perCharacter, line.recommendation.size()))
            << out;
      }
    }
  }
}

TEST(OutputStyle, WidthFromTheTerminalElseColumnsElseWhole) {
  struct Case {
    bool terminal;
    unsigned window;
    const char* columns;
    std::optional<std::size_t> width;
  };
  // A window size known to the terminal wins over COLUMNS. With a window of 0, COLUMNS counts if
  // it is a whole positive number that does not overflow; otherwise a terminal gets 80 and a pipe
  // no limit, so that redirected output keeps its full texts.
  const Case cases[] = {
      {true, 100, nullptr, 100}, {true, 100, "60", 100},  {true, 0, "60", 60},
      {true, 0, nullptr, 80},    {true, 0, "0", 80},      {true, 0, "wide", 80},
      {true, 0, "60x", 80},      {false, 0, nullptr, {}}, {false, 0, "", {}},
      {false, 0, "132", 132},    {false, 0, "-5", {}},    {false, 0, "99999999999999999999", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.terminal ? "terminal " : "pipe ") + std::to_string(c.window) +
                 " COLUMNS=" + (c.columns != nullptr ? c.columns : "(unset)"));
    EXPECT_EQ(outputWidth(c.terminal, c.window, c.columns), c.width);
  }
}

TEST(OutputStyle, ColourOnlyOnAColourTerminalWithoutNoColor) {
  EXPECT_TRUE(colourWanted(true, nullptr));
  // An empty NO_COLOR counts as not set; only a value turns colour off.
  EXPECT_TRUE(colourWanted(true, ""));
  EXPECT_FALSE(colourWanted(true, "1"));
  EXPECT_FALSE(colourWanted(false, nullptr));

  struct Case {
    std::string term;
    std::string on;
    std::string off;
  };
  // ESC[1m is bold and ESC[31m red; the closing text also returns to the ASCII character set with
  // ESC(B before it resets the attributes. Terminals without colour, unknown names and an empty
  // name get two empty strings and so plain text.
  const Case cases[] = {
      {"xterm-256color", "\x1b[1m\x1b[31m", "\x1b(B\x1b[m"},
      {"xterm-mono", "", ""},
      {"vt100", "", ""},
      {"dumb", "", ""},
      {"no-such-terminal", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const OutputStyle style = emphasisOf(c.term);
    EXPECT_EQ(style.emphasisOn, c.on);
    EXPECT_EQ(style.emphasisOff, c.off);
  }
}

}  // namespace
}  // namespace blv
