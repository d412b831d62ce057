// The backtest's page, built as one string.
//
// Every number of the tables is the figure's text as the CSV writes it
// (fractionText), kept in the cell's data-value, and shown as a percentage
// with one decimal; so the page can be checked against the CSV. A chart is
// worked out first (its scales, its date ticks) and then written as SVG: the
// two values as polylines in tenths of a unit, the trades as triangles on
// the line of following the advice, pointing up at a buy and down at a sell.
#include "cli/backtest_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "cli/html_page.h"
#include "core/number_text.h"
#include "rules/week_verdicts.h"

namespace blv {

namespace {

namespace chr = std::chrono;

// Dates here count in days, so a week number must be multiplied by this before it is added to a
// Monday.
constexpr chr::days WEEK{7};

// The chart's plot area inside the SVG, and the SVG's size.
constexpr int SVG_WIDTH = 640;
constexpr int SVG_HEIGHT = 250;
// The margins are sized for the text around the plot: the scale labels end 4 units left of LEFT,
// the legend sits above TOP, and the date labels stand 16 units below BOTTOM, at 238 of the 250
// units of height. The plot itself is 572 units wide and 192 high.
constexpr int LEFT = 56;
constexpr int RIGHT = 628;
constexpr int TOP = 30;
constexpr int BOTTOM = 222;

// The four colours are custom properties that STYLE_AFTER reads through var(), so the lines, the
// triangles and the legend change together.
constexpr std::string_view STYLE_BEFORE = R"(
:root { --advice: #1f5fbf; --holding: #d9480f; --buy: #2b8a3e; --sell: #c92a2a; }
)";

// The class names are the ones the functions below write into the tables and the SVG; one renamed
// here must be renamed there too. In print a chart or a table row is kept on one sheet, and the
// wide tables overflow visibly because paper cannot scroll.
constexpr std::string_view STYLE_AFTER = R"(.figures { font-size: 0.9rem; }
.figures thead th { border-bottom: 1px solid #888; }
.figures tbody tr:nth-child(even) { background: #f3f3f3; }
.figures tr.all { font-weight: 600; border-top: 1px solid #888; }
.wide { overflow-x: auto; }
.chart { border-top: 1px solid #ddd; padding-top: 0.5rem; margin-top: 1rem; }
figure { margin: 0.5rem 0; }
svg { max-width: 100%; height: auto; font-family: ui-monospace, monospace; font-size: 10px; }
svg .area { fill: none; stroke: #333; }
svg .tick { stroke: #333; }
svg .grid { stroke: #999; stroke-dasharray: 4 4; }
svg .advice { stroke: var(--advice); stroke-width: 1.5; fill: none; }
svg .holding { stroke: var(--holding); stroke-width: 1.5; fill: none; }
svg .buy { fill: var(--buy); }
svg .sell { fill: var(--sell); }
svg .legend { font-family: system-ui, sans-serif; }
@media print {
  body { max-width: none; margin: 0; }
  a { color: inherit; text-decoration: none; }
  .chart, tr { break-inside: avoid; page-break-inside: avoid; }
  h2 { break-after: avoid; page-break-after: avoid; }
  .wide { overflow: visible; }
}
)";

// A cell of a figure: its CSV text in data-value, its percentage shown.
void figureCell(std::string& out, std::optional<double> value) {
  out += "<td class=\"n\" data-value=\"";
  out += fractionText(value);
  out += "\">";
  out += percentText(value);
  out += "</td>";
}

void countCell(std::string& out, long count) {
  out += "<td class=\"n\" data-value=\"" + std::to_string(count) + "\">" + std::to_string(count) +
         "</td>";
}

// A number in tenths (one decimal at most), as a polyline's points take it.
void appendTenths(std::string& out, double value) {
  // lround rounds halves away from zero. Working in whole tenths keeps the points short: 56.0
  // becomes 560 and is written 56, while 57.14 becomes 571 and is written 57.1.
  long tenths = std::lround(value * 10);
  // The sign is written by hand because the whole part alone can lose it: -0.5 is -5 tenths, and
  // -5 / 10 is 0.
  if (tenths < 0) {
    out += '-';
    tenths = -tenths;
  }
  // Room for the digits of any 64-bit number, so the error code of to_chars is not looked at.
  char text[24];
  auto end = std::to_chars(text, text + sizeof text, tenths / 10).ptr;
  out.append(text, end);
  if (tenths % 10 != 0) {
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
  }
}

// Maps a value to a height in the SVG, where y grows downwards: low lands on BOTTOM and high on
// TOP. With low 0.9 and high 1.3, the value 1.1 is halfway and gives 222 - 0.5 * 192 = 126. high
// must be greater than low or the division fails; the padding in scaleOf sees to that.
struct Scale {
  double low = 0;
  double high = 0;
  double y(double value) const { return BOTTOM - (value - low) / (high - low) * (BOTTOM - TOP); }
};

// One scale for both lines, so that their heights can be compared. It starts from 1, the amount
// put in, which therefore stays inside the plot even when both lines move away from it. Values
// that are not finite are passed over, as one of them would make the whole scale useless.
Scale scaleOf(const std::vector<double>& a, const std::vector<double>& b) {
  Scale s{1, 1};
  for (const std::vector<double>* values : {&a, &b})
    for (double v : *values) {
      if (!std::isfinite(v)) continue;
      s.low = std::min(s.low, v);
      s.high = std::max(s.high, v);
    }
  // Four hundredths of the range are left free at each end, so values from 0.8 to 1.8 give a scale
  // from 0.76 to 1.84. The minimum of 0.01 gives two flat lines at 1 a scale from 0.99 to 1.01
  // instead of one without height.
  const double pad = std::max((s.high - s.low) * 0.04, 0.01);
  s.low -= pad;
  s.high += pad;
  return s;
}

// The date labels under a chart: January of the years (every 1, 2, 5 or 10
// years, at most ten labels) over two years and more, else the months (every
// 1, 2, 3 or 6); the first and last weeks when neither falls inside.
struct DateTick {
  double week = 0;  // weeks after the first, with the fraction
  std::string text;
};

// weeks must be at least 1, because weeks - 1 is unsigned. Each tick is placed by its day and not
// by the nearest week: when the first Monday is 30 December, 1 January is 2 / 7 of a week along.
std::vector<DateTick> dateTicks(chr::sys_days first, std::size_t weeks) {
  const chr::sys_days last = first + WEEK * static_cast<int>(weeks - 1);
  std::vector<DateTick> ticks;
  auto at = [&](chr::sys_days day) { return static_cast<double>((day - first).count()) / 7.0; };
  const chr::year_month_day begin{first};
  const chr::year_month_day end{last};
  const int years = static_cast<int>(end.year()) - static_cast<int>(begin.year());
  // The distance is taken between the first and last Mondays, so 106 weeks (735 days) are the
  // fewest that get year labels; 105 weeks (728 days) still get months.
  if ((last - first).count() >= 2 * 365) {
    int step = 1;
    // The comma stores the step before testing it, so the loop leaves the first step that fits, or
    // the largest when none does. For 23 years, 23 / 1 and 23 / 2 = 11 are too many and 23 / 5 = 4
    // fits, which labels the years divisible by 5.
    for (int s : {1, 2, 5, 10, 20, 50})
      if ((step = s, years / s < 10)) break;
    // The first year is left out because its 1 January is never after the first Monday; the 1
    // January of the last year is never after the last one, so no tick falls outside the plot.
    for (int y = static_cast<int>(begin.year()) + 1; y <= static_cast<int>(end.year()); ++y)
      if (y % step == 0)
        ticks.push_back({at(chr::sys_days{chr::year{y} / chr::January / 1}), std::to_string(y)});
  } else {
    // Calendar months from the first week to the last: November to the following March is 12 + 3 -
    // 11 = 4.
    const int months = years * 12 + static_cast<int>(static_cast<unsigned>(end.month())) -
                       static_cast<int>(static_cast<unsigned>(begin.month()));
    int step = 1;
    for (int s : {1, 2, 3, 6, 12})
      if ((step = s, months / s < 8)) break;
    chr::year_month month = begin.year() / begin.month();
    // Starts at the month after the first week's, whose first day cannot lie left of the plot. The
    // step counts from January and not from the start of the span, so a step of 3 labels January,
    // April, July and October wherever the chart begins.
    for (month += chr::months{1}; chr::sys_days{month / 1} <= last; month += chr::months{1}) {
      if ((static_cast<unsigned>(month.month()) - 1) % static_cast<unsigned>(step) != 0) continue;
      char text[16];
      std::snprintf(text, sizeof text, "%04d-%02u", static_cast<int>(month.year()),
                    static_cast<unsigned>(month.month()));
      ticks.push_back({at(chr::sys_days{month / 1}), text});
    }
  }
  // This happens when the first and last Mondays lie in the same month. A single week gets one
  // label, as a second would be printed on top of it.
  if (ticks.empty()) {
    ticks.push_back({0, weekEnding(first)});
    if (weeks > 1) ticks.push_back({static_cast<double>(weeks - 1), weekEnding(last)});
  }
  return ticks;
}

// Writes one point for each week, the k-th at LEFT + k * xStep, the same rule that places the
// ticks and the trades.
void polyline(std::string& out, const char* cls, const std::vector<double>& values,
              const Scale& scale, double xStep) {
  out += "<polyline class=\"";
  out += cls;
  out += "\" points=\"";
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) out += ' ';
    appendTenths(out, LEFT + static_cast<double>(k) * xStep);
    out += ',';
    // A value that is not finite is drawn at the bottom of the scale, which keeps its week in the
    // line and gives lround a number it can round.
    appendTenths(out, scale.y(std::isfinite(values[k]) ? values[k] : scale.low));
  }
  out += "\"/>\n";
}

// The coordinates are written out and do not follow the constants: 56 is LEFT, and a changed
// margin has to be changed here as well. The triangles have the shapes that chartSvg draws for the
// trades.
void legend(std::string& out, bool trades) {
  out +=
      "<g class=\"legend\">\n"
      "<line class=\"advice\" x1=\"56\" y1=\"12\" x2=\"76\" y2=\"12\"/>"
      "<text x=\"80\" y=\"16\">Following the advice</text>\n"
      "<line class=\"holding\" x1=\"206\" y1=\"12\" x2=\"226\" y2=\"12\"/>"
      "<text x=\"230\" y=\"16\">Holding</text>\n";
  if (trades)
    out +=
        "<path class=\"buy\" d=\"M296 8l-4 7h8z\"/><text x=\"304\" y=\"16\">Buy</text>\n"
        "<path class=\"sell\" d=\"M336 15l-4 -7h8z\"/><text x=\"344\" y=\"16\">Sell</text>\n";
  out += "</g>\n";
}

// The chart of one value against the other; the trades of `stock` marked
// when it is given.
void chartSvg(std::string& out, const std::string& titleHtml, chr::sys_days first,
              const Performance& p, const StockReplay* stock) {
  // The number of weeks is taken from the advice values; the holding values, and the closes of a
  // given stock, must run over the same weeks. titleHtml goes into the SVG as it is, so the caller
  // escapes it.
  const std::size_t weeks = p.adviceValue.size();
  const Scale scale = scaleOf(p.adviceValue, p.holdingValue);
  // The first week stands on the left edge and the last on the right, so 53 weeks have 52 steps of
  // 572 / 52 = 11 units. A single week has no step, and its point stays at LEFT.
  const double xStep =
      weeks > 1 ? static_cast<double>(RIGHT - LEFT) / static_cast<double>(weeks - 1) : 0;
  out += "<figure>\n<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"value\" viewBox=\"0 0 " +
         std::to_string(SVG_WIDTH) + " " + std::to_string(SVG_HEIGHT) + "\" width=\"" +
         std::to_string(SVG_WIDTH) + "\" height=\"" + std::to_string(SVG_HEIGHT) +
         "\" role=\"img\">\n<title>" + titleHtml + "</title>\n";
  legend(out, stock != nullptr);
  out += "<rect class=\"area\" x=\"" + std::to_string(LEFT) + "\" y=\"" + std::to_string(TOP) +
         "\" width=\"" + std::to_string(RIGHT - LEFT) + "\" height=\"" +
         std::to_string(BOTTOM - TOP) + "\"/>\n";
  // Five labels divide the scale into quarters, for example 0.76, 1.03, 1.30, 1.57 and 1.84. Only
  // the inner three get a grid line, since the outer two would lie on the frame.
  for (int i = 0; i <= 4; ++i) {
    const double value = scale.low + (scale.high - scale.low) * i / 4;
    const std::string y = coordinate(scale.y(value));
    if (i > 0 && i < 4)
      out += "<line class=\"grid\" x1=\"" + std::to_string(LEFT) + "\" y1=\"" + y + "\" x2=\"" +
             std::to_string(RIGHT) + "\" y2=\"" + y + "\"/>\n";
    char label[32];
    std::snprintf(label, sizeof label, "%.2f", value);
    out += "<text class=\"scale\" text-anchor=\"end\" x=\"" + std::to_string(LEFT - 4) + "\" y=\"" +
           coordinate(scale.y(value) + 3) + "\">" + label + "</text>\n";
  }
  for (const DateTick& tick : dateTicks(first, weeks)) {
    const std::string x = coordinate(LEFT + tick.week * xStep);
    out += "<line class=\"tick\" x1=\"" + x + "\" y1=\"" + std::to_string(BOTTOM) + "\" x2=\"" + x +
           "\" y2=\"" + std::to_string(BOTTOM + 4) +
           "\"/><text class=\"date\" "
           "text-anchor=\"middle\" x=\"" +
           x + "\" y=\"" + std::to_string(BOTTOM + 16) + "\">" + tick.text + "</text>\n";
  }
  // SVG paints in the order of the text: the advice comes after holding so that it stays visible
  // where the two lines run together, and the trades come last, on top of both.
  polyline(out, "holding", p.holdingValue, scale, xStep);
  polyline(out, "advice", p.adviceValue, scale, xStep);
  if (stock) {
    out += "<g class=\"trades\">\n";
    for (std::size_t k = 0; k < weeks; ++k) {
      // The index k means the same week in the replay, its closes and the advice values. A buy is
      // looked for first, so a week gets one triangle at most.
      const bool buy = boughtIn(*stock, k);
      if (!buy && !soldIn(*stock, k)) continue;
      out += buy ? "<path class=\"buy\" d=\"M" : "<path class=\"sell\" d=\"M";
      appendTenths(out, LEFT + static_cast<double>(k) * xStep);
      out += ' ';
      // The point written here is the tip of the triangle. It is kept 3 units off the line, with
      // the body on the far side: a buy hangs below the line, a sell stands above it.
      appendTenths(out, scale.y(p.adviceValue[k]) + (buy ? 3 : -3));
      out += buy ? "l-4 7h8z\"><title>Bought at " : "l-4 -7h8z\"><title>Sold at ";
      out += singleText(stock->closes[k]);
      out += " in the week ending " + weekEnding(first + WEEK * static_cast<int>(k)) +
             "</title></path>\n";
    }
    out += "</g>\n";
  }
  out += "</svg>\n<figcaption>The value of 1 put in at the close of the week ending " +
         weekEnding(first) + ", following the advice and holding";
  if (stock) out += "; the trades marked";
  out += ".</figcaption>\n</figure>\n";
}

// The anchor comes from the place in the replays and not from the name, so blanks or odd
// characters in a name cannot break a link. The summary links and the chart articles must both
// number the same list.
std::string stockId(std::size_t i) {
  return "stock-" + std::to_string(i + 1);
}

// The cells follow the order of the headings in summarySection, so a column added to one must be
// added to the other. nameHtml is already escaped.
void summaryRow(std::string& out, const std::string& nameHtml, const std::string& id,
                const Performance& p, bool all) {
  out += all ? "<tr class=\"all\">" : "<tr>";
  out += "<td><a href=\"#" + id + "\">" + nameHtml + "</a></td>";
  countCell(out, p.weeks);
  countCell(out, p.trades);
  figureCell(out, winRate(p));
  figureCell(out, p.advice);
  figureCell(out, p.buyAndHold);
  figureCell(out, p.maxDrawdown);
  figureCell(out, p.exposure);
  out += "</tr>\n";
}

void summarySection(std::string& out, const std::vector<StockReplay>& replays,
                    const BacktestFigures& figures) {
  out +=
      "<section id=\"summary\">\n<h2>Summary</h2>\n<div class=\"wide\">\n"
      "<table class=\"figures stocks\">\n<thead><tr><th scope=\"col\">Name</th>"
      "<th scope=\"col\">Weeks</th><th scope=\"col\">Trades</th><th scope=\"col\">Win rate</th>"
      "<th scope=\"col\">Return</th><th scope=\"col\">Buy and hold</th>"
      "<th scope=\"col\">Max drawdown</th><th scope=\"col\">Exposure</th></tr></thead>\n"
      "<tbody>\n";
  // figures.stocks is read by the same index as replays, so the two must have the same length and
  // order.
  for (std::size_t i = 0; i < replays.size(); ++i)
    summaryRow(out, escaped(replays[i].name), stockId(i), figures.stocks[i], false);
  summaryRow(out, "ALL", "all", figures.all, true);
  out += "</tbody>\n</table>\n</div>\n</section>\n";
}

void rulesSection(std::string& out, const BacktestFigures& figures) {
  out +=
      "<section id=\"rules\">\n<h2>Rules</h2>\n<p>How often each rule decided, and the change "
      "of the stock's close 4, 13 and 26 weeks later.</p>\n<div class=\"wide\">\n"
      "<table class=\"figures rules\">\n<thead><tr><th scope=\"col\">Rule</th>"
      "<th scope=\"col\">Action</th><th scope=\"col\">Decisions</th>";
  // Each horizon gives two headings, matched by the mean and median cells written below. The
  // sentence above has 4, 13 and 26 written out, so it must be edited when HORIZONS changes.
  for (int h : HORIZONS)
    out += "<th scope=\"col\">Mean " + std::to_string(h) + " wk</th><th scope=\"col\">Median " +
           std::to_string(h) + " wk</th>";
  out += "</tr></thead>\n<tbody>\n";
  for (const RuleFigures& r : figures.rules) {
    const Action owned = actionOf(r.rule, true);
    const Action free = actionOf(r.rule, false);
    out += "<tr><td class=\"n\" data-value=\"" + std::to_string(r.rule) + "\">" +
           std::to_string(r.rule) + "</td><td>";
    // A rule whose action does not depend on owning the stock shows one name; otherwise both
    // actions are given, the owned one first.
    out += owned == free ? std::string(actionName(owned))
                         : std::string(actionName(owned)) + " when owned, else " + actionName(free);
    out += "</td>";
    countCell(out, r.decisions);
    for (std::size_t h = 0; h < HORIZONS.size(); ++h) {
      figureCell(out, r.mean[h]);
      figureCell(out, r.median[h]);
    }
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n</div>\n</section>\n";
}

}  // namespace

// The parts are appended in reading order to one string: summary, charts, rules. The links of the
// summary point to ids that are written further down, "all" for the combined chart and stockId for
// the others.
std::string backtestPage(const std::vector<StockReplay>& replays, const BacktestFigures& figures,
                         double cost) {
  std::string out;
  std::size_t points = figures.all.weeks;
  for (const StockReplay& r : replays) points += r.closes.size();
  // An estimate to avoid repeated copying while the string grows, not a limit. A week takes one
  // point in each of two lines, and a point such as "572.3,126.5 " has 12 characters, hence 24.
  // Ten stocks of 520 weeks reserve 16384 + 40960 + 5720 * 24 = 194624 bytes.
  out.reserve(16384 + replays.size() * 4096 + points * 24);
  // The last week is weeks - 1 after the first: a span of 52 weeks ends 51 weeks after it begins.
  const std::string span = weekEnding(figures.firstMonday) + " to " +
                           weekEnding(figures.firstMonday + WEEK * (figures.all.weeks - 1));
  out += pageStart("BELVARO backtest, weeks ending " + span, STYLE_BEFORE, STYLE_AFTER);
  out += "<header>\n<h1>BELVARO: following the weekly advice</h1>\n<p>Weeks ending " + span + "; " +
         std::to_string(replays.size()) + (replays.size() == 1 ? " stock" : " stocks") +
         "; a cost of " + percentText(cost) +
         " on every buy and every sell.</p>\n</header>\n<main>\n";
  summarySection(out, replays, figures);
  out += "<section id=\"charts\">\n<h2>Following the advice against holding</h2>\n";
  out += "<article class=\"chart\" id=\"all\">\n<h3>All stocks, equal weights</h3>\n";
  chartSvg(out, "All stocks: following the advice against holding", figures.firstMonday,
           figures.all, nullptr);
  out += "</article>\n";
  for (std::size_t i = 0; i < replays.size(); ++i) {
    // Escaped once here, because the name goes into both the heading and the title of the chart.
    const std::string name = escaped(replays[i].name);
    out += "<article class=\"chart\" id=\"" + stockId(i) + "\">\n<h3>" + name + "</h3>\n";
    chartSvg(out, name + ": following the advice against holding", replays[i].firstMonday,
             figures.stocks[i], &replays[i]);
    out += "</article>\n";
  }
  out += "</section>\n";
  rulesSection(out, figures);
  out += "</main>\n";
  out += PAGE_END;
  return out;
}

}  // namespace blv
