// The signals table.
//
// Every figure and text comes from week_verdicts, that is from the weekly
// run's own modules; this file only lays them out. Names are shown as
// their code page 437 glyphs without trailing blanks, prices as the
// shortest text of the stored single.
#include "cli/signals.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/command.h"
#include "cli/csv_reader.h"
#include "cli/data_access.h"
#include "cli/folder_calendar.h"
#include "cli/output.h"
#include "core/code_page.h"
#include "core/number_text.h"
#include "core/runtime_error.h"

namespace blv {

namespace {

struct SignalsOptions {
  bool csv = false;
  bool json = false;
};

struct Fields {
  std::string record;
  std::string name;
  std::string price;
  std::string trend5;
  std::string trend15;
  std::string trend40;
  std::string owned;
  std::string rule;
  std::string action;
  std::string text;
};

Fields fieldsOf(const StockVerdict& s) {
  const MovingAverages& a = s.averages;
  return {std::to_string(s.recordNumber),
          cp437ToUtf8(withoutTrailingBlanks(s.record.name)),
          singleText(s.price),
          std::string(trendText(a.curr5, a.prev5)),
          std::string(trendText(a.curr15, a.prev15)),
          std::string(trendText(a.curr40, a.prev40)),
          s.owned ? "yes" : "no",
          std::to_string(s.recommendation.rule),
          actionName(s.action),
          recommendationText(s.recommendation)};
}

// Pads a UTF-8 text to `width` characters (one character per glyph).
std::string padded(const std::string& text, std::size_t width, bool right = false) {
  const std::size_t characters = utf8Length(text);
  std::string fill(characters < width ? width - characters : 0, ' ');
  return right ? fill + text : text + fill;
}

std::string tableText(const WeekVerdicts& week) {
  std::string out =
      "Market condition: " + std::string(marketConditionText(week.market.marketCondition)) +
      "   Broad trend: " + week.market.broadTrend + "\n";
  out += padded("REC", 5, true) + "  " + padded("NAME", 20) + " " + padded("PRICE", 10, true) +
         "  " + padded("5 WK", 7) + " " + padded("15 WK", 7) + " " + padded("40 WK", 7) + " " +
         padded("OWNED", 5) + " " + padded("RULE", 4, true) + "  RECOMMENDATION\n";
  for (const StockVerdict& stock : byAction(week.stocks)) {
    Fields f = fieldsOf(stock);
    out += padded(f.record, 5, true) + "  " + padded(f.name, 20) + " " + padded(f.price, 10, true) +
           "  " + padded(f.trend5, 7) + " " + padded(f.trend15, 7) + " " + padded(f.trend40, 7) +
           " " + padded(f.owned, 5) + " " + padded(f.rule, 4, true) + "  " + f.text + "\n";
  }
  return out;
}

std::string csvText(const WeekVerdicts& week) {
  std::string out =
      csvLine({"record", "name", "price", "trend_5wk", "trend_15wk", "trend_40wk", "owned", "rule",
               "action", "recommendation", "market_condition", "broad_trend"});
  for (const StockVerdict& stock : byAction(week.stocks)) {
    Fields f = fieldsOf(stock);
    out += csvLine({f.record, f.name, f.price, f.trend5, f.trend15, f.trend40, f.owned, f.rule,
                    f.action, f.text, std::string(marketConditionText(week.market.marketCondition)),
                    week.market.broadTrend});
  }
  return out;
}

std::string jsonText(const WeekVerdicts& week) {
  nlohmann::json stocks = nlohmann::json::array();
  for (const StockVerdict& stock : byAction(week.stocks)) {
    Fields f = fieldsOf(stock);
    nlohmann::json price;  // null for a price that is not a number
    if (std::isfinite(stock.price)) price = std::stod(f.price);
    stocks.push_back({{"record", stock.recordNumber},
                      {"name", f.name},
                      {"price", price},
                      {"trend_5wk", f.trend5},
                      {"trend_15wk", f.trend15},
                      {"trend_40wk", f.trend40},
                      {"owned", stock.owned},
                      {"rule", stock.recommendation.rule},
                      {"action", f.action},
                      {"recommendation", f.text}});
  }
  nlohmann::json all = {{"market_condition", marketConditionText(week.market.marketCondition)},
                        {"broad_trend", week.market.broadTrend},
                        {"stocks", stocks}};
  return all.dump(2) + "\n";
}

}  // namespace

std::string recommendationText(const Recommendation& r) {
  std::string text;
  for (const std::string& line : r.texts()) {
    std::string trimmed = withoutTrailingBlanks(line);
    if (!text.empty()) text += ' ';
    text += trimmed;
  }
  return text;
}

std::string signalsText(const WeekVerdicts& week, SignalsFormat format) {
  switch (format) {
    case SignalsFormat::CSV:
      return csvText(week);
    case SignalsFormat::JSON:
      return jsonText(week);
    case SignalsFormat::TABLE:
      break;
  }
  return tableText(week);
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

std::string folderWeekHeading(const std::filesystem::path& folder) {
  MarketSession session(folder);
  session.readAll();
  const FolderCalendar calendar = folderCalendar(session);
  session.close();
  warnWhenChangedOutside(calendar);
  if (std::string twice = runTwiceWarning(calendar); !twice.empty())
    std::cerr << "belvaro: warning: " << twice << "\n";
  const std::string heading = weekHeading(calendar);
  return heading.empty() ? heading : heading + "\n";
}

void setupSignals(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<SignalsOptions>();
  CLI::App* command = app.add_subcommand("signals", "This week's verdict for every stock");
  CLI::Option* csv = command->add_flag("--csv", options->csv, "As CSV");
  command->add_flag("--json", options->json, "As JSON")->excludes(csv);
  command->callback([options, &context] {
    SignalsFormat format = options->csv    ? SignalsFormat::CSV
                           : options->json ? SignalsFormat::JSON
                                           : SignalsFormat::TABLE;
    const std::string heading = folderWeekHeading(context.folder());
    writeStandardOutput((format == SignalsFormat::TABLE ? heading : std::string()) +
                        signalsText(folderVerdicts(context.folder()), format));
  });
}

}  // namespace blv
