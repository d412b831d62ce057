/*
 * Builds stock records from plain figures and reads a market file back by record number.
 */
#include "tests/support/records.h"

#include <cstddef>
#include <cstdint>

namespace blv {

StockRecord makeRecord(const std::string& name, float purchasePrice, float earnings,
                       const std::vector<float>& recentFirst) {
  StockRecord r;
  r.name = fitText(name, NAME_WIDTH);
  r.purchasePrice = purchasePrice;
  r.lineOfBusiness = fitText("Line of " + name, LINE_OF_BUSINESS_WIDTH);
  r.earnings = earnings;
  // Slots count from 1, so recentFirst[0], the latest price, goes into slot 1.
  for (std::size_t i = 0; i < recentFirst.size(); ++i)
    r.prices[static_cast<int>(i) + 1] = recentFirst[i];
  return r;
}

std::vector<StockRecord> readAllRecords(MarketFile& file) {
  std::vector<StockRecord> records;
  file.open();
  // Record numbers start at 1 and run up to the count itself.
  for (std::int16_t n = 1; n <= file.recordCount(); ++n) {
    StockRecord record;
    PriceSlots slots;
    file.readRecord(n, record, slots);
    records.push_back(record);
  }
  file.close();
  return records;
}

std::vector<float> trend(float recent, float stepPerWeekBack, int count) {
  std::vector<float> values;
  // trend(10, -0.5, 3) gives 10, 9.5 and 9: a negative step makes a price that has risen.
  for (int i = 0; i < count; ++i)
    values.push_back(recent + stepPerWeekBack * static_cast<float>(i));
  return values;
}

}  // namespace blv
