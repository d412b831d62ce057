// Whether a typed weekly entry is taken: a market close, a stock's price or
// a split divisor, for the weekly run and `belvaro week` alike.
//
// An entry is refused when it makes its record's week figures overflow a
// single (the averages and the roll, the 40-week range, the percentages, the
// P/E ratio, with a chart the chart scale), formed on copies before the run
// goes on with it. A record whose figures overflow with the ordinary values
// 0 and 1 as well is damaged: no entry is to blame, every entry is taken,
// and the record's own step ends the run with the fatal report.
#pragma once

#include "data/stock_record.h"
#include "rules/moving_averages.h"

namespace blv {

// The six averages and the roll; raises error 6 when an average overflowed
// from finite values (one of infinite values is carried through).
MovingAverages checkedAveragesAndRoll(PriceSlots& prices, float newWeeklyValue);

// Whether the record's figures can be formed with the ordinary values 0 and
// 1: false for a damaged record.
bool recordAnalysable(const PriceSlots& prices, float earnings, bool chart);

// Whether the entry `value` (as read, before it is a single) is refused for
// the record: it does not fit a single, or it makes the figures of an
// analysable record overflow.
bool entryOverflows(const PriceSlots& prices, float earnings, double value, bool chart);

// What is wrong with a split divisor, if anything: one of 0 or below is
// refused like an entry that is not a number; one whose quotients overflow,
// or leave a history that is not analysable where the undivided one was,
// like a number that does not fit.
enum class SplitCheck { TAKEN, NOT_ABOVE_ZERO, OVERFLOWS };
SplitCheck checkSplit(const PriceSlots& prices, float earnings, float divisor, bool chart);

}  // namespace blv
