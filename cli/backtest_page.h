// The backtest's page: the figures and, for all stocks and for each one, a
// chart of the value of following the advice against holding.
#pragma once

#include <string>
#include <vector>

#include "cli/backtest_replay.h"

namespace blv {

// The whole page, one self-contained HTML5 document in the report's style
// (html_page.h): the stocks' table with the row ALL (each number a
// percentage, its cell's data-value the figure as the CSV writes it), a
// chart for all stocks and one for each stock (the two values, a dated
// axis, the buys and sells marked), and the rules' table.
std::string backtestPage(const std::vector<StockReplay>& replays, const BacktestFigures& figures,
                         double cost);

}  // namespace blv
