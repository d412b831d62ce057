// The sample market: the records of a new data folder's MARKET.DAT.
//
// The file holds the three market records and eight stocks:
//   1  the cumulative advance/decline line, 16 weeks (slots 17 to 41 are 0)
//   2  the Dow Jones Industrial Average, 41 weeks
//   3  the Standard & Poors 500, 41 weeks
//   4+ stocks, 41 weekly closes each, in dollars and cents
// Every series is drawn along a shape of its own (straight pieces between a
// few levels, oldest week first) with a little weekly noise from a seeded
// generator, so every run writes the same bytes on any host. The line rises
// and both indexes climb, so a week keyed in near the last figures is a bull
// market; the stocks are shaped so that such a week, with each price typed
// near its last close, brings out different recommendations: a candidate for
// purchase, a holding, a buy signal, a watch signal, a drop from the purchase
// price and one from the 40-week high, a fresh and a lasting fall of the
// 15-week average below the 40-week one.
#include "data/sample_market.h"

#include <cstdint>
#include <vector>

#include "core/numeric.h"
#include "data/market_file.h"

namespace blv {
namespace {

// A small xorshift generator: the same numbers from the same seed everywhere.
class SampleGenerator {
 public:
  explicit SampleGenerator(std::uint32_t seed) : state_(seed != 0 ? seed : 1) {}

  // A number between -1 and 1.
  double nextSigned() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483647.5 - 1.0;
  }

 private:
  std::uint32_t state_;
};

// A level the series passes through, counted in weeks from the oldest (0) to
// the most recent (40).
struct Level {
  int week;
  double value;
};

struct SeriesShape {
  std::vector<Level> levels;  // in order of week, from week 0 to week 40
  double noise;               // largest weekly deviation, as a fraction
  std::uint32_t seed;
};

struct SampleStock {
  const char* name;
  const char* lineOfBusiness;
  float purchasePrice;
  float earnings;
  SeriesShape shape;
};

constexpr int OLDEST_WEEK = PRICE_SLOTS - 1;

float inCents(double value) {
  return toSingleUnchecked(cutDown(value * 100.0 + 0.5) / 100.0);
}

double levelAt(const std::vector<Level>& levels, int week) {
  for (std::size_t i = 1; i < levels.size(); ++i) {
    if (week <= levels[i].week) {
      const Level& from = levels[i - 1];
      const Level& to = levels[i];
      double part = static_cast<double>(week - from.week) / (to.week - from.week);
      return from.value + (to.value - from.value) * part;
    }
  }
  return levels.back().value;
}

// 41 weekly values in cents; slot 1 is week 40, slot 41 week 0.
PriceSlots weeklySeries(const SeriesShape& shape) {
  SampleGenerator generator(shape.seed);
  PriceSlots slots;
  for (int week = 0; week <= OLDEST_WEEK; ++week) {
    double value = levelAt(shape.levels, week) * (1.0 + shape.noise * generator.nextSigned());
    slots[PRICE_SLOTS - week] = inCents(value);
  }
  return slots;
}

StockRecord makeRecord(const char* name, const char* lineOfBusiness, float purchasePrice,
                       float earnings) {
  StockRecord record;
  record.name = fitText(name, NAME_WIDTH);
  record.lineOfBusiness = fitText(lineOfBusiness, LINE_OF_BUSINESS_WIDTH);
  record.purchasePrice = purchasePrice;
  record.earnings = earnings;
  return record;
}

// The cumulative line: each week the last total plus that week's advancing
// less declining stocks, of some 1900 issues traded.
PriceSlots advanceDeclineLine() {
  SampleGenerator generator(1987);
  PriceSlots slots;  // slots 17 to 41 stay 0
  double total = 1240;
  for (int slot = LINE_SLOTS; slot >= 1; --slot) {
    total += cutDown(120.0 + 260.0 * generator.nextSigned() + 0.5);
    slots[slot] = toSingleUnchecked(total);
  }
  return slots;
}

const SeriesShape DOW_SHAPE = {{{0, 2150}, {14, 2280}, {22, 2240}, {40, 2660}}, 0.012, 1929};
const SeriesShape SP500_SHAPE = {{{0, 256}, {14, 272}, {22, 266}, {40, 318}}, 0.012, 500};

const SampleStock STOCKS[] = {
    // Climbing steadily, not owned: a candidate for purchase.
    {"Acme Data Systems",
     "Computers and office equipment",
     0,
     2.40f,
     {{{0, 30.0}, {40, 42.5}}, 0.015, 11}},
    // Climbing, bought lower: holding is satisfactory.
    {"Great Lakes Steel", "Steel", 18.50f, 1.85f, {{{0, 17.2}, {40, 26.4}}, 0.015, 12}},
    // Bought at 38, slid to about 30: more than 10% below the purchase price.
    {"Harbor Savings Bank",
     "Savings and loan",
     38.00f,
     2.10f,
     {{{0, 36.5}, {12, 38.5}, {40, 30.2}}, 0.012, 13}},
    // Bought low, rose to 28 and fell back more than 10% from that high.
    {"Midwest Airlines",
     "Air transport",
     12.00f,
     1.10f,
     {{{0, 13.0}, {30, 28.0}, {34, 27.5}, {40, 24.0}}, 0.010, 14}},
    // Falling all year, not owned: the 15-week average stays below the 40.
    {"Pioneer Oil & Gas",
     "Oil and gas exploration",
     0,
     0.90f,
     {{{0, 41.0}, {40, 28.4}}, 0.015, 15}},
    // A fall and a recovery, not owned: the 15-week average crosses the 40.
    {"Sunbelt Homes", "Home building", 0, 1.30f, {{{0, 24.0}, {25, 17.2}, {40, 22.6}}, 0.010, 16}},
    // No earnings, not owned: a rise and a turn down, the 15-week average
    // just falling below the 40-week one.
    {"Quantum Biotech",
     "Biotechnology research",
     0,
     0,
     {{{0, 9.0}, {22, 15.0}, {40, 11.4}}, 0.012, 17}},
    // Climbing, bought lower, with a dip in the last weeks: the 5-week
    // average has just dropped below the 15-week one.
    {"Consolidated Foods",
     "Packaged foods",
     22.00f,
     2.75f,
     {{{0, 20.0}, {35, 34.2}, {40, 31.9}}, 0.006, 18}},
};

}  // namespace

std::vector<StockRecord> sampleRecords() {
  std::vector<StockRecord> records;
  StockRecord line =
      makeRecord("Advance/Decline Line", "Cumulative NYSE advances less declines", 0, 0);
  line.prices = advanceDeclineLine();
  records.push_back(line);

  StockRecord dow =
      makeRecord("Dow Jones Industrial", "Market index of 30 industrial stocks", 0, 0);
  dow.prices = weeklySeries(DOW_SHAPE);
  records.push_back(dow);

  StockRecord sp500 = makeRecord("Standard & Poors 500", "Market index of 500 stocks", 0, 0);
  sp500.prices = weeklySeries(SP500_SHAPE);
  records.push_back(sp500);

  for (const SampleStock& stock : STOCKS) {
    StockRecord record =
        makeRecord(stock.name, stock.lineOfBusiness, stock.purchasePrice, stock.earnings);
    record.prices = weeklySeries(stock.shape);
    records.push_back(record);
  }
  return records;
}

}  // namespace blv
