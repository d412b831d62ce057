// This week's verdicts read back from MARKET.DAT as a weekly run left it.
//
// After a run, every record's slot 1 is this week's value and slots 2..41 are
// the history the run averaged (its slots 1..40 before the roll), so the
// run's averages, range, market verdicts and recommendations follow again
// from the stored records through the run's own modules. One thing is not
// stored: the price text as typed, which the recommendation's drop tests read
// at double precision. Here it is the shortest decimal text of the stored
// single, the typed value itself for any text of up to six significant
// digits and every price in cents below 131072, so the 90% test comes out as in
// the run even for a price standing exactly on the line (0.90 for a stock
// bought at 1.00). A text with more digits than a single holds is judged by
// the single's value instead (8.9999996, stored as 9, bought at 10: the run
// says dropped 10%, the read-back does not).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/market_file.h"
#include "rules/market_summary.h"
#include "rules/moving_averages.h"
#include "rules/recommendation.h"
#include "rules/stock_summary.h"

namespace blv {

// What a recommendation asks of the user, in the order to act on them.
enum class Action { SELL, BUY, WATCH, HOLD, AVOID };

// The verdict on one index record (records 2 and 3) as the run printed it.
struct IndexVerdict {
  std::int16_t recordNumber = 0;
  StockRecord record;
  MovingAverages averages;
  RangeAndEarnings range;
  MarketVerdict verdict;
};

// The market as a whole this week.
struct MarketState {
  AdvanceDecline advanceDecline;
  std::string broadTrend;
  MarketCondition marketCondition = MarketCondition::BULL;  // after both index records
  std::vector<IndexVerdict> indexes;
};

// The verdict on one stock record (record 4 and later).
struct StockVerdict {
  std::int16_t recordNumber = 0;
  StockRecord record;
  float price = 0;        // this week's price, slot 1
  std::string priceText;  // the price text the recommendation was given
  MovingAverages averages;
  RangeAndEarnings range;
  Recommendation recommendation;
  bool owned = false;
  Action action = Action::WATCH;
};

struct WeekVerdicts {
  MarketState market;
  std::vector<StockVerdict> stocks;  // in record order
};

// The action a recommendation rule (1 to 15) asks for; rules 3 and 4 say
// sell to an owner and avoid to anyone else.
Action actionOf(int rule, bool owned);

// The lowercase word for an action: "sell", "buy", "watch", "hold", "avoid".
const char* actionName(Action action);

// The six averages a run formed for a record it rolled (slot 1 this week's
// value): the roll undone, the averages formed again.
MovingAverages averagesOfRolled(const PriceSlots& rolled);

// What a list of signals shows of one stock: its verdict without the stock
// summary's figures, formed without copying the record.
struct StockSignal {
  std::int16_t recordNumber = 0;
  float price = 0;        // this week's price, slot 1
  std::string priceText;  // the price text the recommendation was given
  MovingAverages averages;
  Recommendation recommendation;
  bool owned = false;
  Action action = Action::WATCH;
};

// The market this week from records 1 to 3 of `records` (those beyond its
// end as zero records, as the run reads them; later ones are not read).
MarketState marketStateOf(const std::vector<StockRecord>& records);

// The signal of stock record n this week under the market's condition.
// Raises error 6 where the run would have.
StockSignal stockSignal(std::int16_t n, const StockRecord& record, MarketCondition condition);

// This week's verdicts for records[0] as record 1 and so on; records missing
// among the first three count as zero records, as the run reads them. Raises
// error 6 where the run would have.
WeekVerdicts weekVerdicts(const std::vector<StockRecord>& records);

// The stocks ordered by action (sell first, avoid last), record order within.
std::vector<StockVerdict> byAction(const std::vector<StockVerdict>& stocks);

}  // namespace blv
