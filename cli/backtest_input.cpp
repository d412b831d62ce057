// Reading the market's weeks and the stocks' closes.
//
// Both files are read row by row (forEachCsvRow): a prices file of a
// thousand stocks over twenty years has a million rows, and nothing of a row
// is kept but its values. A stock's rows are gathered in the order they
// come; its days are sorted only when the file does not already give them in
// order, and then within one week the latest day gives the close.
#include "cli/backtest_input.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "cli/cli_error.h"
#include "cli/csv_reader.h"
#include "cli/iso_date.h"
#include "core/code_page.h"
#include "core/number_text.h"
#include "core/numeric.h"

namespace blv {

namespace {

namespace chr = std::chrono;

constexpr chr::days WEEK{7};

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The place of each wanted column in the header row (names without regard
// to case or surrounding blanks).
template <std::size_t N>
std::array<std::size_t, N> columnsOf(const CsvRow& header, const std::array<const char*, N>& wanted,
                                     const std::string& file) {
  std::array<std::size_t, N> at{};
  for (std::size_t k = 0; k < N; ++k) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
      if (columnKey(header.fields[i]) != wanted[k]) continue;
      if (found) refuseAt(file, header.line, std::string("two ") + wanted[k] + " columns");
      found = i;
    }
    if (!found) refuseAt(file, header.line, std::string("no ") + wanted[k] + " column");
    at[k] = *found;
  }
  return at;
}

// Raised by a date that needs the order of the file's dates before it is
// known: the file is then looked through for it and read again.
struct OrderNeeded {};

// What the rows of one reading share: the file's date order and decimal mark.
struct Fields {
  const std::string& file;
  char separator;
  DateOrder order;
  DecimalMark mark;

  chr::sys_days date(const CsvRow& row, std::size_t at) const {
    const std::string_view text = trimmed(row.fields[at]);
    const std::optional<chr::sys_days> day = brokerDate(text, order);
    if (day) return *day;
    if (order == DateOrder::UNKNOWN) {
      DateOrderEvidence evidence;
      evidence.add(text);
      if (evidence.needed()) throw OrderNeeded{};
    }
    refuseAt(file, row.line, notADate("date", text, order));
  }
  // The number of a field as line input reads it (numberItem); nothing when
  // the field is blank, is no number or is not written as this file writes
  // numbers.
  std::optional<double> value(std::string_view text) {
    if (trimmed(text).empty()) return std::nullopt;
    if (mark.asWritten()) return numberItem(text);
    const std::optional<std::string> number = mark.numberText(text);
    return number ? numberItem(*number) : std::nullopt;
  }
};

// Hands every row after the header to `row` with the header's columns
// found; refuses a malformed text, a row with another number of fields than
// the header, and a text without a header.
template <std::size_t N, class Row>
void readRowsOnce(std::string_view text, Fields& fields, const std::array<const char*, N>& wanted,
                  Row& row) {
  const std::string& file = fields.file;
  std::optional<std::size_t> width;
  std::array<std::size_t, N> at{};
  try {
    forEachCsvRow(
        text,
        [&](const CsvRow& r) {
          if (!width) {
            at = columnsOf(r, wanted, file);
            width = r.fields.size();
            return;
          }
          if (r.fields.size() != *width)
            refuseAt(file, r.line,
                     std::to_string(r.fields.size()) + " fields, the header has " +
                         std::to_string(*width));
          row(r, at, fields);
        },
        fields.separator);
  } catch (const CsvError& error) {
    refuseAt(file, error.line(), error.what());
  }
  if (!width) refuseAt(file, 1, "no header");
}

// The order of the dates in the first wanted column (the date) of a text
// that readRowsOnce has read up to a date that needs it.
template <std::size_t N>
DateOrder orderOfDates(std::string_view text, const Fields& fields,
                       const std::array<const char*, N>& wanted) {
  DateOrderEvidence evidence;
  std::optional<std::size_t> dateAt;
  int headerLine = 1;
  forEachCsvRow(
      text,
      [&](const CsvRow& r) {
        if (!dateAt) {
          dateAt = columnsOf(r, wanted, fields.file)[0];
          headerLine = r.line;
          return;
        }
        if (*dateAt < r.fields.size()) evidence.add(trimmed(r.fields[*dateAt]));
      },
      fields.separator);
  return fileDateOrder(evidence, DateOrder::UNKNOWN, fields.file, headerLine, wanted[0]);
}

// readRowsOnce as `reading` says. A file of dates such as 09.10.2025 without
// --date-format is read again with the order its dates allow, once
// `restart` has forgotten what the rows before gave; a file of year-first
// dates is read once.
template <std::size_t N, class Row, class Restart>
void readRows(std::string_view text, const std::string& file,
              const std::array<const char*, N>& wanted, CsvReading reading, Restart restart,
              Row row) {
  const char separator = detectSeparator(text);
  Fields fields{file, separator, reading.dates, DecimalMark(separator, reading.decimalComma)};
  try {
    readRowsOnce(text, fields, wanted, row);
  } catch (const OrderNeeded&) {
    restart();
    Fields ordered{file, separator, orderOfDates(text, fields, wanted),
                   DecimalMark(separator, reading.decimalComma)};
    readRowsOnce(text, ordered, wanted, row);
  }
}

std::int16_t countOf(const CsvRow& row, std::size_t at, const char* column,
                     const std::string& file) {
  const std::string_view text = trimmed(row.fields[at]);
  int value = 0;
  bool whole = !text.empty() && text.size() <= 5;
  for (char c : text) {
    whole = whole && c >= '0' && c <= '9';
    value = value * 10 + (c - '0');
  }
  if (!whole || value > 32767)
    refuseAt(
        file, row.line,
        std::string(column) + " " + quotedField(text) + " is not a whole number from 0 to 32767");
  return static_cast<std::int16_t>(value);
}

float indexOf(const CsvRow& row, std::size_t at, const char* column, Fields& fields) {
  const std::string_view text = trimmed(row.fields[at]);
  const std::optional<double> value = fields.value(text);
  if (!value) refuseAt(fields.file, row.line, notAPrice(column, text, fields.mark.decimalComma()));
  if (!fitsSingle(*value))
    refuseAt(fields.file, row.line,
             std::string(column) + " " + quotedField(text) + " does not fit a single");
  return toSingleOrOverflow(*value);
}

// Well-formed UTF-8 without control characters (C0, DEL, C1).
bool isUtf8Text(std::string_view text) {
  Utf8Decoder decoder;
  for (char c : text) {
    const Utf8Decoder::Step step = decoder.add(static_cast<std::uint8_t>(c));
    if (step == Utf8Decoder::Step::INVALID) return false;
    if (step != Utf8Decoder::Step::CHARACTER) continue;
    const char32_t code = decoder.codePoint();
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
  }
  return !decoder.pending();
}

struct DatedClose {
  chr::sys_days day;
  int line = 0;
  float close = 0;
  double typed = 0;
};

struct Gathered {
  std::string name;
  std::vector<DatedClose> rows;
  bool inOrder = true;
};

}  // namespace

MarketWeeks readMarketWeeks(std::string_view text, const std::string& file, CsvReading reading) {
  struct Dated {
    chr::sys_days monday;
    int line = 0;
    MarketWeek week;
  };
  std::vector<Dated> rows;
  int skipped = 0;
  const std::array<const char*, 5> columns{"date", "advancing", "declining", "dow", "sp500"};
  readRows(
      text, file, columns, reading,
      [&] {
        rows.clear();
        skipped = 0;
      },
      [&](const CsvRow& row, const std::array<std::size_t, 5>& at, Fields& fields) {
        Dated dated;
        dated.monday = mondayOf(fields.date(row, at[0]));
        dated.line = row.line;
        if (isMissingPrice(row.fields[at[3]]) || isMissingPrice(row.fields[at[4]])) {
          ++skipped;
          return;
        }
        dated.week.advancing = countOf(row, at[1], "advancing", file);
        dated.week.declining = countOf(row, at[2], "declining", file);
        dated.week.dow = indexOf(row, at[3], "dow", fields);
        dated.week.sp500 = indexOf(row, at[4], "sp500", fields);
        rows.push_back(dated);
      });
  if (rows.empty() && skipped > 0)
    refuseAt(file, 1, "no weeks after the header, only rows without a dow or sp500");
  if (rows.empty()) refuseAt(file, 1, "no weeks after the header");
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Dated& a, const Dated& b) { return a.monday < b.monday; });
  MarketWeeks market;
  market.skipped = skipped;
  market.firstMonday = rows.front().monday;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0 && rows[i].monday == rows[i - 1].monday)
      refuseAt(file, std::max(rows[i].line, rows[i - 1].line),
               "a second row in the week of " + isoText(rows[i].monday) + " (also line " +
                   std::to_string(std::min(rows[i].line, rows[i - 1].line)) + ")");
    if (i > 0 && rows[i].monday - rows[i - 1].monday > WEEK)
      refuseAt(file, rows[i].line,
               "no row for the week of " + isoText(rows[i - 1].monday + WEEK) +
                   ", the week before this row's");
    market.weeks.push_back(rows[i].week);
  }
  return market;
}

std::vector<StockCloses> readStockCloses(std::string_view text, const std::string& file,
                                         CsvReading reading, int* skippedRows) {
  std::vector<Gathered> stocks;
  std::unordered_map<std::string, std::size_t> indexOfName;
  std::string lastName;
  std::size_t last = 0;
  int skipped = 0;
  const std::array<const char*, 3> columns{"date", "name", "close"};
  auto restart = [&] {
    stocks.clear();
    indexOfName.clear();
    lastName.clear();
    skipped = 0;
  };
  readRows(text, file, columns, reading, restart,
           [&](const CsvRow& row, const std::array<std::size_t, 3>& at, Fields& fields) {
             DatedClose dated;
             dated.day = fields.date(row, at[0]);
             dated.line = row.line;
             const std::string_view closeText = trimmed(row.fields[at[2]]);
             if (isMissingPrice(closeText)) {
               ++skipped;
               return;
             }
             const std::string_view name = trimmed(row.fields[at[1]]);
             // Rows usually come stock by stock: the name of the row before is
             // looked at first.
             if (stocks.empty() || name != lastName) {
               if (name.empty()) refuseAt(file, row.line, "no name");
               if (!isUtf8Text(name))
                 refuseAt(file, row.line, "the name is not UTF-8 text without control characters");
               lastName = name;
               auto [found, added] = indexOfName.emplace(lastName, stocks.size());
               if (added) stocks.push_back({lastName, {}, true});
               last = found->second;
             }
             const std::optional<double> close = fields.value(closeText);
             if (!close)
               refuseAt(file, row.line, notAPrice("close", closeText, fields.mark.decimalComma()));
             if (!fitsSingle(*close) || !(toSingleOrOverflow(*close) > 0))
               refuseAt(file, row.line,
                        "close " + quotedField(closeText) + " is not a price above 0");
             dated.typed = *close;
             dated.close = toSingleOrOverflow(*close);
             Gathered& stock = stocks[last];
             if (!stock.rows.empty() && !(stock.rows.back().day < dated.day)) stock.inOrder = false;
             stock.rows.push_back(dated);
           });
  if (skippedRows) *skippedRows = skipped;
  if (stocks.empty())
    refuseAt(file, 1,
             skipped > 0 ? "no closes after the header, only rows without a close"
                         : "no closes after the header");

  std::vector<StockCloses> all;
  all.reserve(stocks.size());
  for (Gathered& stock : stocks) {
    std::vector<DatedClose>& rows = stock.rows;
    if (!stock.inOrder) {
      std::stable_sort(rows.begin(), rows.end(),
                       [](const DatedClose& a, const DatedClose& b) { return a.day < b.day; });
      for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].day == rows[i - 1].day)
          refuseAt(file, std::max(rows[i].line, rows[i - 1].line),
                   stock.name + " on " + isoText(rows[i].day) + " is also on line " +
                       std::to_string(std::min(rows[i].line, rows[i - 1].line)));
    }
    StockCloses closes;
    closes.name = std::move(stock.name);
    closes.firstMonday = mondayOf(rows.front().day);
    const auto weeks =
        static_cast<std::size_t>((mondayOf(rows.back().day) - closes.firstMonday) / WEEK) + 1;
    closes.closes.resize(weeks, 0);
    closes.typed.resize(weeks, 0);
    std::vector<bool> seen(weeks, false);
    for (const DatedClose& row : rows) {
      const auto k = static_cast<std::size_t>((mondayOf(row.day) - closes.firstMonday) / WEEK);
      closes.closes[k] = row.close;
      closes.typed[k] = row.typed;
      seen[k] = true;
    }
    for (std::size_t k = 1; k < weeks; ++k) {
      if (seen[k]) continue;
      closes.closes[k] = closes.closes[k - 1];
      closes.typed[k] = closes.typed[k - 1];
      closes.carried.push_back(closes.firstMonday + WEEK * static_cast<int>(k));
    }
    all.push_back(std::move(closes));
    stock.rows = {};
  }
  return all;
}

}  // namespace blv
