// The chart is laid out on a design grid of 640 x 350 pixels and every
// coordinate is scaled to the mode in use: design value times the mode's
// factor, cut down (the 5-week curve's y is rounded to the nearest pixel
// instead). Pixel coordinates, like all screen positions, are 16-bit.
//
// The price scale (chartTop, chartBottom, chartRange) holds whole numbers as
// singles, so every price a single can hold charts; the running 5-week sum
// and the curve's product (average - chartBottom) x 168 are formed in double,
// where no sum of prices can overflow. Every charted price lies between
// chartBottom and chartTop, so every mark and every point of the curve has a
// design y from 0 to 168, whatever the prices.
#include "analysis/price_chart.h"

#include <cmath>
#include <string_view>

#include "common/console.h"
#include "common/error_trap.h"
#include "common/numeric.h"

namespace blv {

const ProbeMode PROBE_MODES[11] = {
    {12, 1.0f, 1.271428f, true}, {11, 1.0f, 1.371428f, true},   {10, 1.0f, 1.0f, true},
    {4, 1.0f, 1.142857f, true},  {8, 1.0f, 0.5714285f, true},   {2, 1.0f, 0.5714285f, true},
    {9, 1.0f, 1.0f, true},       {3, 1.125f, 0.9942857f, true}, {13, 0.0f, 0.0f, false},
    {7, 0.0f, 0.0f, false},      {1, 0.0f, 0.0f, false},
};

namespace {

constexpr int CHART_WEEKS = 40;
// Inside height of the chart area in design units.
constexpr int CHART_HEIGHT = 168;
constexpr std::uint16_t SOLID = 0xFFFF;
constexpr std::uint16_t DASHED = 0xF0F0;
constexpr std::uint16_t DOTTED = 0xCCCC;
constexpr std::string_view LEGEND = "-40        -30       -20        -10        Cur";

// A design-grid coordinate in pixels: scaled, then cut down.
int scaled(double design, float scale) {
  return toInteger16(cutDown(design * static_cast<double>(scale)));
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
  return ChartScale{toSingle(highest + 1), toSingle(lowest - 1), toSingle(highest - lowest + 2)};
}

void drawPriceChart(Console& console, Display& display, const PriceSlots& workPrices, float xScale,
                    float yScale) {
  display.setViewport(scaled(100, xScale), scaled(120, yScale), scaled(450, xScale),
                      scaled(288, yScale), 1);

  for (int x : {5, 85, 170, 255, 340})
    display.line(scaled(x, xScale), scaled(165, yScale), scaled(x, xScale), scaled(168, yScale),
                 SOLID);

  for (int i = 1; i <= 3; ++i)
    display.line(0, scaled(42 * i, yScale), scaled(350, xScale), scaled(42 * i, yScale), DASHED);

  console.moveCursor(22, 12);
  console.printText(LEGEND, true);

  const ChartScale scale = chartScale(workPrices);
  const double range = scale.range;
  const double bottom = scale.bottom;

  struct Label {
    int row;
    double fraction;
  };
  console.moveCursor(9, 5);
  console.printNumber(scale.top);
  for (const Label& label : {Label{12, 0.75}, Label{15, 0.5}, Label{18, 0.25}}) {
    console.moveCursor(label.row, 5);
    console.printNumber(toSingle(range * label.fraction + bottom));
  }
  console.moveCursor(21, 5);
  console.printNumber(scale.bottom);

  for (int week = 1; week <= CHART_WEEKS; ++week) {
    const double y = CHART_HEIGHT - cutDown((workPrices[week] - bottom) / range * CHART_HEIGHT);
    const int x = scaled(8 * (41 - week) + 5, xScale);
    display.filledBox(x, scaled(y - 1, yScale), x, scaled(y + 1, yScale));
  }

  // Each average stands 3 design units right of the mark of its most recent
  // week; a previous y of 0 (nothing drawn yet) starts the curve with a point.
  double previousY = 0;
  for (int last = 5; last <= CHART_WEEKS; ++last) {
    double sum = 0;
    for (int week = last - 4; week <= last; ++week) sum = roundHalfEven(sum + workPrices[week]);
    const double average = roundHalfEven(sum / 5);
    const double y = CHART_HEIGHT - cutDown((average - bottom) * CHART_HEIGHT / range);
    const int px = scaled(8 * (46 - last), xScale);
    const int py = toInteger16(roundHalfEven(y * static_cast<double>(yScale)));
    if (previousY == 0) {
      display.point(px, py);
    } else {
      display.lineTo(px, py, DOTTED);
    }
    previousY = y;
  }
}

}  // namespace blv
