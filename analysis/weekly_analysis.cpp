// The weekly analysis run.
//
// One pass over MARKET.DAT: the backup question, the display-mode probe, the
// week's four market figures, the market summaries of records 1 to 3, then
// every stock record from FIRST_STOCK_RECORD on, each read, analysed, rolled
// one week and written back exactly once; one record is in memory at a time.
// The records are written into a replacement of MARKET.DAT that takes its
// place only after the last record: a run that ends early in any way leaves
// MARKET.DAT as it was, and the run can simply be made again.
//
// The error trap goes through three states. Until the probe, the trap's
// standard handler reports an error and has the failed step run again.
// During the probe, probeErrorHandler takes a failed mode switch as a refused
// mode and goes on with the next one. When the probe accepts a mode, trapping
// is switched off: any later error ends the run with the standard fatal
// report. When it accepts none, probeErrorHandler stays installed, but an
// error outside a mode switch (a failed read or write of MARKET.DAT above
// all) ends the run with the standard fatal report as well: going on with the
// next step would analyse or store one record's data under another record's
// number.
//
// Arithmetic that overflows a single raises error 6; values carried in from
// a damaged file (NaN, infinities) pass through and print as NaN or INF.
//
// No typed entry ends the run: before a weekly figure, a price or a split
// divisor is taken, the entry check of rules/entry_check (which belvaro week
// applies to its rows too) forms the figures of its record with it on
// copies, and an entry that would overflow a single is refused with
// "Overflow" and "Redo from start" and asked again, as line input refuses a
// number that does not fit. A damaged record's entry is taken, and the
// record's own step ends the run as before.
#include "analysis/weekly_analysis.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "analysis/price_chart.h"
#include "core/code_page.h"
#include "core/number_text.h"
#include "core/numeric.h"
#include "program/command.h"
#include "rules/entry_check.h"
#include "rules/market_summary.h"
#include "rules/recommendation.h"
#include "rules/stock_summary.h"

namespace blv {

namespace {

// The runs of blanks the summaries print, as views of one text: a weekly run
// prints some 230,000 of them.
constexpr std::string_view BLANKS = "                 ";
std::string_view blankRun(std::size_t n) {
  return BLANKS.substr(0, n);
}

// An entry refused because its value would not fit: the number entry's own
// refusal.
void refuseOverflow(Console& console) {
  console.printText("Overflow", true);
  console.printText("Redo from start", true);
}

// A price typed as text and the number it reads as.
struct PriceEntry {
  std::string text;
  double value = 0;
};

// A price typed at `prompt`, asked again while it would overflow the
// record's figures. "SPLIT" reads as 0 here and passes.
PriceEntry inputPrice(Console& console, std::string_view prompt, const PriceSlots& prices,
                      float earnings, bool chart) {
  for (;;) {
    PriceEntry entry;
    entry.text = console.inputText(prompt);
    entry.value = numberFromText(entry.text);
    if (!entryOverflows(prices, earnings, entry.value, chart)) return entry;
    refuseOverflow(console);
  }
}

// The week the run stands for: the one belvaro names (WEEK_ENDING_VARIABLE),
// otherwise the week of today's local date.
Date weekEndingOfRun() {
  const char* named = std::getenv(WEEK_ENDING_VARIABLE);
  if (std::optional<Date> date = named ? dateFromText(named) : std::nullopt) {
    return weekEndingNamed(*date);
  }
  return weekEndingOf(dateOfTimestamp(localTimestampNow()).value_or(Date{}));
}

}  // namespace

ErrorTrap::Resume WeeklyAnalysis::probeErrorHandler(const RuntimeError& error) {
  if (!switchingMode_) trap_.fatalReport(error);
  graphsEnabled_ = false;
  return ErrorTrap::Resume::Next;
}

void WeeklyAnalysis::runWeeklyAnalysis() {
  trap_.installStandardHandler();
  trap_.run([&] {
    file_.close();
    file_.open();
    file_.beginReplacement();
    // With no one at a terminal watching each stock, the new week goes out in
    // large blocks; at a terminal only while keys are waiting (see
    // writeCurrentRecord), and what was collected goes out as soon as the
    // terminal waits with no key typed ahead.
    file_.collectWrites(console_.device().redirected());
  });
  console_.device().setIdleTask([this] { file_.writeCollected(); });
  struct IdleTaskEnd {
    Device& device;
    ~IdleTaskEnd() { device.setIdleTask({}); }
  } idleTaskEnd{console_.device()};
  // The count as measured, kept as a single until the stock step.
  float recordCountSingle = 0;
  trap_.run([&] {
    recordCountSingle = toSingleOrOverflow(static_cast<double>(file_.length()) / RECORD_LENGTH);
  });
  marketCondition_ = MarketCondition::BULL;

  std::string backup;
  trap_.run([&] {
    console_.clearScreen();
    console_.moveCursor(12, 20);
    console_.printText("Want to make a BackUp copy of MARKET.DAT before changing <Y/N>? ");
    backup = console_.askYesNo();
  });
  if (backup == "Y") {
    trap_.run([&] { console_.printText("Copying MARKET.DAT to MARKET.BAK", true); });
    trap_.run([&] { runCommandLine(console_, "COPY MARKET.DAT MARKET.BAK"); });
  }

  probeDisplayMode();
  if (graphsEnabled_) trap_.run([&] { askForGraphs(); });
  keyInMarketFigures();
  printMarketSummaries();

  std::int16_t recordCount = 0;
  trap_.run([&] {
    console_.clearScreen();
    console_.printText(std::string(67, '='), true);
    console_.printText("               DISPLAY STOCK SUMMARIES", true);
    console_.printText("    (At ? Key the CURRENT PRICE or 'SPLIT' for stock)", true);
    console_.printText(std::string(67, '='), true);
    console_.clearScreen();
    recordCount = toInteger16(recordCountSingle);
  });
  // The counter is wider than a record number, so that the loop ends after
  // record 32767 instead of overflowing.
  summarizeStocks(FIRST_STOCK_RECORD, recordCount);

  // Everything shown of the week is written out before the week is put in
  // place: output that cannot be written ends the run with MARKET.DAT as it was.
  console_.device().flush();
  trap_.run([&] {
    file_.journalReplacement(journalRow_);
    file_.commitReplacement();
    file_.close();
    console_.printText("...End of Job...", true);
  });
}

void WeeklyAnalysis::probeDisplayMode() {
  trap_.install([this](const RuntimeError& error) { return probeErrorHandler(error); });
  for (const DisplayMode& probe : DISPLAY_MODES) {
    graphsEnabled_ = true;
    switchingMode_ = true;
    trap_.run([&] { display_.switchMode(probe.number); });
    switchingMode_ = false;
    if (graphsEnabled_) {
      trap_.switchOff();
      graphMode_ = probe.number;
      if (probe.charts) {
        xScale_ = probe.xScale;
        yScale_ = probe.yScale;
      } else {
        graphsEnabled_ = false;
      }
      return;
    }
  }
}

void WeeklyAnalysis::askForGraphs() {
  console_.clearScreen();
  console_.moveCursor(12, 18);
  console_.printText("Want to display a graph for each stock <Y/N>? ");
  if (console_.askYesNo() == "N") {
    graphsEnabled_ = false;
  } else {
    display_.switchMode(graphMode_);
  }
}

void WeeklyAnalysis::keyInMarketFigures() {
  auto ask = [&](auto read) {
    trap_.run([&] {
      console_.clearScreen();
      console_.moveCursor(12, 10);
      read();
    });
  };
  // The market record a figure goes into, read ahead to check the entry;
  // one that cannot be read now is checked by nothing here and reported by
  // its own step.
  auto stored = [&](std::int16_t n) -> std::optional<StockRecord> {
    StockRecord r;
    PriceSlots prices;
    try {
      file_.readRecord(n, r, prices);
    } catch (const RuntimeError&) {
      return std::nullopt;
    }
    return r;
  };
  journalRow_ = JournalRow{};
  journalRow_.weekEnding = weekEndingOfRun();
  ask([&] {
    advancingCount_ = console_.inputInteger("Please key in number of ADVANCING Stocks for week ");
    journalRow_.advancing = cp437ToUtf8(console_.lastEntryTyped());
  });
  // The counts need no more than their 16-bit check: a difference of at
  // most 65,535 cannot carry the line past the largest single, near which
  // singles lie 2^104 apart.
  ask([&] {
    decliningCount_ = console_.inputInteger("Please key in number of DECLINING Stocks for week ");
    journalRow_.declining = cp437ToUtf8(console_.lastEntryTyped());
  });
  auto askClose = [&](std::int16_t n, const char* prompt, float& close, std::string& typed) {
    ask([&] {
      std::optional<StockRecord> index = stored(n);
      for (;;) {
        close = console_.inputSingle(prompt);
        if (!index || !entryOverflows(index->prices, index->earnings, close, false)) break;
        refuseOverflow(console_);
      }
      typed = cp437ToUtf8(console_.lastEntryTyped());
    });
  };
  askClose(DOW_RECORD, "Please key in Dow Jones Industrial Average closing figure ", dowClose_,
           journalRow_.dow);
  askClose(SP500_RECORD, "Please key in Standard & Poors 500 closing figure ", sp500Close_,
           journalRow_.sp500);
}

void WeeklyAnalysis::printMarketSummaries() {
  trap_.run([&] {
    console_.clearScreen();
    console_.moveCursor(1, 1);
    console_.printText(std::string(70, '='), true);
    console_.printText("            MARKET SUMMARIES", true);
    console_.printText(std::string(70, '='), true);
  });

  currentRecord_ = ADVANCE_DECLINE_RECORD;
  readCurrentRecord();
  trap_.run([&] { analyseCurrentRecord([&] { summarizeAdvanceDecline(); }); });
  writeCurrentRecord();

  summarizeIndex(DOW_RECORD, dowClose_);
  summarizeIndex(SP500_RECORD, sp500Close_);

  trap_.run([&] {
    console_.printText(blankRun(17));
    console_.printText("Hit any key to continue....", true);
    console_.readKey();
  });
}

void WeeklyAnalysis::summarizeIndex(std::int16_t record, float closingFigure) {
  currentRecord_ = record;
  readCurrentRecord();
  trap_.run([&] {
    analyseCurrentRecord([&] {
      newWeeklyValue_ = closingFigure;
      averageAndRoll();
      classifyMarket();
      printRangeAndEarnings();
      printAverages();
    });
  });
  writeCurrentRecord();
}

void WeeklyAnalysis::analyseCurrentRecord(const std::function<void()>& analysis) {
  try {
    analysis();
  } catch (const RuntimeError& error) {
    // Entries that overflow are asked again, so an overflow that reaches here
    // comes from the record's stored data: name the record, so the user can
    // mend it in the editor, before the run ends with its report.
    if (error.number() == ErrorNumber::OVERFLOW) {
      if (console_.screen().cursorColumn() != 1) console_.newLine();
      console_.printText(
          "Record " + std::to_string(currentRecord_) + " of MARKET.DAT cannot be analysed.", true);
    }
    throw;
  }
}

void WeeklyAnalysis::readCurrentRecord() {
  trap_.run([&] {
    if (pendingReadFailure_) {
      // A read of this record made ahead of its turn failed: it fails here,
      // in its turn, and a retry reads again.
      const RuntimeError failure = *pendingReadFailure_;
      pendingReadFailure_.reset();
      throw failure;
    }
    file_.readRecord(currentRecord_, record_, workPrices_);
  });
}

void WeeklyAnalysis::writeCurrentRecord() {
  trap_.run([&] {
    // At a terminal a record is collected only while keys are already
    // waiting (pasted or typed ahead); otherwise what was collected and the
    // record go out now, so a user typing one stock at a time sees a full
    // disk at the stock where it happened. The records collected go out in
    // the device's idle task as soon as the keys typed ahead are used up; a
    // failure there shows here, at the next record.
    if (!console_.device().redirected()) file_.collectWrites(console_.device().keyWaiting());
    file_.writeRecord(currentRecord_, record_, workPrices_);
  });
}

void WeeklyAnalysis::averageAndRoll() {
  averages_ = checkedAveragesAndRoll(workPrices_, newWeeklyValue_);
}

void WeeklyAnalysis::summarizeAdvanceDecline() {
  AdvanceDecline line = advanceDecline(workPrices_, advancingCount_, decliningCount_);
  console_.printText("Advance/Decline-->Prev 15 Wk Avg=");
  console_.printNumber(line.prevAverage);
  console_.printText("--Curr 15 Wk Avg=");
  console_.printNumber(line.currAverage, true);
  broadTrend_ = line.broadTrend;
  console_.printText(blankRun(17));
  console_.printText("Broad Market Trend-->");
  console_.printText(broadTrend_, true);
  rollAdvanceDecline(workPrices_, line.newValue);
}

void WeeklyAnalysis::classifyMarket() {
  console_.printText(std::string(67, '='), true);
  console_.printText(record_.name);
  console_.printText("-->");
  MarketVerdict verdict = marketVerdict(averages_, broadTrend_, marketCondition_);
  for (std::string_view line : verdict.lines) console_.printText(line, true);
  marketCondition_ = verdict.marketCondition;
}

void WeeklyAnalysis::summarizeStock() {
  readCurrentRecord();
  trap_.run([&] { analyseCurrentRecord([&] { analyseStock(); }); });
  writeCurrentRecord();
  trap_.run([&] { recommendAndChart(); });
}

void WeeklyAnalysis::analyseStock() {
  console_.printLine(true, record_.name, "   Purchase Price= ", Number{record_.purchasePrice});
  console_.printText(record_.lineOfBusiness, true);
  PriceEntry price = inputPrice(console_, "Enter this weeks closing price <XX.XX> ", workPrices_,
                                record_.earnings, graphsEnabled_);
  priceText_ = std::move(price.text);
  typedPrice_ = price.value;
  if (upperCase(priceText_) == "SPLIT") adjustForSplit();
  newWeeklyValue_ = toSingleOrOverflow(typedPrice_);
  averageAndRoll();
  printRangeAndEarnings();
  printAverages();
}

void WeeklyAnalysis::recommendAndChart() {
  giveRecommendation();
  if (graphsEnabled_) {
    drawPriceChart(console_, display_, workPrices_, xScale_, yScale_);
    console_.moveCursor(23, 45);
    console_.printText("Hit any key to continue....", true);
    console_.readKey();
    display_.resetViewport();
    console_.clearScreen();
  }
}

void WeeklyAnalysis::adjustForSplit() {
  console_.printText("", true);
  // A divisor of 0 or below (an empty entry gives 0) would destroy the
  // history: it is refused like an entry that is not a number. One whose
  // quotients would overflow is refused like a number that does not fit.
  float splitDivisor = 0;
  for (;;) {
    splitDivisor = console_.inputSingle("Enter divisor for split ");
    const SplitCheck check =
        checkSplit(workPrices_, record_.earnings, splitDivisor, graphsEnabled_);
    if (check == SplitCheck::TAKEN) break;
    if (check == SplitCheck::NOT_ABOVE_ZERO) {
      console_.printText("Redo from start", true);
    } else {
      refuseOverflow(console_);
    }
  }
  adjustHistoryForSplit(workPrices_, record_.earnings, splitDivisor);
  console_.printText(record_.name);
  console_.printText("has been adjusted for split", true);
  PriceEntry price =
      inputPrice(console_, "Enter current price ", workPrices_, record_.earnings, graphsEnabled_);
  priceText_ = std::move(price.text);
  typedPrice_ = price.value;
}

void WeeklyAnalysis::printRangeAndEarnings() {
  // The texts as rangeAndEarnings gives them, written on the stack, and the
  // line printed as one run.
  RangeFigures range = rangeFigures(workPrices_, newWeeklyValue_, record_.earnings);
  char lowText[LONGEST_NUMBER_TEXT];
  char highText[LONGEST_NUMBER_TEXT];
  char ratioText[LONGEST_NUMBER_TEXT];
  auto percentage = [](const std::optional<float>& figure, char* text) {
    return figure ? firstThreeOfNumber(*figure, text) : std::string_view(NO_PERCENTAGE);
  };
  high40_ = range.high40;
  const std::string_view low = percentage(range.lowPercent, lowText);
  const std::string_view high = percentage(range.highPercent, highText);
  if (record_.earnings == 0) {
    console_.printLine(true, "     ", "Price to 40 Wk low= ", low,
                       "%   Price to 40 Wk high= ", high, "%   P/E= No Earnings");
  } else {
    console_.printLine(
        true, "     ", "Price to 40 Wk low= ", low, "%   Price to 40 Wk high= ", high, "%   P/E= ",
        range.ratio ? firstThreeOfNumber(*range.ratio, ratioText) : std::string_view());
  }
}

void WeeklyAnalysis::printAverages() {
  const MovingAverages& a = averages_;
  console_.printLine(true, "     ", "Prev 5 Wk=", Number{a.prev5}, "  ",
                     "Prev 15 Wk=", Number{a.prev15}, "  ", "Prev 40 Wk=", Number{a.prev40});
  console_.printLine(true, "     ", "Curr 5 Wk=", Number{a.curr5}, "  ",
                     "Curr 15 Wk=", Number{a.curr15}, "  ", "Curr 40 Wk=", Number{a.curr40});
}

void WeeklyAnalysis::giveRecommendation() {
  RecommendationInput input{averages_, marketCondition_, record_.purchasePrice, high40_,
                            typedPrice_};
  Recommendation r = recommend(input);
  console_.printItems(r.trendItems, true);
  if (r.amount.empty()) {
    console_.printItems(std::span(r.textParts.data(), r.textCount), true);
  } else {
    // The amount goes with the last text as one item, also under the fit rule.
    for (std::size_t i = 0; i < r.textCount; ++i) {
      if (i + 1 == r.textCount) {
        console_.printText(std::string(r.textParts[i]) + r.amount, true);
      } else {
        console_.printText(r.textParts[i]);
      }
    }
  }
  for (int bell = 0; bell < r.bells; ++bell) console_.beep();
  if (r.emptyLine) console_.printText("", true);
}

}  // namespace blv
