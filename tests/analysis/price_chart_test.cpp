#include "analysis/price_chart.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime_error.h"
#include "program/console.h"
#include "screen/braille.h"
#include "tests/support/errors.h"
#include "tests/support/screen_text.h"
#include "tests/support/scripted_device.h"

namespace blv {
namespace {

// A 40-week history: every slot `rest`, except the slots given.
PriceSlots history(float rest, std::vector<std::pair<int, float>> slots = {}) {
  PriceSlots prices;
  prices.fill(rest);
  for (const auto& [slot, value] : slots) prices[slot] = value;
  return prices;
}

// Prices between 20.40 and 23.60: this week 23, the week before 23.60.
const PriceSlots LABELLED = history(21.0f, {{1, 23.0f}, {2, 23.6f}, {3, 20.4f}});

const DisplayMode& probeMode(std::int16_t mode) {
  const DisplayMode* m = findDisplayMode(mode);
  if (m == nullptr) throw std::invalid_argument("mode");
  return *m;
}

class PriceChartTest : public ::testing::Test {
 protected:
  PriceChartTest() { device.acceptGrids({{25, 80}, {30, 80}}); }

  void draw(std::int16_t mode, const PriceSlots& prices) {
    display.switchMode(mode);
    const DisplayMode& m = probeMode(mode);
    drawPriceChart(console, display, prices, m.xScale, m.yScale);
  }

  bool lit(int x, int y) const { return console.screen().pixel(x, y) != 0; }
  std::string pixelRow(int y, int x1, int x2) const {
    std::string text;
    for (int x = x1; x <= x2; ++x) text.push_back(lit(x, y) ? '#' : '.');
    return text;
  }
  std::string pixelColumn(int x, int y1, int y2) const {
    std::string text;
    for (int y = y1; y <= y2; ++y) text.push_back(lit(x, y) ? '#' : '.');
    return text;
  }
  int litIn(int x1, int y1, int x2, int y2) const {
    int count = 0;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) count += lit(x, y);
    return count;
  }
  std::string row(int r) const { return rowText(console.screen(), r); }

  ScriptedDevice device;
  Console console{device};
  Display display{console};
};

const std::string LEGEND = "-40        -30       -20        -10        Cur";

TEST_F(PriceChartTest, Mode2Geometry) {
  draw(2, LABELLED);
  // Chart area: pixel rows 68 to 164 (120 and 288 times 0.5714285, cut down),
  // columns 100 to 450; the border lies around it in colour 1.
  EXPECT_EQ(pixelRow(67, 98, 452), "." + std::string(353, '#') + ".");
  EXPECT_EQ(pixelRow(165, 98, 452), "." + std::string(353, '#') + ".");
  EXPECT_EQ(pixelColumn(99, 66, 166), "." + std::string(99, '#') + ".");
  EXPECT_EQ(pixelColumn(451, 66, 166), "." + std::string(99, '#') + ".");

  // Week ticks at design x 5, 85, 170, 255, 340 from y 165 to 168 (rows 94
  // and 95 of the area).
  for (int x : {105, 185, 270, 355, 440}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(pixelColumn(x, 161, 165), ".##.#");
  }

  // Dashed grid lines at design y 42, 84, 126: area rows 23, 47, 71.
  for (int y : {91, 115, 139}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(pixelRow(y, 99, 119), "#####....####....####");
    EXPECT_EQ(pixelRow(y - 1, 100, 119), std::string(20, '.'));
  }

  // This week's price 23 at design y 56: a bar over design y 55 to 57
  // (area rows 31 and 32) at design x 325.
  EXPECT_EQ(pixelColumn(425, 97, 102), "..##..");
  EXPECT_FALSE(lit(424, 99));
  EXPECT_FALSE(lit(426, 99));

  // The curve starts with a single point at design x 328: its first average,
  // 22, lies at design y 84, pixel row 48 of the area. Nothing joins it to
  // the last thing drawn before (the tick at design x 340).
  EXPECT_TRUE(lit(428, 116));
  EXPECT_EQ(litIn(429, 117, 439, 138), 0);
  EXPECT_EQ(litIn(429, 140, 439, 160), 0);
}

TEST_F(PriceChartTest, Mode12Geometry) {
  draw(12, LABELLED);
  // 120 and 288 times 1.271428: rows 152 to 366.
  EXPECT_EQ(pixelRow(151, 98, 452), "." + std::string(353, '#') + ".");
  EXPECT_EQ(pixelRow(367, 98, 452), "." + std::string(353, '#') + ".");
  // The legend on text row 22 (pixel rows 336 to 351) paints its cells over
  // the chart's left border.
  EXPECT_EQ(pixelColumn(99, 330, 356), std::string(6, '#') + std::string(16, '.') + "#####");
  // Ticks from design y 165 to 168: area rows 209 to 213.
  EXPECT_EQ(pixelColumn(105, 360, 367), ".#####.#");
  // Grid lines at area rows 53, 106, 160.
  for (int y : {205, 258, 312}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(pixelRow(y, 100, 107), "####....");
    EXPECT_EQ(pixelRow(y, 444, 450), "####...");
  }
  // This week's bar over design y 55 to 57: area rows 69 to 72.
  EXPECT_EQ(pixelColumn(425, 219, 226), "..####..");
  EXPECT_EQ(row(22), std::string(11, ' ') + LEGEND + std::string(23, ' '));
}

TEST_F(PriceChartTest, TheChartShowsThroughTheBlanksOfTheSummaryBelowIt) {
  display.switchMode(10);
  // A stock's summary after a split reaches down to row 12: its blanks do
  // not hide the chart drawn over them, its characters stay.
  for (int r = 9; r <= 12; ++r) {
    console.moveCursor(r, 1);
    console.printText("     Prev  5 Wk= 17.5   Prev 15 Wk= 17.7   Prev 40 Wk= 17.72", true);
  }
  const DisplayMode& m = probeMode(10);
  drawPriceChart(console, display, LABELLED, m.xScale, m.yScale);
  const Screen& screen = console.screen();
  auto showsPixels = [&](int r, int c) {
    return cellShowsPixels(screen, r, c) && screen.cellLit(r, c);
  };
  for (int r = 10; r <= 12; ++r) {
    SCOPED_TRACE(r);
    EXPECT_TRUE(showsPixels(r, 13));  // the left border, under a blank
  }
  // The top border crosses row 9 under "Wk=": the characters stay.
  EXPECT_TRUE(screen.cellLit(9, 14));
  EXPECT_FALSE(showsPixels(9, 14));
  EXPECT_EQ(screen.cell(9, 14).code, 'W');
  EXPECT_TRUE(showsPixels(9, 23));  // the top border, under a blank of row 9
}

TEST_F(PriceChartTest, LegendAndLabelsInTheTextGrid) {
  draw(10, LABELLED);
  EXPECT_EQ(row(22), std::string(11, ' ') + LEGEND + std::string(23, ' '));
  EXPECT_EQ(console.screen().cursorRow(), 21);
  EXPECT_EQ(console.screen().cursorColumn(), 9);  // after the last label " 19 "
}

TEST_F(PriceChartTest, ScaleLabels) {
  struct Case {
    const char* what;
    PriceSlots prices;
    std::string labels[5];  // rows 9, 12, 15, 18, 21 from column 5
  };
  const Case cases[] = {
      {"20.40 to 23.60", LABELLED, {" 25 ", " 23.5 ", " 22 ", " 20.5 ", " 19 "}},
      // Halves go to the even neighbour: 20.5 gives 20, 21.5 gives 22.
      {"all 20.5", history(20.5f), {" 21 ", " 20.5 ", " 20 ", " 19.5 ", " 19 "}},
      {"all 21.5", history(21.5f), {" 23 ", " 22.5 ", " 22 ", " 21.5 ", " 21 "}},
      {"empty weeks",
       history(10.0f, {{31, 0}, {35, 0}, {40, 0}}),
       {" 11 ", " 8 ", " 5 ", " 2 ", "-1 "}},
      // The lowest value starts at 9999, so higher prices keep it there.
      {"all 12000",
       history(12000.0f),
       {" 12001 ", " 11500.25 ", " 10999.5 ", " 10498.75 ", " 9998 "}},
  };
  const int rows[5] = {9, 12, 15, 18, 21};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    draw(10, c.prices);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(rows[i]);
      const std::string& label = c.labels[i];
      EXPECT_EQ(row(rows[i]).substr(0, 20), "    " + label + std::string(16 - label.size(), ' '));
    }
  }
}

TEST_F(PriceChartTest, EmptyWeeksAreMarkedJustAboveTheBottomEdge) {
  // Lowest 0: chartBottom -1, chartRange 12; an empty week lies at design
  // y 168 - 14 = 154, its bar over 153 to 155 (area rows 87 and 88).
  draw(2, history(10.0f, {{31, 0}, {35, 0}, {40, 0}}));
  EXPECT_EQ(pixelColumn(153, 154, 165), ".##........#");  // week 35 at design x 53
  EXPECT_EQ(pixelColumn(113, 154, 165), ".##........#");  // week 40 at design x 13
  // A week of 10 lies at design y 14: bar over 13 to 15, area rows 7 and 8.
  EXPECT_EQ(pixelColumn(425, 74, 77), ".##.");
}

TEST_F(PriceChartTest, FiveWeekSumIsRoundedAfterEveryAddition) {
  // Weeks 1 to 5: 20.49 four times, then 22.49. Rounded after each addition
  // the sum is 102 and the average 20 (design y 144 on a scale of 19 to 26);
  // the exact sum 104.45 would give 21 (design y 120).
  draw(10, history(20.49f, {{5, 22.49f}, {40, 24.6f}}));
  EXPECT_TRUE(lit(428, 264));
  EXPECT_FALSE(lit(428, 240));
}

TEST_F(PriceChartTest, PricesAboveSixThousandFiveHundredChart) {
  // Five weeks of 7000 sum to 35000, beyond 16 bits. Scale 6999 to 7004.
  draw(10, history(7000.0f, {{40, 7003.0f}}));
  EXPECT_EQ(row(12).substr(0, 14), "     7002.75  ");
  // The averages of 7000 lie at design y 168 - 33 = 135 (pixel row 255), the
  // curve dotted from design x 328 leftwards; week 1's bar stands at 325.
  EXPECT_EQ(pixelRow(255, 420, 428), "#..###.##");
  EXPECT_EQ(pixelColumn(425, 253, 257), ".###.");
  // The last average (weeks 36 to 40) is 7001, at design y 101, x 48: the
  // curve's last stretch rises to pixel row 221 and no higher.
  EXPECT_GT(litIn(148, 221, 151, 230), 0);
  EXPECT_EQ(litIn(146, 205, 158, 220), 0);
}

TEST_F(PriceChartTest, CurveIsRoundedToTheNearestPixelRow) {
  // Averages of 7000 at design y 135: 171.64 in mode 12, drawn on area row
  // 172 (pixel row 324), not cut down to 171.
  draw(12, history(7000.0f, {{40, 7003.0f}}));
  EXPECT_EQ(pixelRow(324, 425, 428), "#.##");  // week 1's bar, then the dots
  EXPECT_EQ(pixelRow(323, 426, 428), "...");
}

TEST_F(PriceChartTest, PricesBeyondSixteenBitsChart) {
  // 40000 every week: the lowest stays at its start of 9999, so the scale
  // runs from 9998 to 40001 and every week's bar stands at design y 1.
  draw(10, history(40000.0f));
  EXPECT_EQ(row(9).substr(0, 10), "     40001");
  EXPECT_EQ(row(21).substr(0, 9), "     9998");
  // Border row 119, then the bar over rows 120 to 122 (design y 0 to 2).
  EXPECT_EQ(pixelColumn(425, 119, 123), "####.");
  EXPECT_EQ(pixelColumn(113, 119, 123), "####.");
}

TEST_F(PriceChartTest, AnyPriceASingleHoldsChartsInsideTheArea) {
  struct Case {
    const char* what;
    PriceSlots prices;
    const char* week1;  // week 1's column of pixels, rows 119 to 123 or 284 to 289
  };
  // Border rows 119 and 289; a bar at design y 0 shows its rows 120 and 121,
  // one at y 1 rows 120 to 122, one at y 168 rows 287 and 288.
  const Case cases[] = {
      {"the largest single every week", history(FLT_MAX), "###.."},
      {"the largest single this week, 20 before", history(20.0f, {{1, FLT_MAX}}), "###.."},
      {"3E+38 this week, empty weeks before", history(0.0f, {{1, 3e38f}}), "###.."},
      {"20 this week, the largest single before", history(FLT_MAX, {{1, 20.0f}}), "...###"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    draw(10, c.prices);
    std::string week1 = c.week1[0] == '#' ? pixelColumn(425, 119, 123) : pixelColumn(425, 284, 289);
    EXPECT_EQ(week1, c.week1);
  }
}

TEST_F(PriceChartTest, ScaleIsFormedInSingles) {
  struct Case {
    const char* what;
    PriceSlots prices;
    float top, bottom, range;
  };
  const Case cases[] = {
      {"prices from 20.40 to 23.60", LABELLED, 25, 19, 6},
      {"one price: the range is still 2", history(9999.4f), 10000, 9998, 2},
      {"the largest single", history(FLT_MAX), FLT_MAX, 9998, FLT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChartScale scale = chartScale(c.prices);
    EXPECT_EQ(scale.top, c.top);
    EXPECT_EQ(scale.bottom, c.bottom);
    EXPECT_EQ(scale.range, c.range);
  }
  // A range from -3E+38 to 3E+38 does not fit a single.
  EXPECT_EQ(errorNumberOf([&] {
              chartScale(history(-3e38f, {{1, 3e38f}}));
            }),
            ErrorNumber::OVERFLOW);
}

TEST_F(PriceChartTest, DrawsOverTheSummaryAndLeavesTheViewportSet) {
  display.switchMode(10);
  console.printText("ACME TOOLS", true);
  const DisplayMode& m = probeMode(10);
  drawPriceChart(console, display, LABELLED, m.xScale, m.yScale);
  EXPECT_EQ(row(1).substr(0, 11), "ACME TOOLS ");
  EXPECT_FALSE(lit(100, 120));
  display.point(0, 0);
  EXPECT_TRUE(lit(100, 120));
}

TEST_F(PriceChartTest, Mode3ScalesBothWays) {
  draw(3, LABELLED);
  // 100 and 450 times 1.125: columns 112 to 506; 120 and 288 times
  // 0.9942857: rows 119 to 286.
  EXPECT_EQ(pixelRow(118, 110, 508), "." + std::string(397, '#') + ".");
  EXPECT_EQ(pixelColumn(111, 117, 288), "." + std::string(170, '#') + ".");
  // Week 1 at design x 325: pixel 365 (365.625 cut down) in the area.
  EXPECT_TRUE(lit(112 + 365, 119 + 54));
}

}  // namespace
}  // namespace blv
