/*
 * Checks the geometry of a 40-week price chart computed from the prices and two factors that turn
 * design units into pixels. The prices set the scale, the scale places the price marks and the
 * curve of five-week averages, and each position exists both in design units and in pixels. Design
 * y runs downwards from 0 at the top to 168 at the bottom. A value that does not fit is reported
 * inside the result, next to the parts already formed, so tests check the overflow field before
 * relying on the rest.
 */
#include "rules/chart_geometry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace blv {
namespace {

// A 40-week history: every slot `rest`, except the slots given.
PriceSlots history(float rest, std::vector<std::pair<int, float>> slots = {}) {
  // Slots are addressed by week number, from 1 for the current week to 40 for the oldest.
  PriceSlots prices;
  prices.fill(rest);
  for (const auto& [slot, value] : slots) prices[slot] = value;
  return prices;
}

// Weeks 1 to 20 at 25, weeks 21 to 40 at 50: a 2-for-1 split that was not
// adjusted for.
PriceSlots splitHistory() {
  PriceSlots prices = history(50.0f);
  for (int week = 1; week <= 20; ++week) prices[week] = 25.0f;
  return prices;
}

std::vector<std::string> labelTexts(const ChartGeometry& g) {
  std::vector<std::string> texts;
  for (const ScaleLabel& label : g.labels) texts.push_back(label.text);
  return texts;
}

// In the first case 23.6 leads to a top of 25 and 20.4 to a bottom of 19, and the labels divide
// the range of 6 into steps of 1.5. The average of 23, 23.6, 20.4, 21 and 21 is 21.8 and is kept
// as the whole number 22.
TEST(ChartGeometryTest, ScaleLabelsMarksAndCurve) {
  struct Case {
    const char* what;
    PriceSlots prices;
    ChartScale scale;
    std::vector<std::string> labels;
    int week1Y, week40Y;  // design y of the marks of this week and week 40
    double firstAverage, lastAverage;
    int firstAverageY, lastAverageY;
  };
  // The expected y is 168 less the whole part of the height above the bottom. For a price of 50 on
  // the scale from 24 to 51 that height is 26 / 27 * 168 = 161.8, cut to 161, which gives 7.
  const Case cases[] = {
      {"20.40 to 23.60",
       history(21.0f, {{1, 23.0f}, {2, 23.6f}, {3, 20.4f}}),
       {25, 19, 6},
       {" 25", " 23.5", " 22", " 20.5", " 19"},
       56,
       112,
       22,
       21,
       84,
       112},
      // A stock without any weeks yet: every slot 0.
      {"zero weeks",
       history(0.0f),
       {1, -1, 2},
       {" 1", " .5", " 0", "-.5", "-1"},
       84,
       84,
       0,
       0,
       84,
       84},
      {"split history",
       splitHistory(),
       {51, 24, 27},
       {" 51", " 44.25", " 37.5", " 30.75", " 24"},
       162,
       7,
       25,
       50,
       162,
       7},
      // The lowest value starts at 9999, so higher prices keep the bottom
      // at 9998.
      {"huge prices",
       history(30000.0f, {{40, 32000.0f}}),
       {32001, 9998, 22003},
       {" 32001", " 26500.25", " 20999.5", " 15498.75", " 9998"},
       16,
       1,
       30000,
       30400,
       16,
       13},
      {"prices beyond 16 bits",
       history(40000.0f),
       {40001, 9998, 30003},
       {" 40001", " 32500.25", " 24999.5", " 17498.75", " 9998"},
       1,
       1,
       40000,
       40000,
       1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChartGeometry g = chartGeometry(c.prices, 1.0f, 1.0f);
    ASSERT_FALSE(g.overflow);
    EXPECT_EQ(g.scale.top, c.scale.top);
    EXPECT_EQ(g.scale.bottom, c.scale.bottom);
    EXPECT_EQ(g.scale.range, c.scale.range);
    EXPECT_EQ(labelTexts(g), c.labels);
    ASSERT_EQ(g.marks.size(), 40u);
    EXPECT_EQ(g.marks.front().design.y, c.week1Y);
    EXPECT_EQ(g.marks.back().design.y, c.week40Y);
    // Five weeks go into each average, so 40 weeks give 36 points.
    ASSERT_EQ(g.curve.size(), 36u);
    EXPECT_EQ(g.curve.front().average, c.firstAverage);
    EXPECT_EQ(g.curve.back().average, c.lastAverage);
    EXPECT_EQ(g.curve.front().design.y, c.firstAverageY);
    EXPECT_EQ(g.curve.back().design.y, c.lastAverageY);
    for (const PriceMark& mark : g.marks) {
      EXPECT_GE(mark.design.y, 0);
      EXPECT_LE(mark.design.y, CHART_HEIGHT);
    }
  }
}

// Week numbers grow into the past while x grows to the right, so the first point lies furthest
// right and the last furthest left: 35 steps of 8 units from 328 to 48. The first point has no
// predecessor to be joined to.
TEST(ChartGeometryTest, EachAverageBelongsToItsFiveWeeks) {
  const ChartGeometry g = chartGeometry(splitHistory(), 1.0f, 1.0f);
  ASSERT_EQ(g.curve.size(), 36u);
  for (std::size_t i = 0; i < g.curve.size(); ++i) {
    const AveragePoint& p = g.curve[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(p.firstWeek, static_cast<int>(i) + 1);
    EXPECT_EQ(p.lastWeek, p.firstWeek + 4);
    // 3 design units right of the mark of its most recent week.
    EXPECT_EQ(p.design.x, g.marks[i].design.x + 3);
    EXPECT_EQ(p.joined, i > 0);
  }
  EXPECT_EQ(g.curve.front().design.x, 328);
  EXPECT_EQ(g.curve.back().design.x, 48);
  // Weeks 17 to 21: four of 25 and one of 50, the sum rounded after every
  // addition: 150 / 5 = 30.
  EXPECT_EQ(g.curve[16].average, 30);
}

// Five weeks at FLT_MAX add up to more than a single holds, and prices this large are far beyond
// any integer type. Neither may count as an overflow or push a point out of the area, as long as
// the range itself still fits.
TEST(ChartGeometryTest, AnyPriceASingleHoldsChartsInsideTheArea) {
  const PriceSlots cases[] = {history(FLT_MAX), history(20.0f, {{1, FLT_MAX}}),
                              history(FLT_MAX, {{1, 20.0f}}), history(-1e30f, {{7, 1e30f}})};
  for (const PriceSlots& prices : cases) {
    const ChartGeometry g = chartGeometry(prices, 1.0f, 1.0f);
    ASSERT_FALSE(g.overflow);
    ASSERT_EQ(g.marks.size(), 40u);
    ASSERT_EQ(g.curve.size(), 36u);
    for (const PriceMark& mark : g.marks) {
      EXPECT_GE(mark.design.y, 0);
      EXPECT_LE(mark.design.y, CHART_HEIGHT);
    }
    for (const AveragePoint& point : g.curve) {
      EXPECT_GE(point.design.y, 0);
      EXPECT_LE(point.design.y, CHART_HEIGHT);
    }
  }
}

// A flat price of 10 lies in the middle of its scale, at design y 84. Times 0.5714285 that is just
// under 48, which shows the two ways of rounding: the curve goes to 48, the top of a mark to 47.
TEST(ChartGeometryTest, FrameAndLabelsInTheModesPixelsAndCells) {
  // 640 x 200: the area from pixel rows 68 to 164 (120 and 288 times
  // 0.5714285, cut down).
  const ChartGeometry g = chartGeometry(history(10.0f), 1.0f, 0.5714285f);
  EXPECT_EQ(g.pixelLeft, 100);
  EXPECT_EQ(g.pixelTop, 68);
  EXPECT_EQ(g.pixelRight, 450);
  EXPECT_EQ(g.pixelBottom, 164);
  ASSERT_EQ(g.ticks.size(), 5u);
  ASSERT_EQ(g.weekLabels.size(), 5u);
  const std::string weeks[] = {"-40", "-30", "-20", "-10", "Cur"};
  const int tickX[] = {5, 85, 170, 255, 340};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g.weekLabels[i].text, weeks[i]);
    EXPECT_EQ(g.weekLabels[i].designX, tickX[i]);
    EXPECT_EQ(g.ticks[i].design1.x, tickX[i]);
  }
  ASSERT_EQ(g.gridLines.size(), 3u);
  EXPECT_EQ(g.gridLines[1].design1.y, 84);
  EXPECT_EQ(g.gridLines[1].pixel1.y, 47);  // 47.99999 cut down
  // The labels are 42 design units apart, which is 24 pixels here, or three text rows of 8 pixels.
  const int rows[] = {9, 12, 15, 18, 21};
  const int lineY[] = {0, 42, 84, 126, 168};
  ASSERT_EQ(g.labels.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g.labels[i].row, rows[i]);
    EXPECT_EQ(g.labels[i].column, 5);
    EXPECT_EQ(g.labels[i].designY, lineY[i]);
  }
  // The curve's y is rounded to the nearest pixel, the marks' cut down.
  EXPECT_EQ(g.curve.front().pixel.y, 48);
  EXPECT_EQ(g.marks.front().pixelTop, 47);
  EXPECT_EQ(g.marks.front().pixelBottom, 48);
}

// The results show the order of the work: ticks, scale labels, marks, curve. A range of 6e38 or an
// infinite price stops it before the labels. A NaN in week 3 does not disturb the scale, so the
// labels and the marks of weeks 1 and 2 exist before it stops.
TEST(ChartGeometryTest, AValueThatDoesNotFitKeepsWhatWasFormedBeforeIt) {
  struct Case {
    const char* what;
    PriceSlots prices;
    std::size_t labels, marks, curve;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"a range beyond a single", history(-3e38f, {{1, 3e38f}}), 0, 0, 0},
      {"a NaN in week 3", history(10.0f, {{3, nan}}), 5, 2, 0},
      {"an infinity in week 40", history(10.0f, {{40, -INFINITY}}), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChartGeometry g = chartGeometry(c.prices, 1.0f, 1.0f);
    ASSERT_TRUE(g.overflow);
    // The error is handed back as a value and not thrown, so that the parts formed before it
    // remain available to the caller.
    EXPECT_EQ(g.overflow->number(), ErrorNumber::OVERFLOW);
    EXPECT_EQ(g.ticks.size(), 5u);
    EXPECT_EQ(g.labels.size(), c.labels);
    EXPECT_EQ(g.marks.size(), c.marks);
    EXPECT_EQ(g.curve.size(), c.curve);
  }
}

}  // namespace
}  // namespace blv
