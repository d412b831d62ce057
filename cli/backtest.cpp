// The backtest command: its options, the texts of its figures and the
// files it writes.
//
// Nothing is written before every figure is formed: a refused input leaves
// no page and no decisions file behind, and a page is written only where
// -o names one. The CSV, JSON and the page's numbers are the same texts
// (fractionText), so each can be checked against the others.
#include "cli/backtest.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/backtest_page.h"
#include "cli/cli_error.h"
#include "cli/command.h"
#include "cli/csv_reader.h"
#include "cli/iso_date.h"
#include "cli/output.h"
#include "core/code_page.h"
#include "core/number_text.h"
#include "core/runtime_error.h"

namespace blv {

namespace {

namespace chr = std::chrono;

// A chrono duration, so a Monday plus WEEK is again a day, and the distance between two days
// divided by WEEK is a plain whole number.
constexpr chr::days WEEK{7};
// The fewest weeks the market file must hold, and the overlap below which a stock's absence is put
// down to too little history. The messages in runBacktest spell 41 out, so they must change with
// it.
constexpr int NEEDED_WEEKS = 41;

// The order is that of stockFields, which fills the columns by position only.
const char* const STOCK_HEADER[] = {"name",   "weeks",           "trades",       "win_rate",
                                    "return", "buy_hold_return", "max_drawdown", "exposure"};
// The weeks are written out here, while ruleFields walks HORIZONS, so a change to HORIZONS needs
// the same change in these names.
const char* const RULE_HEADER[] = {"rule",      "decisions",   "mean_4wk",  "median_4wk",
                                   "mean_13wk", "median_13wk", "mean_26wk", "median_26wk"};

// The fields of a row of the stocks' table.
std::vector<std::string> stockFields(const std::string& name, const Performance& p) {
  return {name,
          std::to_string(p.weeks),
          std::to_string(p.trades),
          fractionText(winRate(p)),
          fractionText(p.advice),
          fractionText(p.buyAndHold),
          fractionText(p.maxDrawdown),
          fractionText(p.exposure)};
}

// Gives each horizon its mean and then its median, the pairing RULE_HEADER and the table's
// headings use.
std::vector<std::string> ruleFields(const RuleFigures& r) {
  std::vector<std::string> fields{std::to_string(r.rule), std::to_string(r.decisions)};
  for (std::size_t h = 0; h < HORIZONS.size(); ++h) {
    fields.push_back(fractionText(r.mean[h]));
    fields.push_back(fractionText(r.median[h]));
  }
  return fields;
}

// Width is counted in characters, not bytes, so accented names still line up. Text wider than the
// column is returned whole, not cut; the comparison keeps the unsigned subtraction from wrapping
// round to a huge fill.
std::string padded(const std::string& text, std::size_t width, bool right) {
  const std::size_t n = utf8Length(text);
  const std::string fill(n < width ? width - n : 0, ' ');
  return right ? fill + text : text + fill;
}

// Both ends are included, so the last week starts weeks - 1 after the first: 41 weeks end with the
// one that begins 40 weeks later.
std::string spanText(chr::sys_days first, int weeks) {
  return weekEnding(first) + " to " + weekEnding(first + WEEK * (weeks - 1));
}

// figures.stocks must run parallel to replays: row i takes its name from one and its numbers from
// the other.
std::string tableText(const std::vector<StockReplay>& replays, const BacktestFigures& figures,
                      double cost) {
  // Starts at the length of the heading NAME, so the heading and the ALL row fit even when the
  // stocks' names are shorter.
  std::size_t nameWidth = 4;
  for (const StockReplay& r : replays) nameWidth = std::max(nameWidth, utf8Length(r.name));
  std::string out = "Weeks ending " + spanText(figures.firstMonday, figures.all.weeks) + ", " +
                    std::to_string(replays.size()) + (replays.size() == 1 ? " stock" : " stocks") +
                    ", cost " + percentText(cost) + " a buy or sell\n\n";
  // Each width leaves room for its heading, as with the 12 characters of MAX DRAWDOWN in 13. The
  // entries must match the texts in the lambda below in number and order, because its loop runs
  // over columns and indexes both.
  const std::vector<std::pair<const char*, std::size_t>> columns{
      {"WEEKS", 6},    {"TRADES", 7},        {"WIN RATE", 9}, {"RETURN", 9},
      {"BUY&HOLD", 9}, {"MAX DRAWDOWN", 13}, {"EXPOSURE", 9}};
  out += padded("NAME", nameWidth, false);
  for (const auto& [heading, width] : columns) out += " " + padded(heading, width, true);
  out += "\n";
  auto line = [&](const std::string& name, const Performance& p) {
    const std::string texts[] = {std::to_string(p.weeks),   std::to_string(p.trades),
                                 percentText(winRate(p)),   percentText(p.advice),
                                 percentText(p.buyAndHold), percentText(p.maxDrawdown),
                                 percentText(p.exposure)};
    out += padded(name, nameWidth, false);
    for (std::size_t i = 0; i < columns.size(); ++i)
      out += " " + padded(texts[i], columns[i].second, true);
    out += "\n";
  };
  for (std::size_t i = 0; i < replays.size(); ++i) line(replays[i].name, figures.stocks[i]);
  line("ALL", figures.all);
  // The rule rows below repeat these widths: 4 for RULE, two spaces, 9 for DECISIONS, then 11 for
  // a mean and 13 for a median.
  out += "\nRULE  DECISIONS";
  for (int h : HORIZONS)
    out += "  " + padded("MEAN " + std::to_string(h) + " WK", 11, true) + "  " +
           padded("MEDIAN " + std::to_string(h) + " WK", 13, true);
  out += "\n";
  for (const RuleFigures& r : figures.rules) {
    out += padded(std::to_string(r.rule), 4, true) + "  " +
           padded(std::to_string(r.decisions), 9, true);
    for (std::size_t h = 0; h < HORIZONS.size(); ++h)
      out += "  " + padded(percentText(r.mean[h]), 11, true) + "  " +
             padded(percentText(r.median[h]), 13, true);
    out += "\n";
  }
  return out;
}

std::string csvText(const std::vector<StockReplay>& replays, const BacktestFigures& figures) {
  std::string out = csvLine({std::begin(STOCK_HEADER), std::end(STOCK_HEADER)});
  for (std::size_t i = 0; i < replays.size(); ++i)
    out += csvLine(stockFields(replays[i].name, figures.stocks[i]));
  out += csvLine(stockFields("ALL", figures.all));
  // An empty line parts the two tables. Both have eight columns, so a reader must split here and
  // cannot tell them apart by width.
  out += "\r\n";
  out += csvLine({std::begin(RULE_HEADER), std::end(RULE_HEADER)});
  for (const RuleFigures& r : figures.rules) out += csvLine(ruleFields(r));
  return out;
}

// The JSON number of a figure's text, so that JSON and CSV agree.
nlohmann::json jsonNumber(std::optional<double> value) {
  // JSON has no infinity or NaN, so these become null like a missing figure. Testing first also
  // means that stod below is given only the text of a finite number.
  if (!value || !std::isfinite(*value)) return nullptr;
  return std::stod(fractionText(value));
}

// Performance holds a count of weeks but no start, so the caller passes the first Monday and the
// last week is worked out from both.
nlohmann::json jsonPerformance(const std::string& name, chr::sys_days first, const Performance& p) {
  // nlohmann::json makes an object of a list whose entries are all pairs led by a string; an entry
  // of another shape would turn the whole into an array.
  return {{"name", name},
          {"first_week_ending", weekEnding(first)},
          {"last_week_ending", weekEnding(first + WEEK * (p.weeks - 1))},
          {"weeks", p.weeks},
          {"trades", p.trades},
          {"win_rate", jsonNumber(winRate(p))},
          {"return", jsonNumber(p.advice)},
          {"buy_hold_return", jsonNumber(p.buyAndHold)},
          {"max_drawdown", jsonNumber(p.maxDrawdown)},
          {"exposure", jsonNumber(p.exposure)}};
}

std::string jsonText(const std::vector<StockReplay>& replays, const BacktestFigures& figures,
                     double cost) {
  nlohmann::json stocks = nlohmann::json::array();
  // Each stock is dated from its own first Monday, since replays may start in different weeks; the
  // ALL entry further down uses the first Monday of the figures.
  for (std::size_t i = 0; i < replays.size(); ++i)
    stocks.push_back(jsonPerformance(replays[i].name, replays[i].firstMonday, figures.stocks[i]));
  nlohmann::json rules = nlohmann::json::array();
  for (const RuleFigures& r : figures.rules) {
    nlohmann::json rule = {{"rule", r.rule}, {"decisions", r.decisions}};
    for (std::size_t h = 0; h < HORIZONS.size(); ++h) {
      // Makes keys such as mean_13wk, the same form as the CSV's column names.
      const std::string weeks = std::to_string(HORIZONS[h]) + "wk";
      rule["mean_" + weeks] = jsonNumber(r.mean[h]);
      rule["median_" + weeks] = jsonNumber(r.median[h]);
    }
    rules.push_back(rule);
  }
  nlohmann::json all = {{"cost", jsonNumber(cost)},
                        {"stocks", stocks},
                        {"all", jsonPerformance("ALL", figures.firstMonday, figures.all)},
                        {"rules", rules}};
  // The library's default object keeps its keys sorted, so the output starts with "all" and not
  // with "cost", whatever the order above.
  return all.dump(2) + "\n";
}

// Needs at least one carried week, because it reads the first; runBacktest checks that before
// calling. Only the first week is named and the rest are counted: three carried weeks give "and 2
// more weeks".
std::string noteOfCarried(const std::string& file, const StockCloses& stock) {
  std::string note =
      file + ": " + stock.name + ": no close in the week of " + isoText(stock.carried.front());
  if (stock.carried.size() > 1)
    note += " and " + std::to_string(stock.carried.size() - 1) +
            (stock.carried.size() == 2 ? " more week" : " more weeks");
  return note + "; the close of the week before is carried";
}

// An option that is a day, checked when the command line is read.
CLI::Validator dayValidator() {
  // CLI11 takes an empty result as acceptance and any other text as the error to show. The empty
  // last argument is the validator's description.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return isoDate(text) ? std::string() : quotedField(text) + " is not a day YYYY-MM-DD";
      },
      "");
}

// Empty text means the option was not given, which leaves that end of the span open. The result of
// isoDate is used unchecked because dayValidator has already refused anything that is not a day.
std::optional<chr::sys_days> dayOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return mondayOf(*isoDate(text));
}

void backtestCommand(const BacktestOptions& o) {
  ReplaySpan span{dayOf(o.from), dayOf(o.to)};
  // Both ends are Mondays by now, so a --to earlier than --from but in the same week passes and
  // replays that one week.
  if (span.from && span.to && *span.to < *span.from)
    throw CliError(EXIT_BAD_INPUT, "--to " + o.to + " lies before --from " + o.from);
  const std::string marketText = readWholeFile(o.market);
  const std::string pricesText = readWholeFile(o.prices);
  Backtest backtest = runBacktest(marketText, o.market, pricesText, o.prices, span, o.reading);
  // The notes go out before the refusal below, so that when every stock was left out the user
  // still sees the reason for each.
  for (const std::string& note : backtest.notes) warn(note);
  if (backtest.replays.empty()) refuseFile(o.prices, "no stock has a week to replay");
  // The option is in percent and the figures take a fraction: 0.5 becomes 0.005.
  const double cost = o.costPercent / 100;
  const BacktestFigures figures = backtestFigures(backtest.replays, cost);
  const BacktestFormat format = o.csv    ? BacktestFormat::CSV
                                : o.json ? BacktestFormat::JSON
                                         : BacktestFormat::TABLE;
  const std::string text = backtestText(backtest.replays, figures, cost, format);
  const std::string page =
      o.page.empty() ? std::string() : backtestPage(backtest.replays, figures, cost);
  const std::string decisions =
      o.decisions.empty() ? std::string() : decisionsCsv(backtest.replays);
  if (!o.decisions.empty()) writeOutputFile(o.decisions, decisions);
  if (!o.page.empty()) writeOutputFile(o.page, page);
  writeStandardOutput(text);
}

}  // namespace

// Hands its notes back instead of printing them, in the order they arose. Bad market data ends the
// run, while a stock with nothing to replay is only left out with a note.
Backtest runBacktest(std::string_view marketText, const std::string& marketFile,
                     std::string_view pricesText, const std::string& pricesFile,
                     const ReplaySpan& span, CsvReading reading) {
  const MarketWeeks market = readMarketWeeks(marketText, marketFile, reading);
  if (market.weeks.size() < static_cast<std::size_t>(NEEDED_WEEKS))
    refuseFile(marketFile, std::to_string(market.weeks.size()) + " weeks, 41 are needed");
  int skipped = 0;
  const std::vector<StockCloses> stocks =
      readStockCloses(pricesText, pricesFile, reading, &skipped);
  Backtest backtest;
  if (market.skipped > 0)
    backtest.notes.push_back(skippedRowsNote(marketFile, market.skipped, "dow or sp500"));
  if (skipped > 0) backtest.notes.push_back(skippedRowsNote(pricesFile, skipped, "close"));
  MarketConditions conditions;
  // The conditions are formed once and shared by all stocks. An arithmetic error raised here
  // carries only a number, so it is turned into a message that names the file.
  try {
    conditions = marketConditions(market);
  } catch (const RuntimeError& error) {
    throw CliError(EXIT_BAD_INPUT, marketFile + ": " +
                                       std::string(standardErrorText(error.number())) +
                                       " in the market's figures");
  }
  // The Monday after the last week, so the market covers the days from firstMonday up to but not
  // including this one; stockEnd is formed the same way.
  const chr::sys_days marketEnd = market.firstMonday + WEEK * static_cast<int>(market.weeks.size());
  for (const StockCloses& stock : stocks) {
    // Noted before the replay is tried, so the note appears even for a stock that is then left
    // out.
    if (!stock.carried.empty()) backtest.notes.push_back(noteOfCarried(pricesFile, stock));
    std::optional<StockReplay> replay;
    // An arithmetic error in one stock ends the whole run with that stock's name, unlike an empty
    // result, which only skips it.
    try {
      replay = replayStock(stock, conditions, span);
    } catch (const RuntimeError& error) {
      throw CliError(EXIT_BAD_INPUT, pricesFile + ": " + stock.name + ": " +
                                         std::string(standardErrorText(error.number())) +
                                         " in the week's figures");
    }
    if (replay) {
      backtest.replays.push_back(std::move(*replay));
      continue;
    }
    const chr::sys_days stockEnd = stock.firstMonday + WEEK * static_cast<int>(stock.closes.size());
    // The common stretch runs from the later start to the earlier end. With the market at weeks 0
    // to 99 and a stock of 60 closes from week 70, that is 100 - 70 = 30 weeks. A stock starting
    // at week 120 would give -20, which is raised to 0.
    const auto overlap = std::max<long>(
        0,
        (std::min(marketEnd, stockEnd) - std::max(market.firstMonday, stock.firstMonday)) / WEEK);
    // Only the wording of the note depends on this. With 41 or more common weeks the history
    // suffices, so the span asked for is given as the reason.
    if (overlap < NEEDED_WEEKS)
      backtest.notes.push_back(pricesFile + ": " + stock.name + ": " + std::to_string(overlap) +
                               (overlap == 1 ? " week" : " weeks") +
                               " in common with the market, 41 are needed; left out");
    else
      backtest.notes.push_back(pricesFile + ": " + stock.name +
                               ": no week to replay between --from and --to; left out");
  }
  return backtest;
}

std::string backtestText(const std::vector<StockReplay>& replays, const BacktestFigures& figures,
                         double cost, BacktestFormat format) {
  // There is no default, so a compiler can warn when a new format is not handled; TABLE leaves the
  // switch for the return below, which gives every path a value.
  switch (format) {
    case BacktestFormat::CSV:
      return csvText(replays, figures);
    case BacktestFormat::JSON:
      return jsonText(replays, figures, cost);
    case BacktestFormat::TABLE:
      break;
  }
  return tableText(replays, figures, cost);
}

std::string decisionsCsv(const std::vector<StockReplay>& replays) {
  std::string out = csvLine({"week_ending", "name", "close", "rule", "action", "owned"});
  // With no replays there is no first one to take a start from, so the result is the header alone.
  if (replays.empty()) return out;
  chr::sys_days begin = replays.front().firstMonday;
  chr::sys_days end = begin;
  std::vector<std::string> names;
  for (const StockReplay& r : replays) {
    begin = std::min(begin, r.firstMonday);
    // One week past the stock's last close. After the loop, begin and end enclose the weeks of
    // every stock, with end itself excluded.
    end = std::max(end, r.firstMonday + WEEK * static_cast<int>(r.closes.size()));
    // Quoted once per stock here rather than again for each of its weeks below.
    names.push_back(csvField(r.name));
  }
  // Rows are ordered by week and, within a week, by the order of replays. A stock has no row in
  // weeks outside its own replay.
  for (chr::sys_days monday = begin; monday < end; monday += WEEK) {
    const std::string week = weekEnding(monday);
    for (std::size_t s = 0; s < replays.size(); ++s) {
      const StockReplay& r = replays[s];
      if (monday < r.firstMonday) continue;
      // The stock's own week index: one that starts two weeks after begin has k = 0 on the third
      // pass. The test above keeps the difference from being negative before it becomes unsigned.
      const auto k = static_cast<std::size_t>((monday - r.firstMonday) / WEEK);
      if (k >= r.closes.size()) continue;
      // closes, rules and owned are parallel, one entry for each week of the replay, so the bound
      // checked on closes serves all three.
      const bool owned = r.owned[k] != 0;
      out += week;
      out += ',';
      out += names[s];
      out += ',';
      out += singleText(r.closes[k]);
      out += ',';
      out += std::to_string(r.rules[k]);
      out += ',';
      out += actionName(actionOf(r.rules[k], owned));
      out += owned ? ",yes\r\n" : ",no\r\n";
    }
  }
  return out;
}

void setupBacktest(CLI::App& app, CommandContext&) {
  // CLI11 keeps references to these fields and fills them when it parses, after this function has
  // returned. The callback's copy of the pointer keeps them alive until then.
  auto o = std::make_shared<BacktestOptions>();
  CLI::App* command = app.add_subcommand(
      "backtest", "What following the weekly advice would have done over years of prices");
  command
      ->add_option("--market", o->market,
                   "CSV of the market's weeks: date,advancing,declining,dow,sp500")
      ->required()
      ->check(readableFile())
      ->type_name("FILE");
  command->add_option("--from", o->from, "Replay from the week of DATE (YYYY-MM-DD)")
      ->check(dayValidator())
      ->type_name("DATE");
  command->add_option("--to", o->to, "Replay up to the week of DATE (YYYY-MM-DD)")
      ->check(dayValidator())
      ->type_name("DATE");
  command->add_option("--cost", o->costPercent, "Cost of every buy and every sell, in percent")
      ->check(CLI::Range(0.0, 100.0))
      ->type_name("PCT");
  CLI::Option* csv = command->add_flag("--csv", o->csv, "The figures as CSV");
  // Giving both flags is refused while parsing, so the order of the tests in backtestCommand does
  // not matter; with neither, the table is printed.
  command->add_flag("--json", o->json, "The figures as JSON")->excludes(csv);
  command
      ->add_option("--decisions", o->decisions,
                   "Write every week's verdict to FILE as CSV "
                   "(week_ending,name,close,rule,action,owned)")
      ->type_name("FILE");
  addOutputOption(*command, o->page, "Write a page with charts to FILE (HTML)");
  addInputFile(*command, "PRICES", o->prices, "CSV of dated closes: date,name,close");
  addCsvReadingOptions(*command, o->reading, true);
  // Runs only once parsing has chosen this subcommand and its options have passed their checks,
  // which dayOf relies on.
  command->callback([o] { backtestCommand(*o); });
}

}  // namespace blv
