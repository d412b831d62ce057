// The signals table.
//
// Every figure and text comes from week_verdicts, that is from the weekly
// run's own modules; this file only lays them out. Names are shown as
// their code page 437 glyphs without trailing blanks, prices as the
// shortest text of the stored single. The week shown is slot 1's of the
// folder's calendar: CSV and JSON name it in every form, the table in its
// first line. The table's columns take their widths from every row: a row
// is measured from its figures (its texts' lengths follow from them) and
// its texts are formed once, when it is written. A table formed ahead (a
// forecast of the weekly run's records) is written only when the file read
// holds, byte for byte, every stock record it was formed from and the
// market condition is the same: the lines are then the ones formed here.
#include "cli/signals.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/csv_reader.h"
#include "cli/data_access.h"
#include "cli/folder_calendar.h"
#include "cli/output.h"
#include "cli/signals_table.h"
#include "cli/slices.h"
#include "core/code_page.h"
#include "core/huge_pages.h"
#include "core/number_text.h"
#include "core/runtime_error.h"

namespace blv {

namespace {

struct SignalsOptions {
  bool csv = false;
  bool json = false;
};

// One stock between the pass over MARKET.DAT and the output in the order of
// actions: what its row shows, held in place (the amount of rule 11 fits a
// short string), so that a whole market costs no allocation per stock.
struct SignalRow {
  std::int16_t record = 0;
  Action action = Action::WATCH;
  bool owned = false;
  std::uint8_t rule = 0;
  std::uint8_t textCount = 0;
  float price = 0;
  std::uint8_t priceLength = 0;
  std::array<char, LONGEST_SINGLE_TEXT> priceText{};
  MovingAverages averages;
  std::array<std::string_view, 2> textParts{};
  std::string amount;
  std::array<char, NAME_WIDTH> name{};
};

SignalRow rowOf(const StockSignal& signal, const StockRecord& record) {
  const Recommendation& r = signal.recommendation;
  SignalRow row;
  row.record = signal.recordNumber;
  row.action = signal.action;
  row.owned = signal.owned;
  row.rule = static_cast<std::uint8_t>(r.rule);
  row.textCount = static_cast<std::uint8_t>(r.textCount);
  row.price = signal.price;
  row.priceLength =
      static_cast<std::uint8_t>(signal.priceText.copy(row.priceText.data(), row.priceText.size()));
  row.averages = signal.averages;
  row.textParts = r.textParts;
  row.amount = r.amount;
  record.name.copy(row.name.data(), row.name.size());
  return row;
}

// The texts of a recommendation, each without its trailing blanks, joined
// by a blank; the amount ends the last. `piece` is given them in order.
template <typename Piece>
void recommendationPieces(const std::string_view* parts, std::size_t count,
                          const std::string& amount, Piece piece) {
  for (std::size_t i = 0; i < count; ++i) {
    // The text and its amount as one, without the trailing blanks of both.
    std::string_view text = parts[i];
    std::string_view tail = i + 1 == count ? std::string_view(amount) : std::string_view();
    if (const std::size_t end = tail.find_last_not_of(' '); end != std::string_view::npos) {
      tail = tail.substr(0, end + 1);
    } else {
      tail = {};
      text = text.substr(0, text.find_last_not_of(' ') + 1);
    }
    if (text.empty() && tail.empty()) continue;
    if (i > 0) piece(std::string_view(" "));
    piece(text);
    piece(tail);
  }
}

void appendRecommendation(std::string& out, const std::string_view* parts, std::size_t count,
                          const std::string& amount) {
  recommendationPieces(parts, count, amount, [&out](std::string_view text) { out += text; });
}

// The characters of the recommendation's text.
std::size_t recommendationLength(const SignalRow& row) {
  std::size_t length = 0;
  recommendationPieces(row.textParts.data(), row.textCount, row.amount,
                       [&length](std::string_view text) { length += utf8Length(text); });
  return length;
}

// The bytes of the recommendation's text.
std::size_t recommendationBytes(const SignalRow& row) {
  std::size_t bytes = 0;
  recommendationPieces(row.textParts.data(), row.textCount, row.amount,
                       [&bytes](std::string_view text) { bytes += text.size(); });
  return bytes;
}

// What a row shows, as the three forms write it.
struct RowTexts {
  std::string record;
  std::string name;
  std::string price;
  std::string_view trend5;
  std::string_view trend15;
  std::string_view trend40;
  std::string_view owned;
  std::string rule;
  std::string_view action;
  std::string text;
};

// The row's name in code page 437, without its trailing blanks.
std::string_view storedName(const SignalRow& row) {
  const std::string_view name(row.name.data(), row.name.size());
  return name.substr(0, name.find_last_not_of(' ') + 1);
}

std::string_view ownedText(bool owned) {
  return owned ? "yes" : "no";
}

// Forms the texts of `row` into `t`, reusing its storage.
void textsOf(const SignalRow& row, RowTexts& t) {
  const MovingAverages& a = row.averages;
  t.record = std::to_string(row.record);
  const std::string_view name = storedName(row);
  t.name.clear();
  appendCp437AsUtf8(t.name, name);
  t.price.assign(row.priceText.data(), row.priceLength);
  t.trend5 = trendText(a.curr5, a.prev5);
  t.trend15 = trendText(a.curr15, a.prev15);
  t.trend40 = trendText(a.curr40, a.prev40);
  t.owned = ownedText(row.owned);
  t.rule = std::to_string(row.rule);
  t.action = actionName(row.action);
  t.text.clear();
  appendRecommendation(t.text, row.textParts.data(), row.textCount, row.amount);
}

// The action as the table's first column shows it: SELL, BUY, WATCH, HOLD,
// AVOID.
std::string_view actionInCapitals(Action action) {
  static const std::array<std::string, 5> names = [] {
    std::array<std::string, 5> capitals;
    for (Action a : {Action::SELL, Action::BUY, Action::WATCH, Action::HOLD, Action::AVOID}) {
      std::string& name = capitals[static_cast<std::size_t>(a)];
      name = actionName(a);
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return capitals;
  }();
  return names[static_cast<std::size_t>(action)];
}

SignalLine tableLineOf(const RowTexts& t, const SignalRow& row) {
  return {actionInCapitals(row.action),
          t.record,
          t.name,
          t.price,
          t.trend5,
          t.trend15,
          t.trend40,
          t.owned,
          t.rule,
          t.text,
          row.action == Action::SELL};
}

std::size_t digitCount(unsigned value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// The lengths of the texts tableLineOf shows for `row`, from its figures:
// every text but the name and the recommendation is ASCII, and every code
// of a name one glyph. The recommendation's is counted only when `text`.
SignalsTable::Lengths tableLengthsOf(const SignalRow& row, bool text) {
  const MovingAverages& a = row.averages;
  return {actionInCapitals(row.action).size(),
          digitCount(static_cast<unsigned>(row.record)),
          storedName(row).size(),
          row.priceLength,
          trendText(a.curr5, a.prev5).size(),
          trendText(a.curr15, a.prev15).size(),
          trendText(a.curr40, a.prev40).size(),
          ownedText(row.owned).size(),
          digitCount(row.rule),
          text ? recommendationLength(row) : 0};
}

std::string csvHeading() {
  return csvLine({"record", "name", "price", "trend_5wk", "trend_15wk", "trend_40wk", "owned",
                  "rule", "action", "recommendation", "market_condition", "broad_trend",
                  "week_ending", "week_source", "run_at", "run_twice"});
}

// `tail` is the row's end, the same for every row: the market's two fields
// and the week's four.
void appendCsvRow(std::string& out, const RowTexts& t, const std::string& tail) {
  for (std::string_view field : {std::string_view(t.record), std::string_view(t.name),
                                 std::string_view(t.price), t.trend5, t.trend15, t.trend40, t.owned,
                                 std::string_view(t.rule), t.action, std::string_view(t.text)}) {
    appendCsvField(out, field);
    out += ',';
  }
  out += tail;
}

// JSON written as nlohmann::json's dump(2) writes the same document (keys
// in order, two blanks an indent, the same escapes and number texts), row
// by row instead of from one whole value.
void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          static constexpr char HEX[] = "0123456789abcdef";
          out += "\\u00";
          out += HEX[byte >> 4];
          out += HEX[byte & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// A text as a JSON string, or null when it is empty.
void appendJsonStringOrNull(std::string& out, std::string_view text) {
  if (text.empty())
    out += "null";
  else
    appendJsonString(out, text);
}

std::string jsonHeading(const MarketState& market, const ShownWeek& shown) {
  std::string out = "{\n  \"broad_trend\": ";
  appendJsonString(out, market.broadTrend);
  out += ",\n  \"market_condition\": ";
  appendJsonString(out, marketConditionText(market.marketCondition));
  out += ",\n  \"run_at\": ";
  appendJsonStringOrNull(out, shown.runAt);
  out += ",\n  \"run_twice\": ";
  out += shown.runTwice.empty() ? "false" : "true";
  out += ",\n  \"stocks\": [";
  return out;
}

// What follows the stocks: the week's end, then the document's.
std::string jsonEnding(const ShownWeek& shown, bool noStocks) {
  std::string out = noStocks ? "]" : "\n  ]";
  out += ",\n  \"week_ending\": ";
  appendJsonStringOrNull(out, shown.weekEnding);
  out += ",\n  \"week_source\": ";
  appendJsonStringOrNull(out, shown.source);
  out += "\n}\n";
  return out;
}

void appendJsonRow(std::string& out, const RowTexts& t, const SignalRow& row, bool first) {
  out += first ? "\n    {\n      \"action\": " : ",\n    {\n      \"action\": ";
  appendJsonString(out, t.action);
  out += ",\n      \"name\": ";
  appendJsonString(out, t.name);
  out += ",\n      \"owned\": ";
  out += row.owned ? "true" : "false";
  out += ",\n      \"price\": ";
  if (std::isfinite(row.price)) {
    // The number of the price text read back, in nlohmann's own number text.
    char number[64];
    char* end = nlohmann::detail::to_chars(number, number + sizeof number, std::stod(t.price));
    out.append(number, end);
  } else {
    out += "null";
  }
  out += ",\n      \"recommendation\": ";
  appendJsonString(out, t.text);
  out += ",\n      \"record\": ";
  out += t.record;
  out += ",\n      \"rule\": ";
  out += t.rule;
  out += ",\n      \"trend_15wk\": ";
  appendJsonString(out, t.trend15);
  out += ",\n      \"trend_40wk\": ";
  appendJsonString(out, t.trend40);
  out += ",\n      \"trend_5wk\": ";
  appendJsonString(out, t.trend5);
  out += "\n    }";
}

// The folder's week in one pass over MARKET.DAT, under its lock.
struct FolderSignals {
  MarketState market;
  std::vector<SignalRow> rows;  // in record order
  ShownWeek shown;
  // The table and its lines formed ahead, in place of the rows, when they
  // are this week's.
  std::unique_ptr<SignalsForecast::Lines> ahead;
};

// The first records, the market's, decoded.
std::vector<StockRecord> marketRecordsOf(const MarketRecords& records) {
  const std::size_t marketCount = std::min<std::size_t>(records.size(), FIRST_STOCK_RECORD - 1);
  std::vector<StockRecord> marketRecords;
  for (std::size_t i = 0; i < marketCount; ++i) marketRecords.push_back(records[i]);
  return marketRecords;
}

// The rows of stocks [range.first, range.end) after the market's records,
// from rows[0] on; `analysed(step)` runs each stock's step, and may tell
// its failure otherwise.
template <typename Analysed>
void stockRowsInto(const MarketRecords& records, std::size_t marketCount, MarketCondition condition,
                   SliceRange range, SignalRow* rows, Analysed analysed) {
  StockRecord record;
  for (std::size_t i = range.first; i < range.end; ++i) {
    records.decodeInto(marketCount + i, record);
    const auto n = static_cast<std::int16_t>(marketCount + i + 1);
    analysed([&] { rows[i - range.first] = rowOf(stockSignal(n, record, condition), record); });
  }
}

// The rows of the stocks after the market's records. Each stock's verdict
// depends on its record and the market alone: the stocks are analysed in
// slices on several processors.
template <typename Analysed>
std::vector<SignalRow> stockRowsOf(const MarketRecords& records, std::size_t marketCount,
                                   MarketCondition condition, Analysed analysed) {
  const std::size_t stocks = records.size() - marketCount;
  std::vector<SignalRow> rows(stocks);
  const unsigned slices = sliceCount(stocks, 4096, 4);
  inSlices(slices, [&](unsigned slice) {
    const SliceRange range = sliceRange(stocks, slices, slice);
    stockRowsInto(records, marketCount, condition, range, rows.data() + range.first, analysed);
  });
  return rows;
}

void measureTable(SignalsTable& table, const std::vector<SignalRow>& rows) {
  for (const SignalRow& row : rows)
    table.measure(tableLengthsOf(row, table.recommendationLengthsRead()));
}

// The order of the rows: sell first, avoid last; record order within an
// action. The actions' values are their places in it.
constexpr Action ACTIONS[] = {Action::SELL, Action::BUY, Action::WATCH, Action::HOLD,
                              Action::AVOID};
static_assert([] {
  for (std::size_t a = 0; a < std::size(ACTIONS); ++a)
    if (static_cast<std::size_t>(ACTIONS[a]) != a) return false;
  return true;
}());

// `each` is called after each row, in the order of actions.
template <typename Each>
void forEachByAction(const std::vector<SignalRow>& rows, Each each) {
  for (Action action : ACTIONS)
    for (const SignalRow& row : rows)
      if (row.action == action) each(row);
}

// The table's lines of the rows, as the table is laid out (after its headings).
template <typename PieceDone>
void appendTableLines(std::string& out, const SignalsTable& table,
                      const std::vector<SignalRow>& rows, PieceDone pieceDone) {
  RowTexts texts;
  forEachByAction(rows, [&](const SignalRow& row) {
    textsOf(row, texts);
    table.appendLine(out, tableLineOf(texts, row),
                     tableLengthsOf(row, table.recommendationLengthsRead()));
    pieceDone();
  });
}

// What the heading lines of a table take at most, kept free in the lines
// formed ahead.
constexpr std::size_t HEADINGS_ROOM = 4096;

bool sameStyle(const OutputStyle& a, const OutputStyle& b) {
  return a.width == b.width && a.emphasisOn == b.emphasisOn && a.emphasisOff == b.emphasisOff;
}

}  // namespace

// What a forecast formed: the bytes it was formed from, so that its lines
// are taken only for the records they stand for.
struct SignalsForecast::Lines {
  std::vector<std::uint8_t> expected;
  MarketCondition condition = MarketCondition::BULL;
  OutputStyle style;
  SignalsTable table{OutputStyle{}};  // measured over the rows
  // Room for the headings (HEADINGS_ROOM bytes), then each piece's room.
  std::unique_ptr<char[]> buffer;
  // The lines in the order of actions, in pieces one after the other; the
  // first begins right after the headings' room.
  std::vector<std::string_view> pieces;
};

SignalsForecast::SignalsForecast() = default;
SignalsForecast::~SignalsForecast() = default;

std::unique_ptr<SignalsForecast::Lines> SignalsForecast::takeLines() {
  return std::move(lines_);
}

namespace {

// Rows for every stock in one block, in huge pages where they are had: the
// slices that form them construct them in place, each its own, so that no
// one thread touches every page first.
class RowBlock {
 public:
  RowBlock(std::size_t count, unsigned slices)
      : rows_(std::allocator<SignalRow>().allocate(count)), count_(count), constructed_(slices, 0) {
    adviseHugePages(rows_, count * sizeof(SignalRow));
  }
  ~RowBlock() {
    const auto slices = static_cast<unsigned>(constructed_.size());
    for (unsigned slice = 0; slice < slices; ++slice)
      if (constructed_[slice]) {
        const SliceRange range = sliceRange(count_, slices, slice);
        std::destroy(rows_ + range.first, rows_ + range.end);
      }
    std::allocator<SignalRow>().deallocate(rows_, count_);
  }
  RowBlock(const RowBlock&) = delete;
  RowBlock& operator=(const RowBlock&) = delete;

  // The rows of `slice`, constructed; before any other use of them.
  SignalRow* construct(unsigned slice) {
    const SliceRange range = sliceRange(count_, static_cast<unsigned>(constructed_.size()), slice);
    std::uninitialized_default_construct(rows_ + range.first, rows_ + range.end);
    constructed_[slice] = 1;
    return rows_ + range.first;
  }
  const SignalRow* rows() const { return rows_; }

 private:
  SignalRow* rows_;
  std::size_t count_;
  std::vector<std::uint8_t> constructed_;  // by slice
};

// A slice of the stocks in record order, as the forecast's first pass
// leaves it: the widest of its texts, and its rows' numbers (from the
// first stock's 0) by action.
struct MeasuredSlice {
  SignalsTable::Lengths widest{};
  std::vector<std::uint32_t> byAction;
  // Where each action's rows begin in `byAction`, and where the last end.
  std::array<std::size_t, std::size(ACTIONS) + 1> starts{};
  // The bytes of the recommendations of the rows before each in `byAction`
  // (one more: of all of them).
  std::vector<std::size_t> textBytesBefore;
};

// The first pass over a slice of `rows`, formed already.
void measureSlice(const SignalRow* rows, SliceRange range, bool textLengths, MeasuredSlice& part) {
  SignalsTable::Lengths widest{};
  std::array<std::size_t, std::size(ACTIONS)> counts{};
  for (std::size_t i = range.first; i < range.end; ++i) {
    const SignalsTable::Lengths lengths = tableLengthsOf(rows[i], textLengths);
    for (std::size_t c = 0; c < lengths.size(); ++c) widest[c] = std::max(widest[c], lengths[c]);
    ++counts[static_cast<std::size_t>(rows[i].action)];
  }
  part.widest = widest;
  for (std::size_t a = 0; a < counts.size(); ++a) part.starts[a + 1] = part.starts[a] + counts[a];
  std::array<std::size_t, std::size(ACTIONS)> next{};
  std::copy_n(part.starts.begin(), next.size(), next.begin());
  part.byAction.resize(range.end - range.first);
  for (std::size_t i = range.first; i < range.end; ++i)
    part.byAction[next[static_cast<std::size_t>(rows[i].action)]++] = static_cast<std::uint32_t>(i);
  part.textBytesBefore.resize(part.byAction.size() + 1);
  for (std::size_t j = 0; j < part.byAction.size(); ++j)
    part.textBytesBefore[j + 1] =
        part.textBytesBefore[j] + recommendationBytes(rows[part.byAction[j]]);
}

// Calls stretch(part, first, count) for the stretches of the measured
// slices' rows at places [from, end) of the table, in the order of
// actions: `count` rows of `part.byAction` from `first`.
template <typename Stretch>
void forEachStretch(const std::vector<MeasuredSlice>& parts, std::size_t from, std::size_t end,
                    Stretch stretch) {
  std::size_t place = 0;
  for (std::size_t a = 0; a < std::size(ACTIONS) && place < end; ++a)
    for (const MeasuredSlice& part : parts) {
      const std::size_t count = part.starts[a + 1] - part.starts[a];
      const std::size_t start = std::max(from, place);
      const std::size_t stop = std::min(end, place + count);
      if (start < stop) stretch(part, part.starts[a] + start - place, stop - start);
      place += count;
    }
}

// The most bytes a character of each column's texts takes: every text of a
// line but the name (code page 437 glyphs) and the recommendation is ASCII;
// those two are taken as any UTF-8.
const SignalsTable::Lengths LINE_BYTES_PER_CHARACTER = {1, 1, 4, 1, 1, 1, 1, 1, 1, 4};

}  // namespace

void SignalsForecast::form(std::vector<std::uint8_t> expected, const OutputStyle& style) {
  lines_.reset();
  taken_ = false;
  try {
    auto ahead = std::make_unique<Lines>();
    ahead->expected = std::move(expected);
    const std::string_view bytes(reinterpret_cast<const char*>(ahead->expected.data()),
                                 ahead->expected.size() / RECORD_LENGTH * RECORD_LENGTH);
    const MarketRecords records = MarketRecords::viewOf(bytes);
    const std::vector<StockRecord> marketRecords = marketRecordsOf(records);
    ahead->condition = marketStateOf(marketRecords).marketCondition;
    const std::size_t marketCount = marketRecords.size();
    const std::size_t stocks = records.size() - marketCount;
    ahead->style = style;
    ahead->table = SignalsTable(style);
    const bool textLengths = ahead->table.recommendationLengthsRead();
    // The table is laid out from every row, and each line formed from its
    // row and the layout: both passes go in slices. The first forms and
    // measures the rows of a stretch of records; the second the lines of a
    // stretch of the table, which is its piece of the lines.
    const unsigned slices = sliceCount(stocks, 2048, 8);
    RowBlock rows(stocks, slices);
    std::vector<MeasuredSlice> measured(slices);
    inSlices(slices, [&](unsigned slice) {
      const SliceRange range = sliceRange(stocks, slices, slice);
      stockRowsInto(records, marketCount, ahead->condition, range, rows.construct(slice),
                    [](const auto& step) { step(); });
      measureSlice(rows.rows(), range, textLengths, measured[slice]);
    });
    for (const MeasuredSlice& part : measured) ahead->table.measure(part.widest);
    std::string heads;
    ahead->table.appendHeadings(heads, {});
    // Each piece has the room its lines take at most, after the headings'
    // room: in one buffer, in huge pages where they are had, its pages
    // touched only where lines are written.
    const std::size_t lineBytes = ahead->table.lineBytesAtMost(LINE_BYTES_PER_CHARACTER, 0);
    std::vector<std::size_t> roomAt(slices + 1, HEADINGS_ROOM);
    for (unsigned slice = 0; slice < slices; ++slice) {
      const SliceRange range = sliceRange(stocks, slices, slice);
      std::size_t room = 0;
      forEachStretch(measured, range.first, range.end,
                     [&](const MeasuredSlice& part, std::size_t first, std::size_t count) {
                       room += count * lineBytes + part.textBytesBefore[first + count] -
                               part.textBytesBefore[first];
                     });
      roomAt[slice + 1] = roomAt[slice] + room;
    }
    ahead->buffer = std::make_unique_for_overwrite<char[]>(roomAt.back());
    adviseHugePages(ahead->buffer.get(), roomAt.back());
    ahead->pieces.resize(slices);
    std::vector<std::uint8_t> overflowed(slices, 0);
    inSlices(slices, [&](unsigned slice) {
      const SliceRange range = sliceRange(stocks, slices, slice);
      // A table of its own: the shortened texts of a line are kept in it.
      const SignalsTable table = ahead->table;
      char* const piece = ahead->buffer.get() + roomAt[slice];
      const std::size_t room = roomAt[slice + 1] - roomAt[slice];
      std::size_t used = 0;
      bool fits = true;
      std::string line;
      RowTexts texts;
      forEachStretch(measured, range.first, range.end,
                     [&](const MeasuredSlice& part, std::size_t first, std::size_t count) {
                       for (std::size_t j = first; j < first + count && fits; ++j) {
                         const SignalRow& row = rows.rows()[part.byAction[j]];
                         textsOf(row, texts);
                         line.clear();
                         table.appendLine(line, tableLineOf(texts, row),
                                          tableLengthsOf(row, textLengths));
                         // Never more than the room, which the lines never need.
                         fits = line.size() <= room - used;
                         if (!fits) break;
                         std::memcpy(piece + used, line.data(), line.size());
                         used += line.size();
                       }
                     });
      ahead->pieces[slice] = std::string_view(piece, used);
      overflowed[slice] = fits ? 0 : 1;
    });
    // Lines that did not fit their room (which they never need) are no
    // forecast.
    if (std::find(overflowed.begin(), overflowed.end(), 1) != overflowed.end()) return;
    lines_ = std::move(ahead);
  } catch (const std::exception&) {
    // No forecast (a stock's figures fail, or no memory): the table is
    // formed from the file, where a failure is told as without one.
    lines_.reset();
  }
}

namespace {

FolderSignals readFolderSignals(const std::filesystem::path& folder, SignalsFormat format,
                                const OutputStyle& style, SignalsForecast* forecast) {
  FolderSignals week;
  // The lines formed ahead stand for the records read when every stock's
  // is the one they were formed from: the file is then read into the
  // expected bytes, compared rather than copied.
  std::unique_ptr<SignalsForecast::Lines> ahead =
      forecast && format == SignalsFormat::TABLE ? forecast->takeLines() : nullptr;
  if (ahead && !sameStyle(ahead->style, style)) ahead.reset();
  constexpr std::size_t MARKET_BYTES = (FIRST_STOCK_RECORD - 1) * RECORD_LENGTH;
  std::optional<MarketSession> opened;
  if (ahead)
    opened.emplace(folder, std::move(ahead->expected), MARKET_BYTES);
  else
    opened.emplace(folder, MarketAccess::READ);
  MarketSession& session = *opened;
  const MarketRecords records = session.readRecords();
  auto analysed = [&](auto step) {
    try {
      step();
    } catch (const RuntimeError& error) {
      throw CliError(EXIT_FAILED, marketPath(folder).string() + ": " +
                                      std::string(standardErrorText(error.number())) +
                                      " in this week's figures");
    }
  };
  const std::vector<StockRecord> marketRecords = marketRecordsOf(records);
  const std::size_t marketCount = marketRecords.size();
  analysed([&] { week.market = marketStateOf(marketRecords); });
  if (ahead && session.expectedFound() && marketCount * RECORD_LENGTH == MARKET_BYTES &&
      ahead->condition == week.market.marketCondition) {
    week.ahead = std::move(ahead);
  } else {
    ahead.reset();
    week.rows = stockRowsOf(records, marketCount, week.market.marketCondition, analysed);
  }
  const FolderCalendar calendar = folderCalendar(session);
  session.close();
  warnWhenChangedOutside(calendar);
  week.shown = shownWeekOf(calendar);
  return week;
}

// The table's lines above its columns.
std::vector<HeadingLine> tableHeadings(const FolderSignals& week) {
  std::vector<HeadingLine> headings;
  if (!week.shown.heading.empty()) headings.push_back({week.shown.heading, false});
  if (!week.shown.runTwice.empty())
    headings.push_back({"Warning: " + week.shown.runTwice + ".", true});
  headings.push_back(
      {"Market condition: " + std::string(marketConditionText(week.market.marketCondition)) +
           "   Broad trend: " + week.market.broadTrend,
       false});
  return headings;
}

}  // namespace

std::string recommendationText(const Recommendation& r) {
  std::string text;
  appendRecommendation(text, r.textParts.data(), r.textCount, r.amount);
  return text;
}

ShownWeek shownWeekOf(const FolderCalendar& calendar) {
  ShownWeek shown;
  if (calendar.slots.empty()) return shown;
  shown.weekEnding = dateText(calendar.slots.front().weekEnding);
  shown.source = sourceName(calendar.slots.front().source);
  shown.runAt = calendar.slots.front().runAt;
  shown.heading = weekHeading(calendar);
  shown.runTwice = runTwiceWarning(calendar);
  return shown;
}

void writeFolderSignals(const std::filesystem::path& folder, SignalsFormat format,
                        const OutputStyle& style, SignalsForecast* forecast) {
  FolderSignals week = readFolderSignals(folder, format, style, forecast);
  // The table shows the warning among its lines; a script reads it here.
  if (format != SignalsFormat::TABLE && !week.shown.runTwice.empty())
    std::cerr << "belvaro: warning: " << week.shown.runTwice << "\n";
  RowTexts texts;
  SignalsTable table(style);
  OutputStream out;
  if (week.ahead) {
    std::vector<std::string_view>& pieces = week.ahead->pieces;
    std::string headings;
    week.ahead->table.appendHeadings(headings, tableHeadings(week));
    // Into the room kept before the first piece, so that the pieces are
    // written where they are.
    if (headings.size() <= HEADINGS_ROOM) {
      char* const start = week.ahead->buffer.get() + HEADINGS_ROOM - headings.size();
      std::memcpy(start, headings.data(), headings.size());
      pieces.front() = std::string_view(start, headings.size() + pieces.front().size());
    } else {
      writeStandardOutput(headings);
    }
    for (std::string_view piece : pieces)
      if (!piece.empty()) writeStandardOutput(piece);
    forecast->took();
    return;
  }
  switch (format) {
    case SignalsFormat::TABLE:
      measureTable(table, week.rows);
      table.appendHeadings(out.text(), tableHeadings(week));
      break;
    case SignalsFormat::CSV:
      out.text() += csvHeading();
      break;
    case SignalsFormat::JSON:
      out.text() += jsonHeading(week.market, week.shown);
      break;
  }
  std::string csvTail;
  for (std::string_view field :
       {marketConditionText(week.market.marketCondition), std::string_view(week.market.broadTrend),
        std::string_view(week.shown.weekEnding), std::string_view(week.shown.source),
        std::string_view(week.shown.runAt)}) {
    appendCsvField(csvTail, field);
    csvTail += ',';
  }
  csvTail += week.shown.runTwice.empty() ? "no\r\n" : "yes\r\n";
  bool first = true;
  if (format == SignalsFormat::TABLE)
    appendTableLines(out.text(), table, week.rows, [&] { out.pieceDone(); });
  else
    forEachByAction(week.rows, [&](const SignalRow& row) {
      textsOf(row, texts);
      if (format == SignalsFormat::CSV)
        appendCsvRow(out.text(), texts, csvTail);
      else
        appendJsonRow(out.text(), texts, row, first);
      first = false;
      out.pieceDone();
    });
  if (format == SignalsFormat::JSON) out.text() += jsonEnding(week.shown, first);
  out.finish();
}

WeekVerdicts folderVerdicts(const std::filesystem::path& folder) {
  const std::vector<StockRecord> records = readMarket(folder);
  try {
    return weekVerdicts(records);
  } catch (const RuntimeError& error) {
    throw CliError(EXIT_FAILED, marketPath(folder).string() + ": " +
                                    std::string(standardErrorText(error.number())) +
                                    " in this week's figures");
  }
}

void setupSignals(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<SignalsOptions>();
  CLI::App* command = app.add_subcommand("signals", "This week's verdict for every stock");
  CLI::Option* csv = command->add_flag("--csv", options->csv, "As CSV");
  command->add_flag("--json", options->json, "As JSON")->excludes(csv);
  command->callback([options, &context] {
    const SignalsFormat format = options->csv    ? SignalsFormat::CSV
                                 : options->json ? SignalsFormat::JSON
                                                 : SignalsFormat::TABLE;
    writeFolderSignals(context.folder(), format,
                       format == SignalsFormat::TABLE ? standardOutputStyle() : OutputStyle{});
  });
}

}  // namespace blv
