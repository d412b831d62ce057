/*
 * Runs the stock recommendation rules over hand-picked averages, market conditions, purchase
 * prices and highs, and checks the rule number, texts, bells and empty line that come back. The
 * rows follow the order of decision: price drops on owned stock come first, then the 15-week
 * average against the 40-week one, then rules that depend on the market condition. Most rows sit
 * on or next to a boundary, so a change from "below" to "at or below" shows up as another rule
 * number. A final sweep over small values checks that the rules leave no gap.
 */
#include "rules/recommendation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "core/number_text.h"

namespace blv {
namespace {

MovingAverages averages(float prev5, float prev15, float prev40, float curr5, float curr15,
                        float curr40) {
  return {prev5, prev15, prev40, curr5, curr15, curr40};
}

// Joins without adding separators, so the spacing seen in the expected trend lines must come from
// the nine items themselves.
std::string joined(const std::array<std::string_view, 9>& items) {
  std::string text;
  for (std::string_view item : items) text += item;
  return text;
}

// The trailing space belongs to the expected text, as the comparison is exact; the highest-price
// text ends in a full stop instead.
const char* const DROP_PURCHASED =
    "Own This Stock and Current Price has Dropped at least 10% from Purchased Price ";
const char* const DROP_HIGHEST =
    "Own This Stock and Current Price has Dropped at least 10% from Highest Price.";
const char* const SELL_NOW = "Consider Selling Stock Immediately.";

// Averages that reach each group of rules.
const MovingAverages RISING = averages(10, 10, 9, 11, 11, 9);  // no crossing, curr15 > curr40
// The 15-week average is 9 against 10 both before and now, which makes it "still below" (rule 4)
// and not a fresh drop.
const MovingAverages BELOW = averages(10, 9, 10, 10, 9, 10);   // curr15, prev15 below 40-week
// Here the 15-week average goes from 10 against 9 to 9 against 10, so it has crossed since the
// previous week and gives rule 3.
const MovingAverages JUST_DROPPED = averages(10, 10, 9, 10, 9, 10);

TEST(Recommendation, RulesAndBoundaries) {
  struct Case {
    const char* what;
    MovingAverages a;
    MarketCondition condition;
    float purchasePrice;
    float high40;
    // Kept as typed text and passed through numberFromText, so that input such as "abc", which
    // reads as 0, takes the same path as a real price.
    const char* priceText;
    int rule;
    std::vector<std::string> texts;
    int bells;
    bool emptyLine;
  };
  // Each drop rule is tested with the other out of reach. Bought at 10, the limit is 9.00 while
  // the high of 9.5 sets 8.55, so 8.99 can trigger rule 1 alone. Bought at 5, the limit is 4.50,
  // so 8.99 against a high of 10 must be rule 2. A price exactly on the limit is not a drop.
  // Further down, equal 15- and 40-week averages count as a drop below, and a purchase price of 0
  // means not owned, while -5 counts as owned.
  const Case cases[] = {
      {"bought at 10.00, typed 9.00: not a 10% drop",
       RISING,
       MarketCondition::BULL,
       10,
       9.5f,
       "9.00",
       8,
       {"Continue Holding Stock...Performance continues to be satisfactory"},
       0,
       true},
      {"bought at 10.00, typed 8.99: rule 1",
       RISING,
       MarketCondition::BULL,
       10,
       9.5f,
       "8.99",
       1,
       {DROP_PURCHASED, SELL_NOW},
       1,
       true},
      {"a price that is not a number reads as 0: rule 1",
       RISING,
       MarketCondition::BULL,
       10,
       9.5f,
       "abc",
       1,
       {DROP_PURCHASED, SELL_NOW},
       1,
       true},
      {"40-week high 10.00, typed 9.00: no drop",
       RISING,
       MarketCondition::BULL,
       5,
       10,
       "9.00",
       8,
       {"Continue Holding Stock...Performance continues to be satisfactory"},
       0,
       true},
      {"40-week high 10.00, typed 8.99: rule 2",
       RISING,
       MarketCondition::BULL,
       5,
       10,
       "8.99",
       2,
       {DROP_HIGHEST, SELL_NOW},
       1,
       true},
      {"not owned: the drop rules are not looked at",
       RISING,
       MarketCondition::BULL,
       0,
       100,
       "1",
       7,
       {"Stock Continues as a Candidate for Purchase."},
       0,
       true},
      {"owned, 15-week just dropped below the 40-week",
       JUST_DROPPED,
       MarketCondition::BULL,
       5,
       10,
       "10",
       3,
       {"Sell Immediately...15 Week Avg. just dropped Below 40 Week Avg."},
       1,
       true},
      {"unowned, equal 15- and 40-week averages now and before: rule 3",
       averages(10, 10, 10, 10, 10, 10),
       MarketCondition::UNCERTAIN,
       0,
       10,
       "10",
       3,
       {"Avoid this Stock...15 Week Avg. just dropped Below 40 Week Avg."},
       1,
       true},
      {"owned, 15-week still below",
       BELOW,
       MarketCondition::BEAR,
       5,
       10,
       "10",
       4,
       {"Sell Immediately...15 Week Avg. is still Below 40 Week Avg."},
       0,
       true},
      {"unowned, 15-week still below",
       BELOW,
       MarketCondition::BULL,
       0,
       10,
       "10",
       4,
       {"Avoid this Stock...15 Week Avg. is still Below 40 Week Avg."},
       0,
       true},
      {"Bull, unowned, prev15 equal to prev40: rule 5",
       averages(10, 9, 9, 11, 11, 9),
       MarketCondition::BULL,
       0,
       11,
       "11",
       5,
       {"Buy Stock...15 Week Avg. just penetrated 40 Week Avg."},
       1,
       true},
      {"Bull, unowned, prev15 above prev40: rule 7",
       averages(10, 9.01f, 9, 11, 11, 9),
       MarketCondition::BULL,
       0,
       11,
       "11",
       7,
       {"Stock Continues as a Candidate for Purchase."},
       0,
       true},
      {"Bull, owned, 5-week just dropped below the 15-week",
       averages(11, 11, 9, 10.99f, 11, 9),
       MarketCondition::BULL,
       5,
       11,
       "11",
       6,
       {"Watch Your Stock...5 Week Avg. just dropped below 15 Week Avg."},
       1,
       true},
      {"Bull, owned, curr5 equal to curr15: rule 8",
       averages(11, 11, 9, 11, 11, 9),
       MarketCondition::BULL,
       5,
       11,
       "11",
       8,
       {"Continue Holding Stock...Performance continues to be satisfactory"},
       0,
       true},
      {"Uncertain, owned",
       RISING,
       MarketCondition::UNCERTAIN,
       5,
       11,
       "11",
       9,
       {"Continue Holding Stock as Performance is Satisfactory. However, Market Uncertain"},
       0,
       true},
      {"Uncertain, unowned",
       RISING,
       MarketCondition::UNCERTAIN,
       0,
       11,
       "11",
       10,
       {"Stocks Performance is Satisfactory...However, Market is Uncertain so Avoid"},
       0,
       true},
      {"Bear, owned, curr5 equal to curr15",
       averages(10, 10, 9, 11, 11, 9),
       MarketCondition::BEAR,
       5,
       11,
       "11",
       11,
       {"Sell Stock Immediately before price drops below $9.00"},
       1,
       true},
      {"Bear, owned, curr5 a cent above curr15: rule 13",
       averages(10, 10, 9, 11.01f, 11, 9),
       MarketCondition::BEAR,
       5,
       11,
       "11",
       13,
       {"Continue Holding Stock as Performance is Satisfactory. However, Bear Market."},
       0,
       true},
      {"Bear, unowned, curr5 equal to curr15",
       averages(10, 10, 9, 11, 11, 9),
       MarketCondition::BEAR,
       0,
       11,
       "11",
       12,
       {"Avoid Stock...Performance is Unsatisfactory."},
       0,
       true},
      {"Bear, unowned, curr5 above curr15",
       averages(10, 10, 9, 11.01f, 11, 9),
       MarketCondition::BEAR,
       0,
       11,
       "11",
       14,
       {"Avoid Stock...Performance is Satisfactory, but Bear Market."},
       0,
       true},
      // No run gives one, but the rules still end in rule 15 for it.
      {"a market condition outside the three: rule 15, two bells, no empty line",
       RISING,
       static_cast<MarketCondition>(3),
       0,
       11,
       "11",
       15,
       {"No Recommendation- Investigate Reason"},
       2,
       false},
      {"a negative purchase price counts as owned",
       RISING,
       MarketCondition::UNCERTAIN,
       -5,
       11,
       "11",
       9,
       {"Continue Holding Stock as Performance is Satisfactory. However, Market Uncertain"},
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The price is the last of the five inputs, after the 40-week high. Purchase price, high and
    // price are all plain numbers, so a mix-up in their order would still compile.
    Recommendation r =
        recommend({c.a, c.condition, c.purchasePrice, c.high40, numberFromText(c.priceText)});
    EXPECT_EQ(r.rule, c.rule);
    EXPECT_EQ(r.texts(), c.texts);
    EXPECT_EQ(r.bells, c.bells);
    EXPECT_EQ(r.emptyLine, c.emptyLine);
  }
}

TEST(Recommendation, WorkedExample) {
  const MovingAverages a = averages(31.90f, 31.70f, 30.10f, 31.40f, 31.60f, 30.20f);
  // Ten percent off 40 is 36, and 31.25 is below it, so rule 1 decides before the bear market is
  // considered. The trend items are filled in all the same.
  Recommendation bought40 = recommend({a, MarketCondition::BEAR, 40, 33.00f, 31.25});
  EXPECT_EQ(joined(bought40.trendItems),
            "     Trend Summary--> 5 Wk ->Down  15 Wk ->Down  40 Wk ->Up");
  EXPECT_EQ(bought40.rule, 1);
  EXPECT_EQ(bought40.texts(), (std::vector<std::string>{DROP_PURCHASED, SELL_NOW}));
  // Bought at 34 the limit is 30.60, and the high of 33 sets 29.70, so 31.25 passes both. The
  // 15-week average of 31.60 is above 30.20, which leaves the bear rules; 31.40 is not above
  // 31.60, so rule 11 applies and quotes the 40-week average as its price.
  Recommendation bought34 = recommend({a, MarketCondition::BEAR, 34, 33.00f, 31.25});
  EXPECT_EQ(bought34.rule, 11);
  EXPECT_EQ(bought34.texts(),
            std::vector<std::string>{"Sell Stock Immediately before price drops below $30.20"});
  EXPECT_EQ(bought34.bells, 1);
  EXPECT_TRUE(bought34.emptyLine);
}

TEST(Recommendation, TrendTexts) {
  struct Case {
    float current, previous;
    const char* text;
  };
  const Case cases[] = {
      {12.20f, 12.00f, "Up"}, {12.00f, 12.20f, "Down"}, {12.2f, 12.2f, "Neutral"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trendText(c.current, c.previous), c.text);
  }
  // Each window moves differently (12 to 12.2, 5 to 4, 7 to 7), so a pair of averages taken from
  // the wrong window would change the line.
  Recommendation r = recommend({averages(12, 5, 7, 12.2f, 4, 7), MarketCondition::BULL, 0, 1, 1});
  EXPECT_EQ(joined(r.trendItems), "     Trend Summary--> 5 Wk ->Up  15 Wk ->Down  40 Wk ->Neutral");
}

// Amounts carry two decimals and no thousands separator, and the minus sign follows the dollar
// sign. 29.8f is held slightly below 29.8 and must still print as 29.80. Values that are not
// finite give a readable text instead of failing.
TEST(Recommendation, DollarAmounts) {
  EXPECT_EQ(dollarText(29.8f), "$29.80");
  EXPECT_EQ(dollarText(0), "$0.00");
  EXPECT_EQ(dollarText(1234.5f), "$1234.50");
  EXPECT_EQ(dollarText(-3.07f), "$-3.07");
  EXPECT_EQ(dollarText(std::nanf("")), "$NaN");
  EXPECT_EQ(dollarText(-INFINITY), "$-INF");
}

// Rules 3 to 14 leave no gap: with any of the three market conditions a
// recommendation other than rule 15 is always given, owned or not.
TEST(Recommendation, EveryCaseOfTheThreeConditionsIsDecided) {
  // Three values are enough for any two averages to be less, equal or greater. Six averages give
  // 729 combinations, run for each condition and both ownership states.
  const float values[] = {1, 2, 3};
  for (MarketCondition condition :
       {MarketCondition::BULL, MarketCondition::UNCERTAIN, MarketCondition::BEAR})
    for (float purchase : {0.0f, 1.0f})
      for (float p5 : values)
        for (float p15 : values)
          for (float p40 : values)
            for (float c5 : values)
              for (float c15 : values)
                for (float c40 : values) {
                  // A high of 0 and a price of 5 keep the drop rules out, since even the purchase
                  // price of 1 sets a limit of just 0.90.
                  Recommendation r =
                      recommend({averages(p5, p15, p40, c5, c15, c40), condition, purchase, 0, 5});
                  ASSERT_NE(r.rule, 15) << marketConditionText(condition) << " " << purchase << " "
                                        << p5 << p15 << p40 << c5 << c15 << c40;
                  // With rules 1 and 2 out of reach, a number up to 4 means rule 3 or 4, and these
                  // must appear exactly when the 15-week average is at or below the 40-week one.
                  ASSERT_EQ(r.rule <= 4, c15 <= c40);
                }
}

}  // namespace
}  // namespace blv
