#include "editor/record_editor.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/number_text.h"
#include "core/numeric.h"
#include "editor/field_entry.h"
#include "program/handover.h"

namespace blv {

namespace {

constexpr std::int16_t ADVANCE_DECLINE_PRICES = 16;
constexpr std::int16_t STOCK_PRICES = 41;
constexpr std::int16_t HIGHEST_RECORD_NUMBER = 32767;

// Long enough to read the confirmation before the menu is drawn again.
constexpr std::chrono::milliseconds CONFIRMATION_PAUSE{1500};

constexpr const char* EDIT_MENU_LINES[] = {
    "               BELVARO",
    "                    Edit Menu",
    "",
    "",
    "          <A>  Add a New Stock and Prices to file",
    "",
    "          <C>  Change any data field for a Stock",
    "",
    "          <V>  Verify/Correct a few Prices for a Stock",
    "",
    "          <X>  Exit",
    "",
    "               Enter your selection (A,C,V,X):_",
};

// The fields of a new record, in the order they are asked for.
constexpr Field ADD_NAME{1, 1, "Stock's Name ", 2, NAME_WIDTH};
constexpr Field ADD_LINE_OF_BUSINESS{2, 1, "Stock's Line of Business ", 1, LINE_OF_BUSINESS_WIDTH};
constexpr Field ADD_EARNINGS{3, 1, "Stock's Yearly Earnings per Share or 0 (XX.XX) ", 1, 5};
constexpr Field ADD_PURCHASE_PRICE{4, 1, "Stock's Purchase Price if Owned, or 0 (XXX.XX) ", 1, 6};

// The fields of an existing record, with their own labels and fixed rows.
constexpr Field CHANGE_NAME{10, 1, "Enter Stock's Name ", 2, NAME_WIDTH};
constexpr Field CHANGE_LINE_OF_BUSINESS{13, 1, "Enter Stock's Line of Business ", 1,
                                        LINE_OF_BUSINESS_WIDTH};
constexpr Field CHANGE_EARNINGS{16, 1, "Enter Stock's Yearly Earnings per Share or 0 (XX.XX) ", 1,
                                5};
constexpr Field CHANGE_PURCHASE_PRICE{19, 1, "Enter Stock's Purchase Price if Owned or 0 (XXX.XX) ",
                                      1, 6};

// The number value of a field's text as a single. A value beyond the range
// of a single (such as 1E99) cannot be stored: the bell sounds and the field
// is asked again, so a typing slip does not end the editor and lose the record.
float numberField(Console& console, const Field& field) {
  for (;;) {
    const double value = numberFromText(enterField(console, field));
    if (fitsSingle(value)) return toSingleOrOverflow(value);
    console.beep();
  }
}

}  // namespace

void RecordEditor::editMenuLoop() {
  trap_.installStandardHandler();
  // The file steps and the hand-over carry their own retry; any other error
  // (such as the end of redirected input at a key) reaches the handler here
  // and, were it one to continue after, would start the menu pass again.
  for (;;) trap_.run([this] { menuPass(); });
}

void RecordEditor::menuPass() {
  trap_.run([this] { marketFile_.close(); });
  trap_.run([this] { marketFile_.open(); });
  // Each record written is journaled first, so the folder's calendar knows
  // that the file was edited since its last week.
  marketFile_.journalEdits(true);
  trap_.run([this] { recordCount_ = marketFile_.recordCount(); });
  drawEditMenu();
  const std::string choice = upperCase(console_.readKey());
  if (choice == "A") {
    addStock();
  } else if (choice == "C") {
    changeStock();
  } else if (choice == "V") {
    verifyPrices();
  } else if (choice == "X") {
    trap_.run([this] { handOver(console_, "BLVMENU"); });
  } else {
    console_.beep();
  }
}

void RecordEditor::drawEditMenu() {
  console_.clearScreen();
  console_.moveCursor(2, 1);
  for (const char* line : EDIT_MENU_LINES) console_.printText(line, true);
  console_.drawMenuFrame();
}

void RecordEditor::readEditRecord() {
  trap_.run([this] { marketFile_.readRecord(recordNumber_, editRecord_, prices_); });
}

void RecordEditor::writeEditRecord() {
  trap_.run([this] { marketFile_.writeRecord(recordNumber_, editRecord_, prices_); });
}

void RecordEditor::confirmWrite(const char* notice) {
  console_.newLine();
  console_.printText(notice, true);
  console_.pause(CONFIRMATION_PAUSE);
}

// A typed record number must name a record or the one after the last, and
// fit a record number: a slip at the prompt asks again instead of ending the
// editor on a bad record number.
void RecordEditor::lookupStock() {
  console_.clearScreen();
  console_.moveCursor(5, 1);
  const std::int16_t highest = toInteger16(std::min(recordCount_ + 1, int{HIGHEST_RECORD_NUMBER}));
  for (;;) {
    const std::string answer =
        console_.inputText("Record Number of Stock to be examined or enter '?' for Name Search: ");
    if (answer == "?") {
      if (searchByName()) break;
      continue;
    }
    const double typed = numberFromText(answer);
    const double number = std::isfinite(typed) ? roundHalfEven(typed) : 0;
    if (number >= 1 && number <= highest) {
      recordNumber_ = toInteger16(number);
      break;
    }
    console_.printText("Record Number must be from 1 to " + std::to_string(highest), true);
  }
  priceCount_ = recordNumber_ == ADVANCE_DECLINE_RECORD ? ADVANCE_DECLINE_PRICES : STOCK_PRICES;
}

bool RecordEditor::searchByName() {
  for (;;) {
    const std::string search = console_.inputText("Enter Name of Stock for search: ");
    bool found = false;
    for (int candidate = 1; candidate <= recordCount_; ++candidate) {
      recordNumber_ = toInteger16(candidate);
      readEditRecord();
      if (search.size() <= editRecord_.name.size() &&
          editRecord_.name.compare(0, search.size(), search) == 0) {
        found = true;
        break;
      }
    }
    if (!found) {
      console_.printText("Can't find a matching stock's name", true);
      return false;
    }
    console_.printText("Found Record for ");
    console_.printText(editRecord_.name, true);
    console_.printText("Is this the correct Stock? <Y/N> ", true);
    if (console_.askYesNo() == "Y") return true;
    console_.printText("Enter more characters of Stocks name for Search", true);
  }
}

void RecordEditor::addStock() {
  const std::int16_t newRecord = toInteger16(static_cast<double>(recordCount_) + 1);
  console_.clearScreen();
  console_.printText("Record Number of Record to be added will be ");
  console_.printText(numberText(newRecord), true);
  console_.newLine();
  if (newRecord == ADVANCE_DECLINE_RECORD) {
    priceCount_ = ADVANCE_DECLINE_PRICES;
    prices_.fill(0);
  } else {
    priceCount_ = STOCK_PRICES;
  }
  enterStockFields();
  enterWeeklyPrices();
  recordNumber_ = newRecord;
  writeEditRecord();
  confirmWrite("Record added to File");
}

void RecordEditor::enterStockFields() {
  editRecord_.name = fitText(enterField(console_, ADD_NAME), NAME_WIDTH);
  editRecord_.lineOfBusiness =
      fitText(enterField(console_, ADD_LINE_OF_BUSINESS), LINE_OF_BUSINESS_WIDTH);
  editRecord_.earnings = numberField(console_, ADD_EARNINGS);
  editRecord_.purchasePrice = numberField(console_, ADD_PURCHASE_PRICE);
}

void RecordEditor::enterWeeklyPrices() {
  for (int slot = 1; slot <= priceCount_; ++slot)
    prices_[slot] = console_.inputSingle(
        "Input Weekly Prices for the Stock, the most recent price first (XX.XX): ");
}

void RecordEditor::changeStock() {
  lookupStock();
  readEditRecord();

  console_.printText("Stock's Name is ");
  console_.printText(editRecord_.name, true);
  console_.printText("Change Stock's Name <Y/N>? ", true);
  if (console_.askYesNo() == "Y")
    editRecord_.name = fitText(enterField(console_, CHANGE_NAME), NAME_WIDTH);

  console_.printText("Stock's Line of Business is ");
  console_.printText(editRecord_.lineOfBusiness, true);
  console_.printText("Change Line of Business <Y/N>? ", true);
  if (console_.askYesNo() == "Y")
    editRecord_.lineOfBusiness =
        fitText(enterField(console_, CHANGE_LINE_OF_BUSINESS), LINE_OF_BUSINESS_WIDTH);

  console_.printText("Stock's Earnings are ");
  console_.printNumber(editRecord_.earnings, true);
  console_.printText("Change Earnings <Y/N>? ", true);
  if (console_.askYesNo() == "Y") editRecord_.earnings = numberField(console_, CHANGE_EARNINGS);

  console_.printText("Stock's Purchase Price is ");
  console_.printNumber(editRecord_.purchasePrice, true);
  console_.printText("Change Purchase Price <Y/N>? ", true);
  if (console_.askYesNo() == "Y")
    editRecord_.purchasePrice = numberField(console_, CHANGE_PURCHASE_PRICE);

  console_.printText("Change All Weekly Closing Prices <Y/N>? ", true);
  if (console_.askYesNo() == "Y") enterWeeklyPrices();

  writeEditRecord();
  confirmWrite("Corrected Record Replaced in File");
}

void RecordEditor::verifyPrices() {
  lookupStock();
  readEditRecord();
  console_.newLine();
  console_.printText("As each Price is displayed, Enter 'Y' if Correct, 'N' if Incorrect", true);
  console_.printText("After an 'N' response, enter the Correct Price", true);
  console_.printText("Stock's Name is ");
  console_.printText(editRecord_.name, true);
  console_.newLine();
  for (int slot = 1; slot <= priceCount_; ++slot) {
    console_.printNumber(prices_[slot], true);
    console_.printText("Correct? <Y/N> ", true);
    if (console_.askYesNo() == "N") prices_[slot] = console_.inputSingle("");
  }
  writeEditRecord();
  confirmWrite("Corrected Record Replaced in File");
}

}  // namespace blv
