// BLVANALY: the weekly analysis run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "data/market_file.h"
#include "program/console.h"
#include "program/display.h"
#include "program/error_trap.h"
#include "rules/market_summary.h"
#include "rules/moving_averages.h"

namespace blv {

class WeeklyAnalysis {
 public:
  WeeklyAnalysis(Console& console, ErrorTrap& trap, MarketFile& file, Display& display)
      : console_(console), trap_(trap), file_(file), display_(display) {}

  // The program body: one pass over MARKET.DAT, from the backup question to
  // "...End of Job..."; returns when the run is complete (exit status 0).
  void runWeeklyAnalysis();

  // Finds the first display mode the device accepts (the error trap then
  // goes off) and whether charts can be drawn in it.
  void probeDisplayMode();

  // What the probe found.
  bool graphsEnabled() const { return graphsEnabled_; }

  // The worker threads the stock loop may use when its keys and transcript
  // are files: -1 (the default) for as many as the machine gives, up to
  // the most that pay; 0 keeps it on this thread.
  void setStockWorkers(int count) { stockWorkers_ = count; }
  // The stocks of the last run that were formed ahead of their turn, on a
  // worker or this thread, and put out as formed.
  int stocksFormedAhead() const { return stocksFormedAhead_; }
  std::int16_t graphMode() const { return graphMode_; }
  float xScale() const { return xScale_; }
  float yScale() const { return yScale_; }

 private:
  ErrorTrap::Resume probeErrorHandler(const RuntimeError& error);
  void askForGraphs();
  void keyInMarketFigures();
  void printMarketSummaries();
  void summarizeIndex(std::int16_t record, float closingFigure);

  friend class StockPipeline;

  void summarizeAdvanceDecline();
  void classifyMarket();
  // Records first to last, each as summarizeStock does it, on several
  // threads where that pays (analysis/stock_pipeline.cpp).
  void summarizeStocks(int first, int last);
  void summarizeStock();
  // The parts of summarizeStock around the record's write: what is shown
  // and asked before it, and the recommendation (and chart) after it.
  void analyseStock();
  void recommendAndChart();
  void adjustForSplit();
  void printRangeAndEarnings();
  void printAverages();
  void giveRecommendation();

  // Runs one step of the current record's analysis; an overflow from the
  // record's stored data is named in a line of its own before it goes on to
  // the trap.
  void analyseCurrentRecord(const std::function<void()>& analysis);
  void readCurrentRecord();
  void writeCurrentRecord();
  // Forms this week's averages and rolls the history; raises error 6 when
  // an average overflowed.
  void averageAndRoll();

  Console& console_;
  ErrorTrap& trap_;
  MarketFile& file_;
  Display& display_;

  std::int16_t currentRecord_ = 0;
  StockRecord record_;
  PriceSlots workPrices_;
  float newWeeklyValue_ = 0;
  MovingAverages averages_;
  // The row the week is journaled with: the figures as typed.
  JournalRow journalRow_;
  std::int16_t advancingCount_ = 0;
  std::int16_t decliningCount_ = 0;
  float dowClose_ = 0;
  float sp500Close_ = 0;
  MarketCondition marketCondition_ = MarketCondition::BULL;
  std::string broadTrend_;
  bool graphsEnabled_ = false;
  std::int16_t graphMode_ = 0;
  float xScale_ = 0;
  float yScale_ = 0;
  std::string priceText_;
  double typedPrice_ = 0;  // priceText_ read as a number, once
  float high40_ = 0;
  // A display-mode switch of the probe is running: an error there means the
  // mode is refused, and only there.
  bool switchingMode_ = false;
  int stockWorkers_ = -1;
  int stocksFormedAhead_ = 0;
  // A read of the current record that failed ahead of its turn, for
  // readCurrentRecord to raise in its turn.
  std::optional<RuntimeError> pendingReadFailure_;
};

}  // namespace blv
