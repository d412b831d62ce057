// The six moving averages of a record and the one-week roll of its history.
#pragma once

#include "data/market_file.h"

namespace blv {

// Last week's (prev) and this week's (curr) 5-, 15- and 40-week averages,
// each a single rounded to cents.
struct MovingAverages {
  float prev5 = 0;
  float prev15 = 0;
  float prev40 = 0;
  float curr5 = 0;
  float curr15 = 0;
  float curr40 = 0;
  bool operator==(const MovingAverages&) const = default;
};

// The largest whole number not above x * 100 + 0.5, divided by 100, formed
// in double precision and stored as a single.
float roundToCents(float x);

// Forms the six averages from workPrices and newWeeklyValue, then rolls the
// history one week (slot 41 dropped, slot 1 newWeeklyValue).
MovingAverages computeAveragesAndRoll(PriceSlots& workPrices, float newWeeklyValue);

// The current 5-week average (curr5) that computeAveragesAndRoll formed in
// the run whose weekly value is slot `week` of a rolled history (slot 1 this
// week's value): slots week + 1 to week + 5 were that run's slots 1 to 5.
// For weeks 1 to 36; at week 1 it is averagesOfRolled's curr5.
float fiveWeekAverageOfRolled(const PriceSlots& rolled, int week);

}  // namespace blv
