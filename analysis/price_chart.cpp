// The terminal chart: the chart geometry painted in the pixels of the mode in
// use, with its legend and scale labels printed in the mode's text cells.
// Painting follows the geometry's order, so text printed after pixels clears
// them exactly where it did when the chart was drawn as it was computed.
#include "analysis/price_chart.h"

#include "program/console.h"
#include "rules/chart_geometry.h"

namespace blv {

namespace {

constexpr std::uint16_t DOTTED = 0xCCCC;

void paintLine(Display& display, const ChartLine& line) {
  display.line(line.pixel1.x, line.pixel1.y, line.pixel2.x, line.pixel2.y, line.style);
}

}  // namespace

void paintPriceChart(Console& console, Display& display, const ChartGeometry& chart) {
  display.setViewport(chart.pixelLeft, chart.pixelTop, chart.pixelRight, chart.pixelBottom, 1);
  for (const ChartLine& tick : chart.ticks) paintLine(display, tick);
  for (const ChartLine& grid : chart.gridLines) paintLine(display, grid);

  console.moveCursor(chart.legendRow, chart.legendColumn);
  console.printText(chart.legend, true);

  for (const ScaleLabel& label : chart.labels) {
    console.moveCursor(label.row, label.column);
    console.printText(label.text + " ");
  }
  for (const PriceMark& mark : chart.marks)
    display.filledBox(mark.pixelX, mark.pixelTop, mark.pixelX, mark.pixelBottom);
  for (const AveragePoint& point : chart.curve) {
    if (point.joined) {
      display.lineTo(point.pixel.x, point.pixel.y, DOTTED);
    } else {
      display.point(point.pixel.x, point.pixel.y);
    }
  }
  if (chart.overflow) throw *chart.overflow;
}

void drawPriceChart(Console& console, Display& display, const PriceSlots& workPrices, float xScale,
                    float yScale) {
  paintPriceChart(console, display, chartGeometry(workPrices, xScale, yScale));
}

}  // namespace blv
