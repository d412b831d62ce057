// The HTML report of a week, written out as it is formed.
//
// The page reads without any script and loads nothing: the style sheet and
// every chart are inline. Prices and averages are the number texts the
// weekly run prints (without the blank that stands for a plus sign); the
// percentages and the P/E are the run's figures shown as numbers, not as the
// run's texts cut to three characters. Every text that comes from MARKET.DAT
// goes through htmlText, the only place PC text becomes HTML.
//
// The page goes out in pieces (cli/output.h): nothing holds the whole
// page. MARKET.DAT's bytes are read in one pass and the file let go; the
// stocks are then judged from those bytes three times: to find each stock's
// action (and any failure, before a byte is written), for the signals table
// in the order of the actions, and for the stocks' sections. One byte a
// stock, its action, is kept between the three; a verdict lives only while
// its row or section is formed.
//
// The charts are the page's own, not the terminal chart's grid: the 40
// weeks evenly spaced (slot 40 on the left, this week on the right), every
// price and every 5-week average at its true value on a scale of round
// steps, the axis labelled with the weeks' dates from the folder's
// calendar ("-39" ... "Cur" in a folder without one).
#include "cli/report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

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
#include "rules/moving_averages.h"

namespace blv {

namespace {

void appendHtmlText(std::string& out, std::string_view pcText) {
  // Code 0 shows as a blank, so trailing zero bytes are trailing blanks too.
  const auto end = pcText.find_last_not_of(std::string_view(" \0", 2));
  if (end == std::string_view::npos) return;
  for (char c : pcText.substr(0, end + 1)) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code < 0x80 && code >= 0x20 && code != 0x7F) {
      appendEscaped(out, std::string_view(&c, 1));
    } else {
      out += cp437Utf8(code);
    }
  }
}

// What the page has formed and not yet written: written out at every piece.
class PageOut {
 public:
  // Without a stream the whole page stays in text().
  explicit PageOut(OutputStream* stream = nullptr) : stream_(stream) {}
  std::string& text() { return stream_ ? stream_->text() : whole_; }
  // Called between pieces of the page.
  void pieceDone() {
    if (stream_) stream_->pieceDone();
  }

 private:
  OutputStream* stream_;
  std::string whole_;
};

// What the page shows of one stock: its record and its verdict.
struct StockShown {
  std::int16_t recordNumber = 0;
  const StockRecord& record;
  float price = 0;
  const MovingAverages& averages;
  const Recommendation& recommendation;
  bool owned = false;
  Action action = Action::WATCH;
};

StockShown shown(const StockVerdict& v) {
  return {v.recordNumber, v.record, v.price, v.averages, v.recommendation, v.owned, v.action};
}

// The stocks of a page, each given to `each` in turn.
using EachStock = std::function<void(const StockShown&)>;
struct PageStocks {
  std::size_t count = 0;
  std::function<void(const EachStock&)> byAction;       // sell first, record order within
  std::function<void(const EachStock&)> inRecordOrder;  // record 4 first
};

// The chart's plot area in the SVG: the weeks WEEK_STEP apart, the oldest
// half a step from the left edge.
constexpr int PLOT_X = 52;
constexpr int PLOT_Y = 26;
constexpr int WEEK_STEP = 10;
constexpr int PLOT_WIDTH = WEEK_STEP * CHART_WEEKS;
constexpr int PLOT_HEIGHT = 168;
constexpr int SVG_WIDTH = PLOT_X + PLOT_WIDTH + 40;
constexpr int SVG_HEIGHT = PLOT_Y + PLOT_HEIGHT + 22;
// The weeks of the axis labels, 13 weeks apart from the oldest to this one.
constexpr std::array<int, 4> LABELLED_WEEKS = {40, 27, 14, 1};
// The averages drawn: those of weeks 1 to 36, the last with five weeks behind it.
constexpr int AVERAGE_WEEKS = CHART_WEEKS - 4;

int weekX(int week) {
  return PLOT_X + WEEK_STEP / 2 + WEEK_STEP * (CHART_WEEKS - week);
}

// The report's style sheet: its own rules around the shared ones.
constexpr std::string_view STYLE_BEFORE = R"(
:root { --price: #1f5fbf; --average: #d9480f; --purchase: #2b8a3e; }
)";
constexpr std::string_view STYLE_AFTER = R"(.signals { width: 100%; font-size: 0.9rem; }
.signals thead th { border-bottom: 1px solid #888; }
.signals tbody tr:nth-child(even) { background: #f3f3f3; }
.warning { border-left: 4px solid #c92a2a; padding: 0.25rem 0.5rem; background: #fff5f5; }
@media (max-width: 40rem) {
  .signals, .signals tbody { display: block; }
  .signals thead, .signals .t { display: none; }
  .signals tr { display: grid; grid-template-columns: auto 1fr auto; column-gap: 0.5rem;
    padding: 0.3rem 0; border-top: 1px solid #ddd; }
  .signals td { padding: 0; overflow-wrap: anywhere; }
  .signals td:nth-child(8)::before { content: "Rule "; }
  .signals td:nth-child(9) { font-weight: 600; }
  .signals td:nth-child(10) { grid-column: 1 / -1; }
}
.indexes, .figures { display: flex; flex-wrap: wrap; gap: 0.5rem 2rem; }
.index, .stock { border-top: 1px solid #ddd; padding-top: 0.5rem; margin-top: 1rem; }
.business { margin: 0; color: #444; }
.recommendation { font-weight: 600; }
figure { margin: 0.5rem 0; }
svg { max-width: 100%; height: auto; font-family: ui-monospace, monospace; font-size: 10px; }
svg .grid { stroke: #999; stroke-dasharray: 4 4; }
svg .price { stroke: var(--price); stroke-width: 2.5; fill: none; }
svg .average { stroke: var(--average); stroke-width: 1.5; fill: none; }
svg .purchase { stroke: var(--purchase); stroke-width: 1.2; stroke-dasharray: 6 3; }
svg .purchase-mark { fill: var(--purchase); }
svg .note { font-family: system-ui, sans-serif; text-anchor: middle; }
svg .scale { text-anchor: end; }
svg.shared { position: absolute; }
@media print {
  body { max-width: none; margin: 0; }
  a { color: inherit; text-decoration: none; }
  .index, .stock, tr { break-inside: avoid; page-break-inside: avoid; }
  h2 { break-after: avoid; page-break-after: avoid; }
}
)";

// The minus sign and the blank that keeps a number with its unit.
constexpr std::string_view MINUS = "\u2212";
constexpr std::string_view NO_BREAK = "\u00A0";

void appendInt(std::string& out, long long value) {
  char text[24];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The number text as the run prints it, without the leading blank of a
// number that is not negative.
void appendNumber(std::string& out, float value) {
  char text[LONGEST_NUMBER_TEXT];
  const std::size_t length = writeNumberText(value, text);
  const std::size_t from = length > 0 && text[0] == ' ' ? 1 : 0;
  out.append(text + from, length - from);
}

std::string number(float value) {
  std::string out;
  appendNumber(out, value);
  return out;
}

// A figure rounded to `decimals`, with a true minus sign.
void appendFigure(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) {
    appendNumber(out, static_cast<float>(value));
    return;
  }
  char text[400];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  std::string_view shown(text, error == std::errc() ? static_cast<std::size_t>(end - text) : 0);
  // A value that rounds to zero shows no sign.
  if (shown.front() == '-' && shown.find_first_not_of("-0.") == std::string_view::npos)
    shown.remove_prefix(1);
  if (shown.front() == '-') {
    out += MINUS;
    shown.remove_prefix(1);
  }
  out += shown;
}

void appendPercent(std::string& out, const std::optional<float>& percent) {
  if (!percent) {
    out += "--";
    return;
  }
  appendFigure(out, *percent, 1);
  out += NO_BREAK;
  out += '%';
}

void row(std::string& out, std::string_view heading, std::string_view valueHtml,
         bool numeric = true) {
  out += "<tr><th>";
  out += heading;
  out += numeric ? "</th><td class=\"n\">" : "</th><td>";
  out += valueHtml;
  out += "</td></tr>\n";
}

void averagesTable(std::string& out, const MovingAverages& a) {
  out +=
      "<table class=\"averages\">\n<tr><td></td><th>5 Wk</th><th>15 Wk</th><th>40 "
      "Wk</th></tr>\n";
  auto line = [&](const char* label, float v5, float v15, float v40) {
    out += "<tr><th>";
    out += label;
    out += "</th>";
    for (float v : {v5, v15, v40}) {
      out += "<td class=\"n\">";
      appendNumber(out, v);
      out += "</td>";
    }
    out += "</tr>\n";
  };
  line("Prev", a.prev5, a.prev15, a.prev40);
  line("Curr", a.curr5, a.curr15, a.curr40);
  out += "</table>\n";
}

// The range rows and, for a stock, the P/E: the run's figures (the same
// rule on the same record, so it cannot fail where the verdict did not).
void rangeRows(std::string& out, const StockRecord& record, float price, bool pe) {
  const RangeFigures figures = rangeFigures(record.prices, price, record.earnings);
  std::string value;
  appendNumber(value, figures.low40);
  value += " to ";
  appendNumber(value, figures.high40);
  row(out, "40 Wk range", value);
  value.clear();
  appendPercent(value, figures.lowPercent);
  row(out, "Price to 40 Wk low", value);
  value.clear();
  appendPercent(value, figures.highPercent);
  row(out, "Price to 40 Wk high", value);
  if (!pe) return;
  value.clear();
  if (figures.ratio)
    appendFigure(value, *figures.ratio, 0);
  else
    value = "No Earnings";
  row(out, "P/E", value);
}

// The chart's price scale: round steps from bottom to top.
struct PageScale {
  double bottom = 0;
  double top = 1;
  double step = 1;
  int decimals = 0;
  double y(double value) const { return PLOT_Y + (top - value) / (top - bottom) * PLOT_HEIGHT; }
};

// Four to eight steps of 1, 2, 2.5 or 5 times a power of ten covering low
// to high.
PageScale pageScale(double low, double high) {
  if (high - low < std::fabs(high) * 1e-6 || high == low) {
    const double margin = std::max(std::fabs(high) * 0.05, 1.0);
    low -= margin;
    high += margin;
  }
  const double rough = (high - low) / 4;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  const double ratio = rough / power;
  PageScale scale;
  double factor = 10;
  for (double f : {1.0, 2.0, 2.5, 5.0})
    if (ratio <= f) {
      factor = f;
      break;
    }
  scale.step = factor * power;
  scale.bottom = std::floor(low / scale.step) * scale.step;
  scale.top = std::ceil(high / scale.step) * scale.step;
  if (scale.top <= scale.bottom) scale.top = scale.bottom + scale.step;
  const int places = -static_cast<int>(std::floor(std::log10(scale.step) + 1e-9));
  scale.decimals = std::clamp(places + (factor == 2.5 ? 1 : 0), 0, 6);
  return scale;
}

// What every chart of the page shares, drawn once where the stocks'
// sections begin and used by each chart: the frame with its labelled axis,
// and the legend with and without the purchase price. What a chart uses is
// styled by its own attributes, which the style sheet's rules would not
// reach there.
struct ChartFrame {
  std::string defs;
  std::string captionEnd;
};

ChartFrame chartFrame(const FolderCalendar& calendar) {
  ChartFrame frame;
  std::string& out = frame.defs;
  out +=
      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"shared\" width=\"0\" height=\"0\" "
      "aria-hidden=\"true\">\n<defs>\n<g id=\"chart-frame\">\n<rect fill=\"none\" stroke=\"#333\" "
      "x=\"";
  appendInt(out, PLOT_X);
  out += "\" y=\"";
  appendInt(out, PLOT_Y);
  out += "\" width=\"";
  appendInt(out, PLOT_WIDTH);
  out += "\" height=\"";
  appendInt(out, PLOT_HEIGHT);
  out += "\"/>\n";
  bool assumed = false;
  for (int week : LABELLED_WEEKS) {
    std::string label;
    if (calendar.slots.size() >= static_cast<std::size_t>(week)) {
      const CalendarSlot& slot = calendar.slots[static_cast<std::size_t>(week - 1)];
      label = dateText(slot.weekEnding);
      if (slot.source == WeekSource::ASSUMED) {
        label += '*';
        assumed = true;
      }
    } else if (week == 1) {
      label = "Cur";
    } else {
      label = std::string(MINUS) + std::to_string(week - 1);
    }
    out += "<line stroke=\"#333\" x1=\"";
    appendInt(out, weekX(week));
    out += "\" y1=\"";
    appendInt(out, PLOT_Y + PLOT_HEIGHT);
    out += "\" x2=\"";
    appendInt(out, weekX(week));
    out += "\" y2=\"";
    appendInt(out, PLOT_Y + PLOT_HEIGHT + 4);
    out += "\"/><text class=\"week\" text-anchor=\"middle\" x=\"";
    appendInt(out, weekX(week));
    out += "\" y=\"";
    appendInt(out, PLOT_Y + PLOT_HEIGHT + 15);
    out += "\">" + label + "</text>\n";
  }
  out +=
      "</g>\n<g id=\"chart-legend\" font-family=\"system-ui, sans-serif\">\n"
      "<path stroke=\"#1f5fbf\" stroke-width=\"2.5\" d=\"M56 7v8\"/>"
      "<text x=\"62\" y=\"15\">Weekly price</text>\n"
      "<line stroke=\"#d9480f\" stroke-width=\"1.5\" x1=\"140\" y1=\"11\" x2=\"160\" y2=\"11\"/>"
      "<text x=\"164\" y=\"15\">5-week average</text>\n</g>\n"
      "<g id=\"chart-legend-owned\" font-family=\"system-ui, sans-serif\">\n"
      "<use href=\"#chart-legend\"/>\n"
      "<line stroke=\"#2b8a3e\" stroke-width=\"1.2\" stroke-dasharray=\"6 3\" x1=\"254\" "
      "y1=\"11\" x2=\"274\" y2=\"11\"/>"
      "<text x=\"278\" y=\"15\">Purchase price</text>\n</g>\n</defs>\n</svg>\n";
  if (calendar.slots.empty()) {
    frame.captionEnd = " of the 40 weeks up to this week (Cur)";
  } else {
    frame.captionEnd =
        " of the 40 weeks up to the week ending " + dateText(calendar.slots.front().weekEnding);
    if (assumed)
      frame.captionEnd +=
          " (a date marked * is assumed: the folder's journal does not reach back to it)";
  }
  return frame;
}

// A purchase price on the scale: a dashed line across the chart, or, when
// it lies beyond the scale, a marker at the edge it lies beyond.
void purchaseMarker(std::string& out, const PageScale& scale, float purchasePrice) {
  const double y = scale.y(purchasePrice);
  if (!std::isfinite(y)) return;
  const bool inside = y >= PLOT_Y && y <= PLOT_Y + PLOT_HEIGHT;
  const double shown = std::clamp(y, double{PLOT_Y}, double{PLOT_Y + PLOT_HEIGHT});
  std::string svgY;
  appendCoordinate(svgY, shown);
  if (inside) {
    out += "<line class=\"purchase\" x1=\"";
    appendInt(out, PLOT_X);
    out += "\" y1=\"" + svgY + "\" x2=\"";
    appendInt(out, PLOT_X + PLOT_WIDTH);
    out += "\" y2=\"" + svgY + "\"/>\n";
  }
  out += "<path class=\"purchase-mark\" d=\"M";
  appendInt(out, PLOT_X + PLOT_WIDTH);
  out += " " + svgY + "l9 -5v10z\"><title>Purchase price ";
  appendNumber(out, purchasePrice);
  out += inside ? "" : y < PLOT_Y ? ", above the chart's scale" : ", below the chart's scale";
  out += "</title></path>\n";
}

void chartSvg(std::string& out, const StockShown& stock, const ChartFrame& frame) {
  const PriceSlots& prices = stock.record.prices;
  std::array<float, AVERAGE_WEEKS + 1> averages{};
  double low = prices[1];
  double high = prices[1];
  bool finite = true;
  for (int week = 1; week <= CHART_WEEKS; ++week) {
    const double price = prices[week];
    finite = finite && std::isfinite(price);
    low = std::min(low, price);
    high = std::max(high, price);
  }
  for (int week = 1; week <= AVERAGE_WEEKS; ++week) {
    const double average = averages[static_cast<std::size_t>(week)] =
        fiveWeekAverageOfRolled(prices, week);
    finite = finite && std::isfinite(average);
    low = std::min(low, average);
    high = std::max(high, average);
  }
  finite = finite && std::isfinite(high - low);
  const bool owned = stock.owned && finite;

  out += "<figure>\n<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 ";
  appendInt(out, SVG_WIDTH);
  out += ' ';
  appendInt(out, SVG_HEIGHT);
  out += "\" width=\"";
  appendInt(out, SVG_WIDTH * 3 / 2);
  out += "\" height=\"";
  appendInt(out, SVG_HEIGHT * 3 / 2);
  out += "\" role=\"img\">\n<title>40 weeks of ";
  appendHtmlText(out, stock.record.name);
  out += "</title>\n";
  out += owned ? "<use href=\"#chart-legend-owned\"/>" : "<use href=\"#chart-legend\"/>";
  out += "<use href=\"#chart-frame\"/>\n";
  if (!finite) {
    out += "<text class=\"note\" x=\"";
    appendInt(out, PLOT_X + PLOT_WIDTH / 2);
    out += "\" y=\"";
    appendInt(out, PLOT_Y + PLOT_HEIGHT / 2);
    out += "\">No chart: a price or its 5-week average is not a finite number</text>\n";
  } else {
    const PageScale scale = pageScale(low, high);
    const int steps = static_cast<int>(std::lround((scale.top - scale.bottom) / scale.step));
    out += "<path class=\"grid\" d=\"";
    for (int i = 1; i < steps; ++i) {
      out += 'M';
      appendInt(out, PLOT_X);
      out += ' ';
      appendCoordinate(out, scale.y(scale.bottom + scale.step * i));
      out += 'h';
      appendInt(out, PLOT_WIDTH);
    }
    out += "\"/>\n<g class=\"scale\">\n";
    for (int i = 0; i <= steps; ++i) {
      const double value = scale.bottom + scale.step * i;
      out += "<text x=\"";
      appendInt(out, PLOT_X - 5);
      out += "\" y=\"";
      appendCoordinate(out, scale.y(value));
      out += "\" dy=\"3\">";
      appendFigure(out, value, scale.decimals);
      out += "</text>\n";
    }
    out += "</g>\n";
    out += "<path class=\"price\" d=\"";
    for (int week = CHART_WEEKS; week >= 1; --week) {
      out += 'M';
      appendInt(out, weekX(week));
      out += ' ';
      appendCoordinate(out, scale.y(prices[week]) - 2);
      out += "v4";
    }
    out += "\"/>\n<polyline class=\"average\" points=\"";
    for (int week = AVERAGE_WEEKS; week >= 1; --week) {
      appendInt(out, weekX(week));
      out += ',';
      appendCoordinate(out, scale.y(averages[static_cast<std::size_t>(week)]));
      if (week > 1) out += ' ';
    }
    out += "\"/>\n";
    if (owned) purchaseMarker(out, scale, stock.record.purchasePrice);
  }
  out += "</svg>\n<figcaption>Weekly prices";
  out += frame.captionEnd;
  out += ", with the 5-week average";
  if (owned) out += " and the purchase price";
  out += ".</figcaption>\n</figure>\n";
}

void marketSection(std::string& out, const MarketState& market) {
  out += "<section id=\"market\">\n<h2>Market</h2>\n<table class=\"facts\">\n";
  row(out, "Market condition", escaped(marketConditionText(market.marketCondition)), false);
  row(out, "Broad market trend", escaped(market.broadTrend), false);
  row(out, "Advance/Decline Prev 15 Wk Avg", number(market.advanceDecline.prevAverage));
  row(out, "Advance/Decline Curr 15 Wk Avg", number(market.advanceDecline.currAverage));
  out += "</table>\n<div class=\"indexes\">\n";
  for (const IndexVerdict& index : market.indexes) {
    out += "<article class=\"index\" id=\"index-" + std::to_string(index.recordNumber) +
           "\">\n<h3 class=\"pc\">" + htmlText(index.record.name) + "</h3>\n<p class=\"verdict\">";
    for (std::size_t i = 0; i < index.verdict.lines.size(); ++i) {
      if (i > 0) out += "<br>";
      appendEscaped(out, index.verdict.lines[i]);
    }
    out += "</p>\n<table class=\"facts\">\n";
    row(out, "This week", number(index.record.prices[1]));
    rangeRows(out, index.record, index.record.prices[1], false);
    out += "</table>\n";
    averagesTable(out, index.averages);
    out += "</article>\n";
  }
  out += "</div>\n</section>\n";
}

void signalsRow(std::string& out, const StockShown& stock) {
  const MovingAverages& a = stock.averages;
  out += "<tr><td class=\"n\">";
  appendInt(out, stock.recordNumber);
  out += "</td><td><a class=\"pc\" href=\"#stock-";
  appendInt(out, stock.recordNumber);
  out += "\">";
  appendHtmlText(out, stock.record.name);
  out += "</a></td><td class=\"n\">";
  appendNumber(out, stock.price);
  out += "</td><td class=\"t\">";
  out += trendText(a.curr5, a.prev5);
  out += "</td><td class=\"t\">";
  out += trendText(a.curr15, a.prev15);
  out += "</td><td class=\"t\">";
  out += trendText(a.curr40, a.prev40);
  out += "</td><td class=\"t\">";
  out += stock.owned ? "yes" : "no";
  out += "</td><td class=\"n\">";
  appendInt(out, stock.recommendation.rule);
  out += "</td><td>";
  out += actionName(stock.action);
  out += "</td><td>";
  appendEscaped(out, recommendationText(stock.recommendation));
  out += "</td></tr>\n";
}

void signalsSection(PageOut& page, const PageStocks& stocks) {
  std::string& out = page.text();
  if (stocks.count == 0) {
    out +=
        "<section id=\"signals\">\n<h2>Signals</h2>\n<p>MARKET.DAT holds no "
        "stocks.</p>\n</section>\n";
    return;
  }
  out +=
      "<section id=\"signals\">\n<h2>Signals</h2>\n"
      "<table class=\"signals\">\n<thead><tr><th scope=\"col\">Record</th>"
      "<th scope=\"col\">Name</th><th scope=\"col\">Price</th>"
      "<th scope=\"col\" class=\"t\">5 Wk</th><th scope=\"col\" class=\"t\">15 Wk</th>"
      "<th scope=\"col\" class=\"t\">40 Wk</th><th scope=\"col\" class=\"t\">Owned</th>"
      "<th scope=\"col\">Rule</th><th scope=\"col\">Action</th>"
      "<th scope=\"col\">Recommendation</th></tr></thead>\n<tbody>\n";
  stocks.byAction([&](const StockShown& stock) {
    signalsRow(page.text(), stock);
    page.pieceDone();
  });
  page.text() += "</tbody>\n</table>\n</section>\n";
}

void stockSection(std::string& out, const StockShown& stock, const ChartFrame& frame) {
  out += "<article class=\"stock\" id=\"stock-";
  appendInt(out, stock.recordNumber);
  out += "\">\n<h3><span class=\"pc\">";
  appendHtmlText(out, stock.record.name);
  out += "</span> <small>record ";
  appendInt(out, stock.recordNumber);
  out += "</small></h3>\n<p class=\"business pc\">";
  appendHtmlText(out, stock.record.lineOfBusiness);
  out += "</p>\n<div class=\"figures\">\n<table class=\"facts\">\n";
  row(out, "Purchase Price",
      number(stock.record.purchasePrice) + (stock.owned ? "" : " (not owned)"));
  row(out, "This week", number(stock.price));
  rangeRows(out, stock.record, stock.price, true);
  out += "</table>\n";
  averagesTable(out, stock.averages);
  out += "</div>\n<p class=\"trend pc\">";
  std::string trend;
  for (std::string_view item : stock.recommendation.trendItems) trend += item;
  const auto first = trend.find_first_not_of(' ');
  if (first != std::string::npos)
    appendEscaped(out,
                  std::string_view(trend).substr(first, trend.find_last_not_of(' ') + 1 - first));
  out += "</p>\n<p class=\"recommendation\">Rule ";
  appendInt(out, stock.recommendation.rule);
  out += ": ";
  appendEscaped(out, recommendationText(stock.recommendation));
  out += "</p>\n";
  chartSvg(out, stock, frame);
  out += "</article>\n";
}

// A text of the program's with `names` in backquotes, as HTML.
std::string withCode(std::string_view text) {
  std::string out;
  bool code = false;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t quote = std::min(text.find('`', at), text.size());
    appendEscaped(out, text.substr(at, quote - at));
    if (quote < text.size()) out += (code = !code) ? "<code>" : "</code>";
    at = quote + 1;
  }
  return out;
}

void writePage(PageOut& page, const MarketState& market, const PageStocks& stocks,
               std::string_view madeOn, const FolderCalendar& calendar) {
  std::string& out = page.text();
  const std::string date = escaped(madeOn);
  const std::string heading = weekHeading(calendar);
  const std::string week =
      calendar.slots.empty() ? std::string() : dateText(calendar.slots.front().weekEnding);
  out += pageStart(week.empty() ? "BELVARO week of " + date : "BELVARO week ending " + week,
                   STYLE_BEFORE, STYLE_AFTER);
  out += "<header>\n<h1>BELVARO: the week";
  if (!week.empty()) out += " ending " + week;
  out += "</h1>\n";
  if (!heading.empty()) out += "<p class=\"week\">" + escaped(heading) + "</p>\n";
  if (const std::string twice = runTwiceWarning(calendar); !twice.empty()) {
    std::string sentence = twice;
    sentence.front() =
        static_cast<char>(std::toupper(static_cast<unsigned char>(sentence.front())));
    out += "<p class=\"warning\"><strong>Warning:</strong> " + withCode(sentence) + ".</p>\n";
  }
  out += "<p>Made on <time datetime=\"" + date + "\">" + date + "</time>; ";
  appendInt(out, static_cast<long long>(stocks.count));
  out += stocks.count == 1 ? " stock" : " stocks";
  out += ".</p>\n</header>\n<main>\n";
  marketSection(out, market);
  signalsSection(page, stocks);
  page.text() += "<section id=\"stocks\">\n<h2>Stocks</h2>\n";
  const ChartFrame frame = chartFrame(calendar);
  if (stocks.count > 0) page.text() += frame.defs;
  stocks.inRecordOrder([&](const StockShown& stock) {
    stockSection(page.text(), stock, frame);
    page.pieceDone();
  });
  page.text() += "</section>\n</main>\n";
  page.text() += PAGE_END;
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// The stocks of the folder's MARKET.DAT from its bytes, read in one pass:
// each verdict formed from its record when a part of the page asks for it,
// from the one rule of the weekly run, and let go after its use.
class FolderStocks {
 public:
  explicit FolderStocks(MarketSession& session)
      : path_(session.path()), bytes_(session.takeAllBytes()) {
    const std::size_t count = bytes_.size() / RECORD_LENGTH;
    std::vector<StockRecord> market;
    for (std::size_t i = 0; i < count && i < FIRST_STOCK_RECORD - 1; ++i)
      market.push_back(recordAt(static_cast<std::int16_t>(i + 1)));
    analysed([&] { market_ = marketStateOf(market); });
    // Every verdict once, before anything is written: a figure that cannot
    // be formed fails the command here.
    if (count >= FIRST_STOCK_RECORD) actions_.reserve(count - (FIRST_STOCK_RECORD - 1));
    each([](std::int16_t) { return true; },
         [&](const StockShown& stock) {
           actions_.push_back(static_cast<std::uint8_t>(stock.action));
         });
  }

  const MarketState& market() const { return market_; }
  std::size_t count() const { return actions_.size(); }

  void byAction(const EachStock& use) const {
    for (Action action : {Action::SELL, Action::BUY, Action::WATCH, Action::HOLD, Action::AVOID})
      if (std::find(actions_.begin(), actions_.end(), static_cast<std::uint8_t>(action)) !=
          actions_.end())
        each(
            [&](std::int16_t n) {
              return actions_[static_cast<std::size_t>(n - FIRST_STOCK_RECORD)] ==
                     static_cast<std::uint8_t>(action);
            },
            use);
  }
  void inRecordOrder(const EachStock& use) const {
    each([](std::int16_t) { return true; }, use);
  }

 private:
  template <typename Step>
  void analysed(Step step) const {
    try {
      step();
    } catch (const RuntimeError& error) {
      throw CliError(EXIT_FAILED, path_.string() + ": " +
                                      std::string(standardErrorText(error.number())) +
                                      " in this week's figures");
    }
  }

  StockRecord recordAt(std::int16_t n) const {
    StockRecord record;
    decodeInto(n, record);
    return record;
  }
  void decodeInto(std::int16_t n, StockRecord& record) const {
    RecordBytes bytes;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(n - 1) * RECORD_LENGTH, RECORD_LENGTH,
                bytes.begin());
    decodeRecordInto(bytes, record);
  }

  // The verdicts of the stocks `wanted` takes, in record order.
  void each(const std::function<bool(std::int16_t)>& wanted, const EachStock& use) const {
    const auto count = static_cast<std::int16_t>(bytes_.size() / RECORD_LENGTH);
    StockRecord record;
    for (std::int16_t n = FIRST_STOCK_RECORD; n <= count && n > 0; ++n) {
      if (!wanted(n)) continue;
      decodeInto(n, record);
      StockSignal signal;
      analysed([&] { signal = stockSignal(n, record, market_.marketCondition); });
      use({n, record, signal.price, signal.averages, signal.recommendation, signal.owned,
           signal.action});
    }
  }

  std::filesystem::path path_;
  std::vector<std::uint8_t> bytes_;
  MarketState market_;
  std::vector<std::uint8_t> actions_;
};

}  // namespace

std::string htmlText(std::string_view pcText) {
  std::string out;
  appendHtmlText(out, pcText);
  return out;
}

std::string reportHtml(const WeekVerdicts& week, std::string_view madeOn,
                       const FolderCalendar& calendar) {
  PageStocks stocks;
  stocks.count = week.stocks.size();
  stocks.byAction = [&](const EachStock& use) {
    for (const StockVerdict& stock : byAction(week.stocks)) use(shown(stock));
  };
  stocks.inRecordOrder = [&](const EachStock& use) {
    for (const StockVerdict& stock : week.stocks) use(shown(stock));
  };
  PageOut page;
  writePage(page, week.market, stocks, madeOn, calendar);
  return std::move(page.text());
}

void writeReport(const std::filesystem::path& folder, const std::string& output) {
  // The file's bytes are read in one pass and the file let go before the
  // page is written, so that a slow reader of the page never holds it.
  std::optional<FolderStocks> read;
  FolderCalendar calendar;
  {
    MarketSession session(folder, MarketAccess::READ);
    calendar = folderCalendar(session);
    read.emplace(session);
    session.close();
  }
  const FolderStocks& folderStocks = *read;
  warnWhenChangedOutside(calendar);
  if (const std::string twice = runTwiceWarning(calendar); !twice.empty())
    std::cerr << "belvaro: warning: " << twice << "\n";

  PageStocks stocks;
  stocks.count = folderStocks.count();
  stocks.byAction = [&](const EachStock& use) { folderStocks.byAction(use); };
  stocks.inRecordOrder = [&](const EachStock& use) { folderStocks.inRecordOrder(use); };
  // The default page is written under MARKET.DAT's lock, as every file of
  // the data folder is, so that the next program to lock the folder may take
  // a temporary file of it as left by a kill. Its name is the program's own
  // pick: whatever is found there is replaced, a symlink planted there never
  // written through.
  std::optional<MarketSession> lock;
  if (output.empty()) lock.emplace(folder);
  OutputStream stream(output.empty() ? folder / REPORT_NAME : std::filesystem::path(output),
                      output.empty() ? Through::REPLACE : Through::FOLLOW);
  PageOut page(&stream);
  writePage(page, folderStocks.market(), stocks, today(), calendar);
  stream.finish();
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
