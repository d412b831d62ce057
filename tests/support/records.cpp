#include "tests/support/records.h"

#include <cstddef>

namespace blv {

StockRecord makeRecord(const std::string& name, float purchasePrice, float earnings,
                       const std::vector<float>& recentFirst) {
  StockRecord r;
  r.name = fitText(name, NAME_WIDTH);
  r.purchasePrice = purchasePrice;
  r.lineOfBusiness = fitText("Line of " + name, LINE_OF_BUSINESS_WIDTH);
  r.earnings = earnings;
  for (std::size_t i = 0; i < recentFirst.size(); ++i)
    r.prices[static_cast<int>(i) + 1] = recentFirst[i];
  return r;
}

std::vector<float> trend(float recent, float stepPerWeekBack, int count) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i)
    values.push_back(recent + stepPerWeekBack * static_cast<float>(i));
  return values;
}

}  // namespace blv
