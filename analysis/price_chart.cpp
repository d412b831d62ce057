#include "analysis/price_chart.h"

#include "common/console.h"

namespace blv {

const ProbeMode PROBE_MODES[11] = {
    {12, 1.0f, 1.271428f, true},  {11, 1.0f, 1.371428f, true},   {10, 1.0f, 1.0f, true},
    {4, 1.0f, 1.142857f, true},   {8, 1.0f, 0.5714285f, true},   {2, 1.0f, 0.5714285f, true},
    {9, 1.0f, 1.0f, true},        {3, 1.125f, 0.9942857f, true}, {13, 0.0f, 0.0f, false},
    {7, 0.0f, 0.0f, false},       {1, 0.0f, 0.0f, false},
};

// Being written.
void drawPriceChart(Console&, Display&, const PriceSlots&, float, float) {}

}  // namespace blv
