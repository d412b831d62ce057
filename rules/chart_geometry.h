// The 40-week price chart as a value: what the chart shows, worked out from
// the prices and the display mode's scale factors before anything is drawn.
//
// Coordinates come twice. Design coordinates are those of the 640 x 350
// design grid, relative to the chart area's top-left corner (the area is 350
// wide and 168 high); the report draws them as vectors. Pixel coordinates are
// the design ones scaled to the mode and converted as the terminal chart
// converts them; the terminal paints those.
//
// Invariants: the elements are listed in the order the chart paints them
// (area, ticks, grid lines, legend, scale labels, price marks from this week
// back, the average curve from weeks 1-5 back). When a value does not fit
// (overflow holds the error), the elements formed before it are there and none after
// it, so a painter that paints what is there and then reports the overflow
// draws exactly what the chart drew before its failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime_error.h"
#include "data/market_file.h"

namespace blv {

// The chart's price scale: the highest and the lowest of slots 1 to 40, each
// rounded to a whole number (starting from 0 and 9999), plus and minus 1.
struct ChartScale {
  float top = 0;
  float bottom = 0;
  float range = 0;  // top - bottom, at least 2
};

// Forms the price scale of slots 1 to 40; raises error 6 ("Overflow") when
// a value of it does not fit a single.
ChartScale chartScale(const PriceSlots& workPrices);

struct ChartPoint {
  int x = 0;
  int y = 0;
};

// A straight line in the chart area with its 16-bit style mask.
struct ChartLine {
  ChartPoint design1, design2;
  ChartPoint pixel1, pixel2;
  std::uint16_t style = 0xFFFF;
};

// A label of the price scale: its text cell, the design y of the line it
// names (0 the top border, 168 the bottom border) and its number text.
struct ScaleLabel {
  int row = 0;
  int column = 0;
  int designY = 0;
  std::string text;
};

// A week's label under the chart ("-40" ... "Cur") at its tick's design x.
struct WeekLabel {
  std::string_view text;
  int designX = 0;
};

// One week's price mark: a bar from y - 1 to y + 1 at x.
struct PriceMark {
  int week = 0;  // 1 this week ... 40
  float price = 0;
  ChartPoint design;
  int pixelX = 0;
  int pixelTop = 0;
  int pixelBottom = 0;
};

// One point of the 5-week average curve: the average of weeks firstWeek to
// lastWeek (firstWeek the most recent of them).
struct AveragePoint {
  int firstWeek = 0;
  int lastWeek = 0;
  double average = 0;  // a whole number
  ChartPoint design;
  ChartPoint pixel;
  bool joined = false;  // a line from the point before, not a single point
};

struct ChartGeometry {
  float xScale = 0;
  float yScale = 0;
  // The chart area in absolute pixels, edges included; its border lies one
  // pixel outside.
  int pixelLeft = 0, pixelTop = 0, pixelRight = 0, pixelBottom = 0;
  std::vector<ChartLine> ticks;      // solid, at the five week labels
  std::vector<ChartLine> gridLines;  // dashed, at the three quarters
  int legendRow = 0;
  int legendColumn = 0;
  std::string_view legend;
  std::vector<WeekLabel> weekLabels;
  bool scaled = false;  // the price scale was formed
  ChartScale scale;
  std::vector<ScaleLabel> labels;  // top border, three quarters, bottom border
  std::vector<PriceMark> marks;
  std::vector<AveragePoint> curve;
  // The "Overflow" raised while the geometry was formed, if any.
  std::optional<RuntimeError> overflow;
};

inline constexpr int CHART_WIDTH = 350;
inline constexpr int CHART_HEIGHT = 168;
inline constexpr int CHART_WEEKS = 40;

// The chart of slots 1 to 40 for a mode with these scale factors.
ChartGeometry chartGeometry(const PriceSlots& prices, float xScale, float yScale);

// The design y of a price on a scale, not cut to whole units (for marks
// that are not weekly prices, such as the purchase price).
double designY(const ChartScale& scale, double price);

}  // namespace blv
