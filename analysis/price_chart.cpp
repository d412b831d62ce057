// The chart is laid out on a design grid of 640 x 350 pixels and every
// coordinate is scaled to the mode in use: design value times the mode's
// factor, cut down (the 5-week curve's y is rounded to the nearest pixel
// instead). Pixel coordinates, like all screen positions, are 16-bit.
//
// The price scale (chartTop, chartBottom, chartRange) is 16-bit as well: a
// price whose rounded value does not fit raises "Overflow". The running
// 5-week sum and the curve's product (average - chartBottom) x 168 would not
// fit 16 bits for prices above about 6,550, so they are held in 32-bit
// integers; since every charted price lies within the 16-bit scale, a sum of
// five of them cannot overflow there.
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

// x rounded half to even as a 32-bit integer; "Overflow" when it does not fit
// or is not a number.
std::int32_t toInteger32(double x) {
  if (!std::isfinite(x)) raiseRuntimeError(6);
  const double r = roundHalfEven(x);
  if (r < -2147483648.0 || r > 2147483647.0) raiseRuntimeError(6);
  return static_cast<std::int32_t>(r);
}

struct PriceScale {
  std::int16_t top;
  std::int16_t bottom;
  std::int16_t range;
};

PriceScale priceScale(const PriceSlots& prices) {
  std::int16_t highest = 0;
  std::int16_t lowest = 9999;
  for (int slot = 1; slot <= CHART_WEEKS; ++slot) {
    if (prices[slot] > highest) highest = toInteger16(prices[slot]);
    if (prices[slot] < lowest) lowest = toInteger16(prices[slot]);
  }
  const std::int16_t top = toInteger16(highest + 1.0);
  const std::int16_t bottom = toInteger16(lowest - 1.0);
  return PriceScale{top, bottom, toInteger16(static_cast<double>(top) - bottom)};
}

}  // namespace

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

  const PriceScale scale = priceScale(workPrices);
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
    std::int32_t sum = 0;
    for (int week = last - 4; week <= last; ++week)
      sum = toInteger32(sum + double{workPrices[week]});
    const std::int32_t average = toInteger32(sum / 5.0);
    const std::int32_t height = (average - std::int32_t{scale.bottom}) * CHART_HEIGHT;
    const double y = CHART_HEIGHT - cutDown(height / range);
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
