// The records of the sample market, for a new data folder.
#pragma once

#include <vector>

#include "data/market_file.h"

namespace blv {

// The three market records and eight stocks, the same on every host.
std::vector<StockRecord> sampleRecords();

}  // namespace blv
