/*
 * Compares the weekly HTML report with what an interactive weekly run put on the screen. A
 * scripted run over generated stocks leaves a transcript, saved screens and an updated market
 * file; the report is then built from that file, and its figures, texts, table order and chart
 * coordinates are checked against the transcript. Small text helpers cut values out of the page
 * and the transcript, mostly by moving a position forward, so the order of the lookups must follow
 * the order on the page. Further tests cover the escaping of text, a file without stocks, and
 * charts of extreme prices.
 */
#include "cli/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/weekly_analysis.h"
#include "core/number_text.h"
#include "core/numeric.h"
#include "program/console.h"
#include "program/display.h"
#include "program/error_trap.h"
#include "rules/moving_averages.h"
#include "rules/stock_summary.h"
#include "tests/support/bytes.h"
#include "tests/support/recording_device.h"
#include "tests/support/records.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

// The text between the first `open` at or after `from` and the next `close`.
std::string between(const std::string& text, std::size_t& from, const std::string& open,
                    const std::string& close) {
  // On success `from` moves to the closing text, so repeated calls walk through the page cell by
  // cell. When `open` is not found, `from` stays put and the returned text names what is missing,
  // which then shows up in the failed comparison.
  const std::size_t start = text.find(open, from);
  if (start == std::string::npos) return "(missing " + open + ")";
  const std::size_t end = text.find(close, start + open.size());
  from = end;
  return text.substr(start + open.size(), end - start - open.size());
}

// text without its blanks at either end.
std::string stripped(const std::string& text) {
  // Only the blank character counts; line ends and tabs are kept. Text made of nothing but blanks
  // gives an empty string.
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// HTML text as the characters it stands for.
std::string unescaped(std::string text) {
  // "&amp;" has to come last: "&amp;lt;" must turn into "&lt;" and stop there, but with "&"
  // restored first a later pass would turn it into "<".
  const std::pair<std::string, std::string> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities)
    for (auto p = text.find(entity); p != std::string::npos; p = text.find(entity, p + 1))
      text.replace(p, entity.size(), character);
  return text;
}

// A figure of the page as a number: its minus sign and unit dropped.
double pageFigure(std::string text) {
  // The page writes the minus as U+2212, several bytes in UTF-8, which stod cannot read, so it
  // becomes an ASCII hyphen. A unit needs no removal because stod stops at the first character
  // that is not part of the number.
  if (text.rfind("\u2212", 0) == 0) text.replace(0, std::string("\u2212").size(), "-");
  return std::stod(text);
}

// The text of a figure rounded to `decimals` as the page shows it.
std::string pageText(double value, int decimals, const char* unit = "") {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string shown = text;
  // A figure that rounds to zero (minus zero too) shows no sign.
  if (shown.find_first_not_of("-0.") == std::string::npos && shown.front() == '-')
    shown.erase(0, 1);
  if (shown.front() == '-') shown.replace(0, 1, "\u2212");
  return shown + unit;
}

// The chart's mapping of design y to price, from its first and last scale
// labels (their y is the line they name).
struct ChartScaleRead {
  // The defaults map y to itself and keep y1 - y0 at 1, so a section without two labels gives
  // wrong prices and a failed comparison instead of a division by zero.
  double y0 = 0, v0 = 0, y1 = 1, v1 = 1;
  // Linear between the two labels. If y = 100 names 50 and y = 300 names 10, then y = 200 gives 50
  // + 100 * (-40) / 200 = 30.
  double value(double y) const { return v0 + (y - y0) * (v1 - v0) / (y1 - y0); }
};
// Reads the labels inside the scale group only, up to its closing tag, since other texts of the
// chart use the same element. Each label gives its y and the number it shows; the first and last
// are kept because the widest distance loses the least to rounding.
ChartScaleRead scaleOf(const std::string& section) {
  std::vector<std::pair<double, double>> labels;
  std::size_t at = section.find("<g class=\"scale\">");
  for (at = section.find("<text x=\"", at);
       at != std::string::npos && at < section.find("</g>", section.find("<g class=\"scale\">"));
       at = section.find("<text x=\"", at + 1)) {
    const std::size_t y = section.find(" y=\"", at) + 4;
    const std::size_t v = section.find('>', at) + 1;
    labels.emplace_back(std::stod(section.substr(y)),
                        pageFigure(section.substr(v, section.find('<', v) - v)));
  }
  if (labels.size() < 2) return {};
  return {labels.front().first, labels.front().second, labels.back().first, labels.back().second};
}

// A number text as printed from `at`: its sign position, then up to a blank.
std::string numberAt(const std::string& text, std::size_t at) {
  // The search starts one character late because a positive number may be printed with a blank
  // where its sign would be; from `at` itself that blank would end the text at once.
  const std::size_t end = text.find(' ', at + 1);
  return stripped(text.substr(at, end - at));
}

TEST(HtmlText, EscapesAndShowsCodePage437Glyphs) {
  struct Case {
    std::string pcText;
    std::string html;
  };
  // Blanks at the end go, those in front and inside stay. Bytes outside ASCII and control codes
  // become their code page 437 glyphs, and a zero byte reads as a blank. The explicit length of 14
  // is needed because a plain literal would end at its first zero byte.
  const Case cases[] = {
      {"<b>&\"x'              ", "&lt;b&gt;&amp;&quot;x&#39;"},
      {"  LEADING AND INNER  BLANKS   ", "  LEADING AND INNER  BLANKS"},
      {"M\x81NCHEN \xC9\xCD\xBB \x01\x7F", "MüNCHEN ╔═╗ ☺⌂"},
      {"\xE1\xE0\xF8 20\x9C", "ßα° 20£"},
      {"                    ", ""},
      {std::string("ZERO\0BYTES\0\0 \0", 14), "ZERO BYTES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(htmlText(c.pcText), c.html);
  }
}

// The chart screens among the screens shown at key waits: those with the
// percentage axis on row 22.
std::vector<Rows> chartScreens(const RecordingDevice& device) {
  std::vector<Rows> charts;
  // Row 22 of the screen is index 21, so the size is tested before the row is read.
  for (const Rows& rows : device.atKeys)
    if (rows.size() >= 22 && rows[21].find("-40        -30") != std::string::npos)
      charts.push_back(rows);
  return charts;
}

using Market = MarketCondition;

class ReportAfterRuns : public ::testing::TestWithParam<Market> {};

// A week run with charts on: every figure on the page (the signals table,
// each stock's figures and its chart's scale labels) is what the run showed.
TEST_P(ReportAfterRuns, PageShowsWhatTheRunShowed) {
  const Market market = GetParam();
  const bool rising = market != Market::BEAR;
  // Slots run from the newest week back, so a rising index needs a negative step from one slot to
  // the next.
  const float step = rising ? -5.0f : 5.0f;
  std::vector<StockRecord> records = {
      makeRecord("ADVANCE/DECLINE", 0, 0, trend(100, 0, 16)),
      makeRecord("DOW JONES", 0, 0, trend(3000, step)),
      makeRecord("S&P 500", 0, 0, trend(400, step / 10)),
  };
  // The keystrokes must stand in exactly the order in which the run asks for them, since the whole
  // session is typed ahead. UNCERTAIN comes from mixed signs: it uses the counts of the bear case,
  // 200 and 500, with the index prices of the rising case.
  std::string keys = "NY";
  keys += market == Market::BULL ? "500\r200\r" : "200\r500\r";
  keys += rising ? "3010\r401.5\r " : "2990\r398.5\r ";
  const std::string condition(marketConditionText(market));

  // A fixed seed for each market makes the data repeat from run to run. Adding, removing or
  // reordering a draw changes the values of the stocks after it.
  std::mt19937 random(1215u + static_cast<unsigned>(market));
  std::uniform_real_distribution<float> unit(0, 1);
  std::vector<std::string> typed;
  for (int k = 0; k < 24; ++k) {
    // Prices lie between 5 and 200, except for the last stock at 9000, which brings larger numbers
    // into the same comparisons.
    const float base = k == 23 ? 9000 : 5 + 195 * unit(random);
    const float slope = (unit(random) - 0.5f) * base / 40;
    const int turn = static_cast<int>(unit(random) * 41);
    std::vector<float> history;
    for (int i = 0; i < PRICE_SLOTS; ++i) {
      // The history bends at `turn`. With turn = 10 the ages run 9, 10, 9 for i = 9, 10, 11 and
      // reach -10 at i = 30, so a slope that goes up before the bend goes down after it.
      const float age = static_cast<float>(i < turn ? i : 2 * turn - i);
      // The slope moves the price by at most 1.25% of base per week and the noise by at most 1%,
      // so the data has both trends and small reversals.
      history.push_back(roundToCents(base + slope * age + (unit(random) - 0.5f) * base / 50));
    }
    // About half the stocks are owned, bought at 80% to 120% of base; a price of 0 means not
    // owned.
    const float owned = unit(random) < 0.5f ? 0 : roundToCents(base * (0.8f + 0.4f * unit(random)));
    // About three in ten have no earnings and so no P/E; for the others base is 5 to 25 times the
    // earnings.
    const float earnings = unit(random) < 0.3f ? 0 : roundToCents(base / (5 + 20 * unit(random)));
    const std::string name = k == 0 ? "<b>&\"x" : "STOCK " + std::to_string(k);
    records.push_back(makeRecord(name, owned, earnings, history));
    char price[32];
    std::snprintf(price, sizeof price, "%.2f", base * (0.85 + 0.3 * unit(random)));
    // Stocks 1, 7, 13 and 19 answer with a split by 2 before their price, so the page is also
    // compared for histories that the run has changed.
    if (k % 6 == 1) keys += "SPLIT\r2\r";
    keys += std::string(price) + "\r ";
    // The text is kept as typed, because the price expected in the table comes from converting it
    // the way the run does.
    typed.push_back(price);
  }

  WorkFolder work("blvreport");
  writeFile("MARKET.DAT", marketBytes(records));
  RecordingDevice device;
  device.acceptGrids({{25, 80}});
  device.type(keys);
  Console console(device);
  ErrorTrap trap(console, "BLVANALY");
  Display display(console);
  MarketFile file;
  WeeklyAnalysis analysis(console, trap, file, display);
  ASSERT_EQ(runProgram(console, trap, [&] { analysis.runWeeklyAnalysis(); }), 0);
  // Leftover keys would mean that the run asked fewer questions than the script answers, and the
  // transcript would then belong to other input.
  ASSERT_EQ(device.keysLeft(), 0u);
  ASSERT_TRUE(analysis.graphsEnabled());

  // Read after the run, so the report is built from the file as the run left it, with this week's
  // prices and splits in it.
  const std::vector<StockRecord> after = readAllRecords(file);
  const WeekVerdicts week = weekVerdicts(after);
  const std::string html = reportHtml(week, "2026-12-23");

  // Shared by the next two lookups, so the broad trend has to follow the market condition on the
  // page.
  std::size_t at = 0;
  EXPECT_EQ(between(html, at, "<th>Market condition</th><td>", "<"), condition);
  const std::string trendShown = "Broad Market Trend-->";
  const std::size_t trendAt = device.transcript.find(trendShown);
  ASSERT_NE(trendAt, std::string::npos);
  const std::size_t trendFrom = trendAt + trendShown.size();
  EXPECT_EQ(
      between(html, at, "<th>Broad market trend</th><td>", "<"),
      device.transcript.substr(trendFrom, device.transcript.find('\n', trendFrom) - trendFrom));

  // The transcript of each stock runs from its price prompt to the next.
  const std::string prompt = "Enter this weeks closing price <XX.XX> ";
  std::vector<std::size_t> starts;
  for (auto p = device.transcript.find(prompt); p != std::string::npos;
       p = device.transcript.find(prompt, p + 1))
    starts.push_back(p);
  // Prompts and charts must match the stocks one to one, since the loop below uses the same index
  // for all three.
  ASSERT_EQ(starts.size(), week.stocks.size());
  const std::vector<Rows> charts = chartScreens(device);
  ASSERT_EQ(charts.size(), week.stocks.size());

  for (std::size_t i = 0; i < week.stocks.size(); ++i) {
    const int record = week.stocks[i].recordNumber;
    SCOPED_TRACE("record " + std::to_string(record));
    // The last stock's part runs to the end of the transcript.
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : device.transcript.size();
    const std::string shown = device.transcript.substr(starts[i], end - starts[i]);
    // The search text has no closing quote, which is enough here: records 4 to 27 hold stocks, and
    // none of these numbers begins another.
    std::size_t s = html.find("<article class=\"stock\" id=\"stock-" + std::to_string(record));
    ASSERT_NE(s, std::string::npos);
    const std::string section = html.substr(s, html.find("</article>", s) - s);
    // The first stock follows the three market records and is the one whose name contains markup
    // characters.
    if (record == 4) {
      EXPECT_NE(section.find("&lt;b&gt;&amp;&quot;x</span>"), std::string::npos);
    }

    // Starts at the top of the section on each call, so these figures may be asked for in any
    // order.
    auto figure = [&](const std::string& heading) {
      std::size_t from = 0;
      return between(section, from, "<th>" + heading + "</th><td class=\"n\">", "<");
    };
    // What follows a label on screen, up to `stop` (the cut texts are at most
    // three characters).
    auto shownAfter = [&](const std::string& label, char stop) {
      const std::size_t p = shown.find(label);
      if (p == std::string::npos) return std::string("(not shown)");
      const std::size_t from = p + label.size();
      return stripped(shown.substr(from, shown.find(stop, from) - from));
    };
    // The stock's first line, before its price prompt, gives the purchase price.
    const std::string purchaseLabel = "   Purchase Price= ";
    // The line with the purchase price stands before the prompt and so falls into the previous
    // stock's part; searching backwards from the prompt finds the nearest one, which is this
    // stock's.
    const std::size_t purchaseAt = device.transcript.rfind(purchaseLabel, starts[i]);
    ASSERT_NE(purchaseAt, std::string::npos);
    const std::string purchase = numberAt(device.transcript, purchaseAt + purchaseLabel.size());
    EXPECT_EQ(figure("Purchase Price"), purchase + (purchase == "0" ? " (not owned)" : ""));
    // The percentages and the P/E are the figures whose texts the run cut
    // to three characters, shown whole.
    const StockVerdict& stock = week.stocks[i];
    const RangeFigures figures =
        rangeFigures(stock.record.prices, stock.price, stock.record.earnings);
    // Repeats the shortening of the screen, so one computed value can be checked twice: cut
    // against the transcript, rounded against the page.
    auto cut = [](float value) { return stripped(firstThree(numberText(value))); };
    // Stops here when a percentage is absent, because the lines below read both without asking.
    ASSERT_TRUE(figures.lowPercent && figures.highPercent);
    EXPECT_EQ(cut(*figures.lowPercent), shownAfter("Price to 40 Wk low= ", '%'));
    EXPECT_EQ(cut(*figures.highPercent), shownAfter("Price to 40 Wk high= ", '%'));
    EXPECT_EQ(figure("Price to 40 Wk low"), pageText(*figures.lowPercent, 1, "\u00A0%"));
    EXPECT_EQ(figure("Price to 40 Wk high"), pageText(*figures.highPercent, 1, "\u00A0%"));
    if (figures.ratio) {
      EXPECT_EQ(cut(*figures.ratio), shownAfter("P/E= ", '\n'));
      EXPECT_EQ(figure("P/E"), pageText(*figures.ratio, 0));
    } else {
      EXPECT_EQ(figure("P/E"), "No Earnings");
    }

    // The averages table: Prev then Curr, 5, 15 and 40 weeks.
    std::size_t from = section.find("class=\"averages\"");
    for (const char* label :
         {"Prev 5 Wk=", "Prev 15 Wk=", "Prev 40 Wk=", "Curr 5 Wk=", "Curr 15 Wk=", "Curr 40 Wk="}) {
      SCOPED_TRACE(label);
      const std::size_t p = shown.find(label);
      ASSERT_NE(p, std::string::npos);
      EXPECT_EQ(between(section, from, "<td class=\"n\">", "<"),
                numberAt(shown, p + std::string(label).size()));
    }

    // The recommendation: the lines from the trend summary to the empty line.
    const std::size_t trendLine = shown.find("Trend Summary-->");
    ASSERT_NE(trendLine, std::string::npos);
    const std::size_t lineEnd = shown.find('\n', trendLine);
    std::size_t f = 0;
    EXPECT_EQ(unescaped(between(section, f, "<p class=\"trend pc\">", "<")),
              shown.substr(trendLine, lineEnd - trendLine));
    std::string recommendation;
    // Joins the lines that the screen wrapped, with one blank between them, because the page holds
    // the recommendation as one text.
    for (std::size_t p = lineEnd + 1; p < shown.size();) {
      const std::size_t e = shown.find('\n', p);
      const std::string text = stripped(shown.substr(p, e - p));
      if (text.empty()) break;
      recommendation += (recommendation.empty() ? "" : " ") + text;
      p = e + 1;
    }
    f = 0;
    const std::string rule = std::to_string(week.stocks[i].recommendation.rule);
    EXPECT_EQ(unescaped(between(section, f, "<p class=\"recommendation\">", "</p>")),
              "Rule " + rule + ": " + recommendation);

    // The signals table's row for the stock.
    std::size_t r = html.find("<a class=\"pc\" href=\"#stock-" + std::to_string(record) + "\">");
    ASSERT_NE(r, std::string::npos);
    EXPECT_EQ(between(html, r, "<td class=\"n\">", "<"),
              stripped(numberText(toSingleOrOverflow(numberFromText(typed[i])))));
    // The blank in front matters: without it the label would also be found inside "15 Wk ->".
    EXPECT_EQ(between(html, r, "<td class=\"t\">", "<"), shownAfter(" 5 Wk ->", ' '));
    EXPECT_EQ(between(html, r, "<td class=\"t\">", "<"), shownAfter("15 Wk ->", ' '));
    // The 40 week trend ends its line on the screen, so it is read up to the line end and not to a
    // blank.
    EXPECT_EQ(between(html, r, "<td class=\"t\">", "<"), shownAfter("40 Wk ->", '\n'));
    EXPECT_EQ(between(html, r, "<td class=\"t\">", "<"), purchase == "0" ? "no" : "yes");
    EXPECT_EQ(between(html, r, "<td class=\"n\">", "<"), rule);
    // Only moves r past this cell; its text is not compared.
    between(html, r, "<td>", "<");
    EXPECT_EQ(unescaped(between(html, r, "<td>", "</td>")), recommendation);

    // The chart ends at this week: its last price mark at the price typed,
    // its last average point at the Curr 5 Wk average the run showed.
    const ChartScaleRead scale = scaleOf(section);
    const std::size_t marks = section.find("<path class=\"price\" d=\"");
    // The offset of 25 lies beyond the quote that opens the path data, so the next quote found is
    // the closing one. Searching back from it for M gives the newest mark, whose y follows the
    // blank after x.
    const std::size_t lastMark = section.rfind('M', section.find('"', marks + 25));
    const std::size_t markY = section.find(' ', lastMark) + 1;
    // The mark starts 2 units above its price, as y grows downwards, hence the + 2. The tolerance
    // is one part in 16000 of the scale's span and needs the last label to be the higher one.
    EXPECT_NEAR(scale.value(std::stod(section.substr(markY)) + 2), stock.price,
                (scale.v1 - scale.v0) / 16000);
    const std::size_t curve = section.find("<polyline class=\"average\" points=\"");
    // An offset of 36 likewise passes the opening quote of the points; the last comma before the
    // closing quote separates x and y of the newest point.
    const std::size_t lastPoint = section.rfind(',', section.find('"', curve + 36));
    const std::size_t curr5 = shown.find("Curr 5 Wk=");
    // The label "Curr 5 Wk=" has 10 characters, so the number starts at curr5 + 10.
    EXPECT_NEAR(scale.value(std::stod(section.substr(lastPoint + 1))),
                std::stod(numberAt(shown, curr5 + 10)), (scale.v1 - scale.v0) / 16000);
  }

  // The table lists the stocks in the order of the actions they ask for.
  std::size_t t = html.find("<tbody>");
  // t moves past each link found, so the rows must come in exactly this order.
  for (const StockVerdict& stock : byAction(week.stocks)) {
    EXPECT_EQ(between(html, t, "href=\"#stock-", "\""), std::to_string(stock.recordNumber));
  }
}

INSTANTIATE_TEST_SUITE_P(Markets, ReportAfterRuns,
                         ::testing::Values(Market::BULL, Market::BEAR, Market::UNCERTAIN),
                         [](const ::testing::TestParamInfo<Market>& market) {
                           // The market's text becomes part of the test name, so it has to be
                           // unique and made of letters, digits or underscores, as GoogleTest
                           // requires.
                           return std::string(marketConditionText(market.param));
                         });

TEST(Report, AFileWithoutStocksHasNoTable) {
  const std::string html = reportHtml(weekVerdicts({}), "2026-12-23");
  EXPECT_NE(html.find("<p>MARKET.DAT holds no stocks.</p>"), std::string::npos);
  EXPECT_EQ(html.find("<table class=\"signals\">"), std::string::npos);
  EXPECT_NE(html.find("0 stocks."), std::string::npos);
}

TEST(Report, ChartsWithoutOverflowOrOverlap) {
  struct Case {
    const char* what;
    std::vector<float> prices;
    float purchasePrice;
    const char* expect;
  };
  // Each case names a text that its page must contain. Averaging five of the largest singles
  // overflows, so that chart is replaced by a message. From -3e38 to 3e38 both ends are finite but
  // their distance, 6e38, does not fit a single, and the curve must still be drawn.
  const Case cases[] = {
      {"zero weeks", {}, 0, "points=\""},
      {"split history", trend(25, 0, 20), 60, "above the chart's scale"},
      {"the largest single", trend(FLT_MAX, 0), 0,
       "No chart: a price or its 5-week average is not a finite number"},
      {"a range of singles beyond a single", {-3e38f, 3e38f}, 0, "points=\""},
      {"owned inside the scale", trend(20, 0.25f), 25, "<line class=\"purchase\" x1=\"52\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Three blank records take the places of the market records, so the stock becomes record 4.
    std::vector<StockRecord> records(3);
    std::vector<float> prices = c.prices;
    if (std::string(c.what) == "split history")
      for (int i = 0; i < 21; ++i) prices.push_back(50);
    records.push_back(makeRecord("ONE", c.purchasePrice, 0, prices));
    const std::string html = reportHtml(weekVerdicts(records), "2026-12-23");
    EXPECT_NE(html.find(c.expect), std::string::npos);
    // The whole page is searched, so fixed wording that contains "nan" or "inf" would fail this
    // test as well.
    EXPECT_EQ(html.find("nan"), std::string::npos);
    EXPECT_EQ(html.find("inf"), std::string::npos);
  }
}

}  // namespace
}  // namespace blv
