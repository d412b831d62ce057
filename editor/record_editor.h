// BLVCHANG: the record editor, which appends records to MARKET.DAT, changes
// their fields, and confirms or corrects their weekly prices.
//
// The editor state lives in RecordEditor for the whole run: recordCount is
// recounted from the file length at every pass of the Edit Menu;
// recordNumber and priceCount (16 for the advance/decline record, 41
// otherwise) are set by lookupStock or addStock; editRecord is the one record
// in memory and prices its working copy of the 41 price slots, which
// MarketFile fills on a read and copies back on a write. Every file
// operation and the hand-over run as one step under the error trap, so a
// continuable error repeats exactly that step after the user's key.
#pragma once

#include <cstdint>
#include <string>

#include "data/market_file.h"
#include "program/console.h"
#include "program/error_trap.h"

namespace blv {

class RecordEditor {
 public:
  RecordEditor(Console& console, ErrorTrap& trap) : console_(console), trap_(trap) {}

  // The program body: installs the error trap and runs the Edit Menu until X
  // hands over to BLVMENU. Never returns.
  [[noreturn]] void editMenuLoop();

 private:
  // Close, open and recount MARKET.DAT, then draw the menu.
  void menuPass();
  void drawEditMenu();

  // Sets recordNumber (a typed number or a name found and confirmed) and priceCount.
  void lookupStock();
  // The name search: true once the user confirms a record, false when no
  // record matches (back to the number prompt).
  bool searchByName();

  // Appends one record at recordCount + 1.
  void addStock();
  // The four boxed fields of a new record.
  void enterStockFields();
  // priceCount weekly prices into slots 1 up, the most recent first.
  void enterWeeklyPrices();

  // Offers every field of a looked-up record for change, then writes it back.
  void changeStock();
  // Shows every price of a looked-up record for Y or a correction, then writes it back.
  void verifyPrices();

  void readEditRecord();
  void writeEditRecord();
  void confirmWrite(const char* notice);

  Console& console_;
  ErrorTrap& trap_;
  MarketFile marketFile_;
  std::int16_t recordCount_ = 0;
  std::int16_t recordNumber_ = 0;
  std::int16_t priceCount_ = 0;
  StockRecord editRecord_;
  PriceSlots prices_;
};

}  // namespace blv
