// The chart's geometry on the 640 x 350 design grid and in the pixels of a
// mode: a scaled coordinate is the design value times the mode's factor, cut
// down; the 5-week curve's y is rounded to the nearest pixel instead. Pixel
// coordinates, like all screen positions, are 16-bit.
//
// The price scale (top, bottom, range) holds whole numbers as singles, so
// every price a single can hold charts; the running 5-week sum and the
// curve's product (average - bottom) x 168 are formed in double, where no sum
// of prices can overflow. Every charted price lies between bottom and top, so
// every mark and every point of the curve has a design y from 0 to 168,
// whatever the prices.
#include "rules/chart_geometry.h"

#include <cmath>

#include "core/number_text.h"
#include "core/numeric.h"

namespace blv {

namespace {

constexpr std::uint16_t SOLID = 0xFFFF;
constexpr std::uint16_t DASHED = 0xF0F0;
constexpr std::string_view LEGEND = "-40        -30       -20        -10        Cur";
// Where the chart area lies on the design grid.
constexpr int AREA_LEFT = 100;
constexpr int AREA_TOP = 120;
constexpr int AREA_RIGHT = 450;
constexpr int AREA_BOTTOM = 288;

// A design-grid coordinate in pixels: scaled, then cut down.
int scaled(double design, float scale) {
  return toInteger16(cutDown(design * static_cast<double>(scale)));
}

ChartLine chartLine(ChartPoint from, ChartPoint to, float xScale, float yScale,
                    std::uint16_t style) {
  return ChartLine{from,
                   to,
                   {scaled(from.x, xScale), scaled(from.y, yScale)},
                   {scaled(to.x, xScale), scaled(to.y, yScale)},
                   style};
}

void formFrame(ChartGeometry& g) {
  g.pixelLeft = scaled(AREA_LEFT, g.xScale);
  g.pixelTop = scaled(AREA_TOP, g.yScale);
  g.pixelRight = scaled(AREA_RIGHT, g.xScale);
  g.pixelBottom = scaled(AREA_BOTTOM, g.yScale);

  const std::string_view weekTexts[] = {"-40", "-30", "-20", "-10", "Cur"};
  const int tickX[] = {5, 85, 170, 255, 340};
  for (int i = 0; i < 5; ++i) {
    g.ticks.push_back(chartLine({tickX[i], 165}, {tickX[i], 168}, g.xScale, g.yScale, SOLID));
    g.weekLabels.push_back(WeekLabel{weekTexts[i], tickX[i]});
  }
  for (int i = 1; i <= 3; ++i) {
    g.gridLines.push_back(
        chartLine({0, 42 * i}, {CHART_WIDTH, 42 * i}, g.xScale, g.yScale, DASHED));
  }
  g.legendRow = 22;
  g.legendColumn = 12;
  g.legend = LEGEND;
}

void formLabels(ChartGeometry& g) {
  const double range = g.scale.range;
  const double bottom = g.scale.bottom;
  g.labels.push_back(ScaleLabel{9, 5, 0, numberText(g.scale.top)});
  struct Quarter {
    int row;
    double fraction;
    int designY;
  };
  for (const Quarter& q : {Quarter{12, 0.75, 42}, Quarter{15, 0.5, 84}, Quarter{18, 0.25, 126}})
    g.labels.push_back(ScaleLabel{q.row, 5, q.designY,
                                  numberText(toSingleOrOverflow(range * q.fraction + bottom))});
  g.labels.push_back(ScaleLabel{21, 5, CHART_HEIGHT, numberText(g.scale.bottom)});
}

void formMarks(const PriceSlots& prices, ChartGeometry& g) {
  const double range = g.scale.range;
  const double bottom = g.scale.bottom;
  for (int week = 1; week <= CHART_WEEKS; ++week) {
    const double y = CHART_HEIGHT - cutDown((prices[week] - bottom) / range * CHART_HEIGHT);
    const int designX = 8 * (41 - week) + 5;
    PriceMark mark;
    mark.week = week;
    mark.price = prices[week];
    mark.pixelX = scaled(designX, g.xScale);
    mark.pixelTop = scaled(y - 1, g.yScale);
    mark.pixelBottom = scaled(y + 1, g.yScale);
    mark.design = ChartPoint{designX, toInteger16(y)};
    g.marks.push_back(mark);
  }
}

// Each average stands 3 design units right of the mark of its most recent
// week; a previous y of 0 (nothing drawn yet) starts the curve with a point.
void formCurve(const PriceSlots& prices, ChartGeometry& g) {
  const double range = g.scale.range;
  const double bottom = g.scale.bottom;
  double previousY = 0;
  for (int last = 5; last <= CHART_WEEKS; ++last) {
    double sum = 0;
    for (int week = last - 4; week <= last; ++week) sum = roundHalfEven(sum + prices[week]);
    AveragePoint point;
    point.firstWeek = last - 4;
    point.lastWeek = last;
    point.average = roundHalfEven(sum / 5);
    const double y = CHART_HEIGHT - cutDown((point.average - bottom) * CHART_HEIGHT / range);
    const int designX = 8 * (46 - last);
    point.design = ChartPoint{designX, toInteger16(y)};
    point.pixel = ChartPoint{scaled(designX, g.xScale),
                             toInteger16(roundHalfEven(y * static_cast<double>(g.yScale)))};
    point.joined = previousY != 0;
    g.curve.push_back(point);
    previousY = y;
  }
}

}  // namespace

ChartScale chartScale(const PriceSlots& prices) {
  double highest = 0;
  double lowest = 9999;
  for (int slot = 1; slot <= CHART_WEEKS; ++slot) {
    if (prices[slot] > highest) highest = roundHalfEven(prices[slot]);
    if (prices[slot] < lowest) lowest = roundHalfEven(prices[slot]);
  }
  // The range is formed from the whole numbers before they are stored, so
  // that it is at least 2 however large they are.
  return ChartScale{toSingleOrOverflow(highest + 1), toSingleOrOverflow(lowest - 1),
                    toSingleOrOverflow(highest - lowest + 2)};
}

double designY(const ChartScale& scale, double price) {
  return CHART_HEIGHT - (price - scale.bottom) / scale.range * CHART_HEIGHT;
}

ChartGeometry chartGeometry(const PriceSlots& prices, float xScale, float yScale) {
  ChartGeometry g;
  g.xScale = xScale;
  g.yScale = yScale;
  try {
    formFrame(g);
    g.scale = chartScale(prices);
    g.scaled = true;
    formLabels(g);
    formMarks(prices, g);
    formCurve(prices, g);
  } catch (const RuntimeError& error) {
    if (error.number() != ErrorNumber::OVERFLOW) throw;
    g.overflow = error;
  }
  return g;
}

}  // namespace blv
