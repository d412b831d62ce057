// The HTML report of a week: built as one string from the week's verdicts.
//
// The page reads without any script and loads nothing: the style sheet and
// every chart are inline. Numbers are the number texts the weekly run prints
// (without the blank that stands for a plus sign), so the page and the run's
// screens show the same figures; the charts are the terminal chart's
// geometry in design units, drawn as SVG. Every text that comes from
// MARKET.DAT goes through htmlText, the only place PC text becomes HTML.
#include "cli/report.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#include "cli/cli_error.h"
#include "cli/command.h"
#include "cli/data_access.h"
#include "cli/html_page.h"
#include "cli/output.h"
#include "cli/signals.h"
#include "core/code_page.h"
#include "core/number_text.h"
#include "core/runtime_error.h"
#include "rules/chart_geometry.h"

namespace blv {

namespace {

// Where the chart area lies in the SVG, and the SVG's size.
constexpr int AREA_X = 88;
constexpr int AREA_Y = 26;
constexpr int SVG_WIDTH = AREA_X + CHART_WIDTH + 16;
constexpr int SVG_HEIGHT = AREA_Y + CHART_HEIGHT + 22;

// The report's style sheet: its own rules around the shared ones.
constexpr std::string_view STYLE_BEFORE = R"(
:root { --price: #1f5fbf; --average: #d9480f; --purchase: #2b8a3e; }
)";
constexpr std::string_view STYLE_AFTER = R"(.signals { width: 100%; font-size: 0.9rem; }
.signals thead th { border-bottom: 1px solid #888; }
.signals tbody tr:nth-child(even) { background: #f3f3f3; }
.wide { overflow-x: auto; }
@media (max-width: 40rem) { .signals .t { display: none; } }
.indexes, .figures { display: flex; flex-wrap: wrap; gap: 0.5rem 2rem; }
.index, .stock { border-top: 1px solid #ddd; padding-top: 0.5rem; margin-top: 1rem; }
.business { margin: 0; color: #444; }
.recommendation { font-weight: 600; }
figure { margin: 0.5rem 0; }
svg { max-width: 100%; height: auto; font-family: ui-monospace, monospace; font-size: 10px; }
svg .area { fill: none; stroke: #333; }
svg .tick { stroke: #333; }
svg .grid { stroke: #999; stroke-dasharray: 4 4; }
svg .price { stroke: var(--price); stroke-width: 2.5; fill: none; }
svg .average { stroke: var(--average); stroke-width: 1.5; fill: none; }
svg .average-point { fill: var(--average); }
svg .purchase { stroke: var(--purchase); stroke-width: 1.2; stroke-dasharray: 6 3; }
svg .purchase-mark { fill: var(--purchase); }
svg .legend, svg .note { font-family: system-ui, sans-serif; }
@media print {
  body { max-width: none; margin: 0; }
  a { color: inherit; text-decoration: none; }
  .index, .stock, tr { break-inside: avoid; page-break-inside: avoid; }
  h2 { break-after: avoid; page-break-after: avoid; }
  .wide { overflow: visible; }
}
)";

// The number text as the run prints it, without the leading blank of a
// number that is not negative.
std::string number(float value) {
  std::string text = numberText(value);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string percentText(const std::string& text) {
  return escaped(trimmed(firstThree(text))) + "%";
}

std::string peText(const RangeAndEarnings& range, float earnings) {
  if (earnings == 0) return "No Earnings";
  return escaped(trimmed(firstThree(range.peText)));
}

std::string stockId(const StockVerdict& stock) {
  return "stock-" + std::to_string(stock.recordNumber);
}

void row(std::string& out, std::string_view heading, const std::string& valueHtml,
         bool numeric = true) {
  out += "<tr><th scope=\"row\">";
  out += heading;
  out += numeric ? "</th><td class=\"n\">" : "</th><td>";
  out += valueHtml;
  out += "</td></tr>\n";
}

void averagesTable(std::string& out, const MovingAverages& a) {
  out +=
      "<table class=\"averages\">\n<tr><td></td><th scope=\"col\">5 Wk</th>"
      "<th scope=\"col\">15 Wk</th><th scope=\"col\">40 Wk</th></tr>\n";
  auto line = [&](const char* label, float v5, float v15, float v40) {
    out += "<tr><th scope=\"row\">";
    out += label;
    out += "</th>";
    for (float v : {v5, v15, v40}) {
      out += "<td class=\"n\">";
      out += escaped(number(v));
      out += "</td>";
    }
    out += "</tr>\n";
  };
  line("Prev", a.prev5, a.prev15, a.prev40);
  line("Curr", a.curr5, a.curr15, a.curr40);
  out += "</table>\n";
}

void rangeRows(std::string& out, const RangeAndEarnings& range) {
  row(out, "40 Wk range", escaped(number(range.low40)) + " to " + escaped(number(range.high40)));
  row(out, "Price to 40 Wk low", percentText(range.lowText));
  row(out, "Price to 40 Wk high", percentText(range.highText));
}

void appendX(std::string& out, int designX) {
  out += std::to_string(AREA_X + designX);
}
void appendY(std::string& out, int designY) {
  out += std::to_string(AREA_Y + designY);
}

// One line of the chart, in design units, with its class.
void svgLine(std::string& out, std::string_view cls, const ChartLine& line) {
  out += "<line class=\"";
  out += cls;
  out += "\" x1=\"";
  appendX(out, line.design1.x);
  out += "\" y1=\"";
  appendY(out, line.design1.y);
  out += "\" x2=\"";
  appendX(out, line.design2.x);
  out += "\" y2=\"";
  appendY(out, line.design2.y);
  out += "\"/>\n";
}

void chartFrame(std::string& out, const ChartGeometry& g) {
  out += "<rect class=\"area\" x=\"" + std::to_string(AREA_X) + "\" y=\"" + std::to_string(AREA_Y) +
         "\" width=\"" + std::to_string(CHART_WIDTH) + "\" height=\"" +
         std::to_string(CHART_HEIGHT) + "\"/>\n";
  for (const ChartLine& line : g.ticks) svgLine(out, "tick", line);
  for (const ChartLine& line : g.gridLines) svgLine(out, "grid", line);
  for (const WeekLabel& label : g.weekLabels) {
    out += "<text class=\"week\" text-anchor=\"middle\" x=\"";
    appendX(out, label.designX);
    out += "\" y=\"";
    appendY(out, CHART_HEIGHT + 14);
    out += "\">";
    out += label.text;
    out += "</text>\n";
  }
}

void chartLegend(std::string& out, bool owned) {
  out +=
      "<g class=\"legend\">\n"
      "<path class=\"price\" d=\"M92 7v8\"/><text x=\"98\" y=\"15\">Weekly price</text>\n"
      "<line class=\"average\" x1=\"176\" y1=\"11\" x2=\"196\" y2=\"11\"/>"
      "<text x=\"200\" y=\"15\">5-week average</text>\n";
  if (owned)
    out +=
        "<line class=\"purchase\" x1=\"290\" y1=\"11\" x2=\"310\" y2=\"11\"/>"
        "<text x=\"314\" y=\"15\">Purchase price</text>\n";
  out += "</g>\n";
}

// A purchase price on the scale: a dashed line across the chart, or, when
// it lies beyond the scale, a marker at the edge it lies beyond.
void purchaseMarker(std::string& out, const ChartGeometry& g, float purchasePrice) {
  const double y = designY(g.scale, purchasePrice);
  if (!std::isfinite(y)) return;
  const bool inside = y >= 0 && y <= CHART_HEIGHT;
  const double shown = y < 0 ? 0 : y > CHART_HEIGHT ? CHART_HEIGHT : y;
  const std::string svgY = coordinate(AREA_Y + shown);
  if (inside)
    out += "<line class=\"purchase\" x1=\"" + std::to_string(AREA_X) + "\" y1=\"" + svgY +
           "\" x2=\"" + std::to_string(AREA_X + CHART_WIDTH) + "\" y2=\"" + svgY + "\"/>\n";
  out += "<path class=\"purchase-mark\" d=\"M" + std::to_string(AREA_X + CHART_WIDTH) + " " + svgY +
         "l9 -5v10z\"><title>Purchase price " + escaped(number(purchasePrice)) +
         (inside  ? ""
          : y < 0 ? ", above the chart's scale"
                  : ", below the chart's scale") +
         "</title></path>\n";
}

void chartSvg(std::string& out, const StockVerdict& stock) {
  const ChartGeometry g = chartGeometry(stock.record.prices, 1.0f, 1.0f);
  const bool drawn = g.scaled && !g.overflow;
  out += "<figure>\n<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " +
         std::to_string(SVG_WIDTH) + " " + std::to_string(SVG_HEIGHT) + "\" width=\"" +
         std::to_string(SVG_WIDTH * 3 / 2) + "\" height=\"" + std::to_string(SVG_HEIGHT * 3 / 2) +
         "\" role=\"img\">\n<title>40 weeks of " + htmlText(stock.record.name) + "</title>\n";
  chartLegend(out, drawn && stock.owned);
  chartFrame(out, g);
  if (!drawn) {
    out += "<text class=\"note\" text-anchor=\"middle\" x=\"" +
           std::to_string(AREA_X + CHART_WIDTH / 2) + "\" y=\"" +
           std::to_string(AREA_Y + CHART_HEIGHT / 2) +
           "\">No chart: a price lies beyond the chart's scale</text>\n</svg>\n</figure>\n";
    return;
  }
  for (const ScaleLabel& label : g.labels) {
    out +=
        "<text class=\"scale\" text-anchor=\"end\" x=\"" + std::to_string(AREA_X - 5) + "\" y=\"";
    appendY(out, label.designY + 3);
    out += "\">" + escaped(trimmed(label.text)) + "</text>\n";
  }
  out += "<path class=\"price\" d=\"";
  for (const PriceMark& mark : g.marks) {
    out += 'M';
    appendX(out, mark.design.x);
    out += ' ';
    appendY(out, mark.design.y - 2);
    out += "v4";
  }
  out += "\"/>\n";
  // The curve in runs: a point that is not joined to the one before starts
  // a new run, as in the terminal chart.
  std::size_t i = 0;
  while (i < g.curve.size()) {
    std::size_t end = i + 1;
    while (end < g.curve.size() && g.curve[end].joined) ++end;
    if (end - i == 1) {
      out += "<circle class=\"average-point\" r=\"1.5\" cx=\"";
      appendX(out, g.curve[i].design.x);
      out += "\" cy=\"";
      appendY(out, g.curve[i].design.y);
      out += "\"/>\n";
    } else {
      out += "<polyline class=\"average\" points=\"";
      for (std::size_t k = i; k < end; ++k) {
        if (k > i) out += ' ';
        appendX(out, g.curve[k].design.x);
        out += ',';
        appendY(out, g.curve[k].design.y);
      }
      out += "\"/>\n";
    }
    i = end;
  }
  if (stock.owned) purchaseMarker(out, g, stock.record.purchasePrice);
  out +=
      "</svg>\n<figcaption>Weekly prices from 40 weeks ago (-40) to this week (Cur) with "
      "the 5-week average";
  if (stock.owned) out += " and the purchase price";
  out += ".</figcaption>\n</figure>\n";
}

void marketSection(std::string& out, const MarketState& market) {
  out += "<section id=\"market\">\n<h2>Market</h2>\n<table class=\"facts\">\n";
  row(out, "Market condition", escaped(marketConditionText(market.marketCondition)), false);
  row(out, "Broad market trend", escaped(market.broadTrend), false);
  row(out, "Advance/Decline Prev 15 Wk Avg", escaped(number(market.advanceDecline.prevAverage)));
  row(out, "Advance/Decline Curr 15 Wk Avg", escaped(number(market.advanceDecline.currAverage)));
  out += "</table>\n<div class=\"indexes\">\n";
  for (const IndexVerdict& index : market.indexes) {
    out += "<article class=\"index\" id=\"index-" + std::to_string(index.recordNumber) +
           "\">\n<h3 class=\"pc\">" + htmlText(index.record.name) + "</h3>\n<p class=\"verdict\">";
    for (std::size_t i = 0; i < index.verdict.lines.size(); ++i) {
      if (i > 0) out += "<br>";
      appendEscaped(out, index.verdict.lines[i]);
    }
    out += "</p>\n<table class=\"facts\">\n";
    row(out, "This week", escaped(number(index.record.prices[1])));
    rangeRows(out, index.range);
    out += "</table>\n";
    averagesTable(out, index.averages);
    out += "</article>\n";
  }
  out += "</div>\n</section>\n";
}

void signalsSection(std::string& out, const std::vector<StockVerdict>& stocks) {
  if (stocks.empty()) {
    out +=
        "<section id=\"signals\">\n<h2>Signals</h2>\n<p>MARKET.DAT holds no "
        "stocks.</p>\n</section>\n";
    return;
  }
  out +=
      "<section id=\"signals\">\n<h2>Signals</h2>\n<div class=\"wide\">\n"
      "<table class=\"signals\">\n<thead><tr><th scope=\"col\">Record</th>"
      "<th scope=\"col\">Name</th><th scope=\"col\">Price</th>"
      "<th scope=\"col\" class=\"t\">5 Wk</th><th scope=\"col\" class=\"t\">15 Wk</th>"
      "<th scope=\"col\" class=\"t\">40 Wk</th><th scope=\"col\" class=\"t\">Owned</th>"
      "<th scope=\"col\">Rule</th><th scope=\"col\">Action</th>"
      "<th scope=\"col\">Recommendation</th></tr></thead>\n<tbody>\n";
  for (const StockVerdict& stock : byAction(stocks)) {
    const MovingAverages& a = stock.averages;
    out += "<tr><td class=\"n\">" + std::to_string(stock.recordNumber) +
           "</td><td><a class=\"pc\" href=\"#" + stockId(stock) + "\">" +
           htmlText(withoutTrailingBlanks(stock.record.name)) + "</a></td><td class=\"n\">" +
           escaped(number(stock.price)) + "</td><td class=\"t\">";
    out += trendText(a.curr5, a.prev5);
    out += "</td><td class=\"t\">";
    out += trendText(a.curr15, a.prev15);
    out += "</td><td class=\"t\">";
    out += trendText(a.curr40, a.prev40);
    out += "</td><td class=\"t\">";
    out += stock.owned ? "yes" : "no";
    out += "</td><td class=\"n\">" + std::to_string(stock.recommendation.rule) + "</td><td>";
    out += actionName(stock.action);
    out += "</td><td>" + escaped(recommendationText(stock.recommendation)) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n</div>\n</section>\n";
}

void stockSection(std::string& out, const StockVerdict& stock) {
  out += "<article class=\"stock\" id=\"" + stockId(stock) + "\">\n<h3><span class=\"pc\">" +
         htmlText(stock.record.name) + "</span> <small>record " +
         std::to_string(stock.recordNumber) + "</small></h3>\n<p class=\"business pc\">" +
         htmlText(stock.record.lineOfBusiness) +
         "</p>\n<div class=\"figures\">\n<table class=\"facts\">\n";
  row(out, "Purchase Price",
      escaped(number(stock.record.purchasePrice)) + (stock.owned ? "" : " (not owned)"));
  row(out, "This week", escaped(number(stock.price)));
  rangeRows(out, stock.range);
  row(out, "P/E", peText(stock.range, stock.record.earnings));
  out += "</table>\n";
  averagesTable(out, stock.averages);
  std::string trend;
  for (std::string_view item : stock.recommendation.trendItems) trend += item;
  out += "</div>\n<p class=\"trend pc\">" + escaped(trimmed(trend)) +
         "</p>\n<p class=\"recommendation\">Rule " + std::to_string(stock.recommendation.rule) +
         ": " + escaped(recommendationText(stock.recommendation)) + "</p>\n";
  chartSvg(out, stock);
  out += "</article>\n";
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace

std::string htmlText(std::string_view pcText) {
  std::string out;
  // Code 0 shows as a blank, so trailing zero bytes are trailing blanks too.
  const auto end = pcText.find_last_not_of(std::string_view(" \0", 2));
  if (end == std::string_view::npos) return out;
  for (char c : pcText.substr(0, end + 1)) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code < 0x80 && code >= 0x20 && code != 0x7F) {
      appendEscaped(out, std::string_view(&c, 1));
    } else {
      out += cp437Utf8(code);
    }
  }
  return out;
}

std::string reportHtml(const WeekVerdicts& week, std::string_view madeOn) {
  std::string out;
  out.reserve(8192 + week.stocks.size() * 6144);
  const std::string date = escaped(madeOn);
  out += pageStart("BELVARO week of " + date, STYLE_BEFORE, STYLE_AFTER);
  out +=
      "<header>\n<h1>BELVARO: the week</h1>\n<p>Made on <time "
      "datetime=\"" +
      date + "\">" + date + "</time>; " + std::to_string(week.stocks.size()) +
      (week.stocks.size() == 1 ? " stock" : " stocks") + ".</p>\n</header>\n<main>\n";
  marketSection(out, week.market);
  signalsSection(out, week.stocks);
  out += "<section id=\"stocks\">\n<h2>Stocks</h2>\n";
  for (const StockVerdict& stock : week.stocks) stockSection(out, stock);
  out += "</section>\n</main>\n";
  out += PAGE_END;
  return out;
}

void writeReport(const std::filesystem::path& folder, const std::string& output) {
  const std::string html = reportHtml(folderVerdicts(folder), today());
  if (!output.empty()) {
    writeOutput(output, html);
    return;
  }
  // The name is the program's own pick: whatever is found there is replaced,
  // a symlink planted there never written through. It is written under
  // MARKET.DAT's lock, as every file of the data folder is, so that the
  // next program to lock the folder may take a temporary file of it as
  // left by a kill.
  MarketSession lock(folder);
  writeOutputFile(folder / REPORT_NAME, html, Through::REPLACE);
}

void setupReport(CLI::App& app, CommandContext& context) {
  auto output = std::make_shared<std::string>();
  CLI::App* command =
      app.add_subcommand("report", "This week on one HTML page, with a chart of every stock");
  addOutputOption(*command, *output,
                  "Write to FILE (- for standard output; default report.html in the data folder)");
  command->callback([output, &context] { writeReport(context.folder(), *output); });
}

}  // namespace blv
