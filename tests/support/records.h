// Stock records for tests: a record from its figures and its prices, most
// recent first, and a price history that moves by the same step each week.
#pragma once

#include <string>
#include <vector>

#include "data/market_file.h"

namespace blv {

// A record named `name` whose line of business is "Line of " and the name;
// slots beyond recentFirst stay 0.
StockRecord makeRecord(const std::string& name, float purchasePrice, float earnings,
                       const std::vector<float>& recentFirst);

// Every record of `file`, opened for the reading and closed after it.
std::vector<StockRecord> readAllRecords(MarketFile& file);

// count prices from `recent` back in time, each stepPerWeekBack from the one after it.
std::vector<float> trend(float recent, float stepPerWeekBack, int count = PRICE_SLOTS);

}  // namespace blv
