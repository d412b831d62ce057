// The 40-week price chart painted on the display.
#pragma once

#include <cstdint>

#include "data/market_file.h"
#include "program/display.h"
#include "rules/chart_geometry.h"

namespace blv {

class Console;

// Paints a chart geometry in pixels and prints its legend and labels; raises
// error 6 after painting what was formed when the geometry overflowed.
void paintPriceChart(Console& console, Display& display, const ChartGeometry& chart);

// Draws the chart of slots 1 to 40 of workPrices with its dotted 5-week
// average and prints the scale labels; leaves the viewport set to the chart.
void drawPriceChart(Console& console, Display& display, const PriceSlots& workPrices, float xScale,
                    float yScale);

}  // namespace blv
