// belvaro signals: this week's verdict for every stock, actions first.
#pragma once

#include <string>

#include "rules/week_verdicts.h"

namespace blv {

enum class SignalsFormat { TABLE, CSV, JSON };

// The week's verdicts as a terminal table (a heading line with the market
// condition and broad trend, then one aligned line per stock), as CSV or as
// JSON; stocks sorted by action, sell first.
std::string signalsText(const WeekVerdicts& week, SignalsFormat format);

// The recommendation's texts joined by a blank.
std::string recommendationText(const Recommendation& recommendation);

}  // namespace blv
