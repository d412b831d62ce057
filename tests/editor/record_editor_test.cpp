#include "editor/record_editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/recording_device.h"
#include "tests/support/screen_text.h"
#include "tests/support/work_folder.h"

namespace blv {
namespace {

namespace fs = std::filesystem;

const std::string ENTER = "\r";
const std::string ESC = "\x1b";
const std::string NUMBER_PROMPT =
    "Record Number of Stock to be examined or enter '?' for Name Search: ";
const std::string PRICE_PROMPT =
    "Input Weekly Prices for the Stock, the most recent price first (XX.XX): ";
const std::string MENU_SELECTION = "               Enter your selection (A,C,V,X):_";

// The 232 bytes of a record, built here field by field so that the editor's
// writes are checked against the layout and not against the file layer.
struct Record {
  std::string name;
  float purchasePrice = 0;
  std::string lineOfBusiness;
  float earnings = 0;
  std::vector<float> prices;  // slot 1 first; missing slots are 0

  std::string bytes() const {
    std::string out;
    auto text = [&](const std::string& s, std::size_t width) {
      std::string field = s.substr(0, width);
      field.resize(width, ' ');
      out += field;
    };
    auto single = [&](float value) {
      auto bits = std::bit_cast<std::uint32_t>(value);
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    };
    text(name, 20);
    single(purchasePrice);
    text(lineOfBusiness, 40);
    single(earnings);
    for (std::size_t slot = 0; slot < 41; ++slot)
      single(slot < prices.size() ? prices[slot] : 0.0f);
    return out;
  }
};

std::vector<float> pricesFrom(float first, float step, int count) {
  std::vector<float> prices;
  for (int i = 0; i < count; ++i) prices.push_back(first + step * static_cast<float>(i));
  return prices;
}

// The typed lines of a list of prices, each followed by Enter.
std::string priceLines(const std::vector<float>& prices) {
  std::string keys;
  for (float p : prices) {
    std::string text = numberText(p);
    keys += text.substr(text[0] == ' ' ? 1 : 0) + ENTER;
  }
  return keys;
}

// A menu row as the frame leaves it: the bar over columns 1 and 80.
std::string framed(const std::string& line) {
  std::string inside = line.substr(1);
  inside.resize(78, ' ');
  return "\xBA" + inside + "\xBA";
}

// One run of BLVCHANG on the scripted device; it ends when the keys run out.
struct Session {
  explicit Session(const std::string& keys) { device.type(keys); }
  // Runs fn just before key number n (from 1) is read.
  void beforeKey(int n, std::function<void()> fn) { device.beforeKey[n] = std::move(fn); }
  void run() {
    device.setRedirected(true);
    status = runProgram(console, trap, [&] { editor.editMenuLoop(); });
  }
  // The screen at the pause after the action's confirmation.
  const Screen& confirmation() const {
    EXPECT_EQ(device.atPauses.size(), 1u);
    return device.atPauses.empty() ? console.screen() : device.atPauses.front();
  }
  std::string row(int r) const { return rowText(console.screen(), r); }
  // True when the keys ran out at the Edit Menu, which was drawn again.
  bool endedAtMenu() const {
    return device.keysLeft() == 0 && rowText(console.screen(), 14) == framed(MENU_SELECTION);
  }

  RecordingDevice device;
  Console console{device};
  ErrorTrap trap{console, "BLVCHANG"};
  RecordEditor editor{console, trap};
  int status = -1;
};

int rowsEqualTo(const Screen& screen, const std::string& text) {
  int count = 0;
  for (int r = 1; r <= screen.rows(); ++r) count += rowOf(screen, r) == text ? 1 : 0;
  return count;
}

class RecordEditorTest : public ::testing::Test {
 protected:
  // MARKET.DAT as the tests build it, from record texts.
  static void writeMarket(const std::string& bytes) { writeFile("MARKET.DAT", bytes); }
  static std::string marketText() { return fileText("MARKET.DAT"); }

  WorkFolder folder_{"blvchang"};
};

// Six records: the advance/decline line, two indexes and three stocks.
const Record AD{"Advance/Decline", 0, "Market breadth", 0, pricesFrom(120, -5, 16)};
const Record DOW{"Dow Jones Ind", 0, "Index", 0, pricesFrom(3200, 10, 41)};
const Record SP{"S&P 500", 0, "Index", 0, pricesFrom(410, 1.5f, 41)};
const Record IBM_CORP{"IBM Corp", 100, "Computers", 1.5f, pricesFrom(130.25f, -0.5f, 41)};
const Record IBM_CREDIT{"IBM Credit", 0, "Finance", 0.75f, pricesFrom(20, 0.125f, 41)};
const Record TWENTY{"ABCDEFGHIJKLMNOPQRST", 0, "Letters", 0, pricesFrom(1, 1, 41)};

std::string sixRecords() {
  return AD.bytes() + DOW.bytes() + SP.bytes() + IBM_CORP.bytes() + IBM_CREDIT.bytes() +
         TWENTY.bytes();
}

TEST_F(RecordEditorTest, MenuOnAMissingFile) {
  Session session("");
  session.run();
  const Screen& screen = session.console.screen();
  EXPECT_EQ(rowText(screen, 1), "\xC9" + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(session.row(2), framed("               BELVARO"));
  EXPECT_EQ(session.row(3), framed("                    Edit Menu"));
  EXPECT_EQ(rowText(screen, 4), "\xC7" + std::string(78, '\xC4') + "\xB6");
  EXPECT_EQ(session.row(5), framed(" "));
  EXPECT_EQ(session.row(6), framed("          <A>  Add a New Stock and Prices to file"));
  EXPECT_EQ(session.row(7), framed(" "));
  EXPECT_EQ(session.row(8), framed("          <C>  Change any data field for a Stock"));
  EXPECT_EQ(session.row(10), framed("          <V>  Verify/Correct a few Prices for a Stock"));
  EXPECT_EQ(session.row(12), framed("          <X>  Exit"));
  EXPECT_EQ(session.row(13), framed(" "));
  EXPECT_EQ(session.row(14), framed(MENU_SELECTION));
  EXPECT_EQ(session.row(19), framed(" "));
  EXPECT_EQ(rowText(screen, 20), "\xC8" + std::string(78, '\xCD') + "\xBC");
  // The missing file is created empty.
  EXPECT_TRUE(fs::exists("MARKET.DAT"));
  EXPECT_EQ(fs::file_size("MARKET.DAT"), 0u);
  // The keys ran out at the menu: the handler's beep, then the fatal report.
  EXPECT_EQ(session.device.beeps(), 1);
  EXPECT_EQ(session.status, FATAL_REPORT_STATUS);
  EXPECT_NE(screenText(screen).find("Input past end of file in line 0 of module BLVCHANG at"),
            std::string::npos);
}

TEST_F(RecordEditorTest, OtherKeysBeepAndRedraw) {
  Session session("7 q\r\x1b");
  session.run();
  EXPECT_EQ(session.device.beeps(), 5 + 1);
  EXPECT_TRUE(session.endedAtMenu());
}

TEST_F(RecordEditorTest, EveryMenuPassRecounts) {
  writeMarket(AD.bytes() + DOW.bytes());
  // A record appears behind the editor's back while the first menu waits;
  // the pass after the beep counts it.
  Session session("qa");
  session.beforeKey(1, [] {
    std::ofstream out("MARKET.DAT", std::ios::binary | std::ios::app);
    out << SP.bytes();
  });
  session.run();
  EXPECT_EQ(session.row(1).substr(35, 11), " will be  4");
}

TEST_F(RecordEditorTest, ExitReportsAMissingMenuAndRetriesAfterAKey) {
  for (const char* keys : {"X1", "x1"}) {
    SCOPED_TRACE(keys);
    Session session(keys);
    std::optional<Screen> atMessage;
    session.beforeKey(2, [&] { atMessage = session.console.screen(); });
    session.run();
    ASSERT_TRUE(atMessage);
    EXPECT_EQ(rowOf(*atMessage, 24),
              "File not found. Insert correct disk and press any key to continue.");
    // One report for the first hand-over, one for its retry after the key;
    // the keys then run out at the second report.
    EXPECT_EQ(session.device.beeps(), 2);
    EXPECT_EQ(session.status, FATAL_REPORT_STATUS);
  }
}

TEST_F(RecordEditorTest, AFailedOpenIsRetriedAfterAKey) {
  // MARKET.DAT leads into a folder that is not there yet: "File not found"
  // until the user has put it right.
  fs::create_symlink("disk/MARKET.DAT", "MARKET.DAT");
  Session session("k");
  std::optional<Screen> atMessage;
  session.beforeKey(1, [&] {
    atMessage = session.console.screen();
    fs::create_directory("disk");
  });
  session.run();
  ASSERT_TRUE(atMessage);
  EXPECT_EQ(rowOf(*atMessage, 24),
            "File not found. Insert correct disk and press any key to continue.");
  EXPECT_TRUE(fs::exists("disk/MARKET.DAT"));
  EXPECT_EQ(session.device.beeps(), 1 + 1);
  EXPECT_TRUE(session.endedAtMenu());
}

TEST_F(RecordEditorTest, AFileInUseIsShownAndTriedAgainAtEachKey) {
  // Another program holds MARKET.DAT for the first two keys.
  auto other = std::make_unique<MarketFile>();
  other->open();
  Session session("kk");
  std::vector<std::string> atKeys;
  auto look = [&] { atKeys.push_back(rowOf(session.console.screen(), 24)); };
  session.beforeKey(1, look);
  session.beforeKey(2, [&] {
    look();
    other.reset();
  });
  session.run();
  const std::string inUse = "MARKET.DAT is in use by another program. Press any key to try again.";
  EXPECT_EQ(atKeys, (std::vector<std::string>{inUse, inUse}));
  EXPECT_EQ(session.device.beeps(), 2 + 1);
  EXPECT_TRUE(session.endedAtMenu());
}

TEST_F(RecordEditorTest, AddNoticeShowsTheNextRecordNumber) {
  struct Case {
    std::size_t length;
    const char* notice;
  };
  // 812 bytes are three and a half records, counted as four.
  const Case cases[] = {{0, " will be  1"}, {3 * 232, " will be  4"}, {812, " will be  5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    writeMarket(std::string(c.length, '\x01'));
    Session session("A");
    session.run();
    // The name box, waiting for the first key, covers columns 1 to 35 of the notice.
    EXPECT_EQ(session.row(1).substr(0, 46),
              "Stock's Name [\xDB" + std::string(19, '_') + "]" + c.notice);
  }
}

TEST_F(RecordEditorTest, AddOnAnEmptyFileTakes16Prices) {
  const Record expected{"A/D Line",
                        0,
                        "Market breadth",
                        0,
                        {150, 140, -35, 12.5f, 0, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}};
  // The name refuses Enter after one character.
  Session session(
      "A"
      "A" +
      ENTER + "/D Line" + ENTER + "Market breadth" + ENTER + "0" + ENTER + "0" + ENTER +
      priceLines(expected.prices));
  session.run();
  EXPECT_EQ(marketText(), expected.bytes());
  EXPECT_EQ(session.device.beeps(), 1 + 1);
  EXPECT_TRUE(session.endedAtMenu());

  const Screen& screen = session.confirmation();
  EXPECT_EQ(rowOf(screen, 1), "Stock's Name [A/D Line " + std::string(11, '_') + "] will be  1");
  EXPECT_EQ(rowOf(screen, 2),
            "Stock's Line of Business [Market breadth " + std::string(25, '_') + "]");
  EXPECT_EQ(rowOf(screen, 3), "Stock's Yearly Earnings per Share or 0 (XX.XX) [0 ___]");
  EXPECT_EQ(rowOf(screen, 4), "Stock's Purchase Price if Owned, or 0 (XXX.XX) [0 ____]");
  EXPECT_EQ(rowOf(screen, 5), PRICE_PROMPT + "150");
  EXPECT_EQ(rowOf(screen, 7), PRICE_PROMPT + "-35");
  EXPECT_EQ(rowOf(screen, 20), PRICE_PROMPT + "17");
  EXPECT_EQ(rowOf(screen, 21), "");
  EXPECT_EQ(rowOf(screen, 22), "Record added to File");
  EXPECT_EQ(session.device.pauses(),
            std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1500)});
}

TEST_F(RecordEditorTest, AddOnAnEmptyFileZeroesSlotsLeftFromAnEarlierAction) {
  Record full = AD;
  full.prices = pricesFrom(1, 1, 41);
  writeMarket(full.bytes());
  // A verify fills all 41 working slots; the file is emptied behind the
  // editor's back before the next menu pass, so the add makes record 1.
  const Record expected{"AD", 0, "L", 0, pricesFrom(50, 1, 16)};
  Session session("V1" + ENTER + std::string(16, 'Y') +
                  "A"
                  "AD" +
                  ENTER + "L" + ENTER + "0" + ENTER + "0" + ENTER + priceLines(expected.prices));
  bool emptied = false;
  session.device.onPause = [&emptied] {
    if (!emptied) fs::resize_file("MARKET.DAT", 0);
    emptied = true;
  };
  session.run();
  EXPECT_EQ(marketText(), expected.bytes());
  EXPECT_TRUE(session.endedAtMenu());
}

TEST_F(RecordEditorTest, AddOnThreeRecordsTakes41Prices) {
  const std::string before = AD.bytes() + DOW.bytes() + SP.bytes();
  writeMarket(before);
  // Esc empties the line of business; the full earnings field ignores its
  // sixth character; a letter as the purchase price gives 0.
  Record expected{"IBM Corp", 0, "", 12.34f, pricesFrom(99.5f, 0.25f, 41)};
  Session session(
      "a"
      "IBM Corp" +
      ENTER + "Compu" + ESC + "12.345" + ENTER + "x" + ENTER + priceLines(expected.prices));
  session.run();
  EXPECT_EQ(marketText(), before + expected.bytes());
  EXPECT_TRUE(session.endedAtMenu());
  EXPECT_EQ(session.device.beeps(), 1);

  const Screen& screen = session.confirmation();
  EXPECT_EQ(rowOf(screen, 22), PRICE_PROMPT + "109.5");
  EXPECT_EQ(rowOf(screen, 23), "");
  EXPECT_EQ(rowOf(screen, 24), "Record added to File");
}

// A number beyond the range of a single cannot be stored: the bell sounds
// and the box is asked again, and the record is still added.
TEST_F(RecordEditorTest, AddAsksAgainForANumberTooLargeForASingle) {
  const std::string before = AD.bytes() + DOW.bytes() + SP.bytes();
  writeMarket(before);
  Record expected{"Acme", 0, "Tools", 2.5f, pricesFrom(10, 1, 41)};
  Session session(
      "A"
      "Acme" +
      ENTER + "Tools" + ENTER + "1E99" + ENTER + "2.5" + ENTER + "9E50" + ENTER + "0" + ENTER +
      priceLines(expected.prices));
  session.run();
  EXPECT_EQ(marketText(), before + expected.bytes());
  // One beep for each refused number, one for the end of input at the menu.
  EXPECT_EQ(session.device.beeps(), 3);
  EXPECT_TRUE(session.endedAtMenu());
}

TEST_F(RecordEditorTest, AddAgainCountsTheRecordJustAdded) {
  const Record first{"AD", 0, "L", 0, pricesFrom(1, 1, 16)};
  const Record second{"DJ", 0, "L", 0, pricesFrom(2, 1, 41)};
  Session session(
      "A"
      "AD" +
      ENTER + "L" + ENTER + "0" + ENTER + "0" + ENTER + priceLines(first.prices) +
      "A"
      "DJ" +
      ENTER + "L" + ENTER + "0" + ENTER + "0" + ENTER + priceLines(second.prices));
  session.run();
  EXPECT_EQ(marketText(), first.bytes() + second.bytes());
  EXPECT_TRUE(session.endedAtMenu());
}

// Lookups through C, answering N to every question: the record found is the
// one whose name the first caption shows, and it is written back unchanged.
TEST_F(RecordEditorTest, Lookup) {
  struct Case {
    const char* what;
    std::string keys;
    std::string name;                // 20 characters as stored
    std::vector<std::string> lines;  // rows the screen shows, each as often as listed
  };
  const std::string refused = "Record Number must be from 1 to 7";
  const std::string notFound = "Can't find a matching stock's name";
  const std::string foundIbmCorp = "Found Record for IBM Corp";
  const Case cases[] = {
      {"direct number", "4" + ENTER, IBM_CORP.name, {NUMBER_PROMPT + "4"}},
      {"name search",
       "?" + ENTER + "IB" + ENTER + "Y",
       IBM_CORP.name,
       {NUMBER_PROMPT + "?", "Enter Name of Stock for search: IB", foundIbmCorp,
        "Is this the correct Stock? <Y/N>"}},
      {"N offers the same record for the same text, more text finds the next",
       "?" + ENTER + "IBM" + ENTER + "N" + "IBM" + ENTER + "N" + "IBM Cr" + ENTER + "xY",
       IBM_CREDIT.name,
       {foundIbmCorp, foundIbmCorp, "Found Record for IBM Credit",
        "Enter more characters of Stocks name for Search",
        "Enter more characters of Stocks name for Search"}},
      {"letter case counts",
       "?" + ENTER + "ib" + ENTER + "5" + ENTER,
       IBM_CREDIT.name,
       {notFound, NUMBER_PROMPT + "5"}},
      {"two question marks are a number", "??" + ENTER + "2" + ENTER, DOW.name, {refused}},
      {"a question mark and a name are a number",
       "? IBM" + ENTER + "3" + ENTER,
       SP.name,
       {refused}},
      {"empty search text matches record 1",
       "?" + ENTER + ENTER + "Y",
       AD.name,
       {"Found Record for Advance/Decline"}},
      {"20 characters match",
       "?" + ENTER + TWENTY.name + ENTER + "Y",
       TWENTY.name,
       {"Found Record for " + TWENTY.name}},
      {"more than 20 characters never match",
       "?" + ENTER + TWENTY.name + "U" + ENTER + "6" + ENTER,
       TWENTY.name,
       {notFound}},
      {"3.5 rounds to 4", "3.5" + ENTER, IBM_CORP.name, {}},
      {"2.5 rounds to 2", "2.5" + ENTER, DOW.name, {}},
      {"0.5 rounds to 0 and is refused, 1.5 to 2",
       "0.5" + ENTER + "1.5" + ENTER,
       DOW.name,
       {refused}},
      {"below 1, past the end and empty are refused",
       "0" + ENTER + "-1" + ENTER + "8" + ENTER + ENTER + "1" + ENTER,
       AD.name,
       {refused, refused, refused, refused, NUMBER_PROMPT + "1"}},
      {"outside 16 bits and not a number are refused",
       "40000" + ENTER + "1E9" + ENTER + "abc" + ENTER + "6" + ENTER,
       TWENTY.name,
       {refused, refused, refused, NUMBER_PROMPT + "abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeMarket(sixRecords());
    Session session("C" + c.keys + "NNNNN");
    session.run();
    EXPECT_TRUE(session.endedAtMenu());
    EXPECT_EQ(marketText(), sixRecords());
    EXPECT_EQ(session.device.beeps(), 1);
    const Screen& screen = session.confirmation();
    EXPECT_EQ(rowsEqualTo(screen, trimmed("Stock's Name is " + c.name)), 1) << screenText(screen);
    std::vector<std::string> expected = c.lines;
    if (std::find(expected.begin(), expected.end(), refused) == expected.end())
      expected.push_back(refused);  // listed no times: must not be shown
    for (const std::string& line : expected) {
      auto times = std::count(c.lines.begin(), c.lines.end(), line);
      EXPECT_EQ(rowsEqualTo(screen, trimmed(line)), times) << line << "\n" << screenText(screen);
    }
  }
}

TEST_F(RecordEditorTest, SearchOnAnEmptyFileFindsNothing) {
  Session session("C?" + ENTER + "IBM" + ENTER + "1" + ENTER + "NNNNN");
  session.run();
  const Screen& screen = session.confirmation();
  EXPECT_EQ(rowOf(screen, 5), NUMBER_PROMPT + "?");
  EXPECT_EQ(rowOf(screen, 6), "Enter Name of Stock for search: IBM");
  EXPECT_EQ(rowOf(screen, 7), "Can't find a matching stock's name");
  EXPECT_EQ(rowOf(screen, 8), NUMBER_PROMPT + "1");
  // Record 1 of an empty file is all zero bytes, and it is written.
  EXPECT_EQ(marketText(), std::string(232, '\0'));
}

TEST_F(RecordEditorTest, ChangeAnsweringNWritesTheRecordUnchanged) {
  // Record 7 is one past the last: read as zeros and written as a new record.
  struct Case {
    std::string number;
    std::string after;
  };
  const Case cases[] = {{"4", sixRecords()}, {"7", sixRecords() + std::string(232, '\0')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    writeMarket(sixRecords());
    Session session("c" + c.number + ENTER + "nNnNn");
    session.run();
    EXPECT_EQ(marketText(), c.after);
    EXPECT_TRUE(session.endedAtMenu());
    const Screen& screen = session.confirmation();
    EXPECT_EQ(rowOf(screen, 14), "Change All Weekly Closing Prices <Y/N>?");
    EXPECT_EQ(rowOf(screen, 15), "");
    EXPECT_EQ(rowOf(screen, 16), "Corrected Record Replaced in File");
  }
}

TEST_F(RecordEditorTest, ChangeEveryFieldInItsFixedBox) {
  writeMarket(sixRecords());
  Session session("C4" + ENTER + "Y" + "Intl Business Mach" + ENTER + "y" + "Office machines" +
                  ENTER + "Y" + "2.5" + ENTER + "Y" + "99.75" + ENTER + "N");
  session.run();
  Record changed = IBM_CORP;
  changed.name = "Intl Business Mach";
  changed.lineOfBusiness = "Office machines";
  changed.earnings = 2.5f;
  changed.purchasePrice = 99.75f;
  EXPECT_EQ(marketText(), AD.bytes() + DOW.bytes() + SP.bytes() + changed.bytes() +
                              IBM_CREDIT.bytes() + TWENTY.bytes());
  EXPECT_EQ(session.device.beeps(), 1);

  const Screen& s = session.confirmation();
  EXPECT_EQ(rowOf(s, 5), NUMBER_PROMPT + "4");
  EXPECT_EQ(rowOf(s, 6), "Stock's Name is IBM Corp");
  EXPECT_EQ(rowOf(s, 7), "Change Stock's Name <Y/N>?");
  EXPECT_EQ(rowOf(s, 8), "");
  EXPECT_EQ(rowOf(s, 10), "Enter Stock's Name [Intl Business Mach _]");
  EXPECT_EQ(rowOf(s, 11), "Stock's Line of Business is Computers");
  EXPECT_EQ(rowOf(s, 12), "Change Line of Business <Y/N>?");
  EXPECT_EQ(rowOf(s, 13),
            "Enter Stock's Line of Business [Office machines " + std::string(24, '_') + "]");
  EXPECT_EQ(rowOf(s, 14), "Stock's Earnings are  1.5");
  EXPECT_EQ(rowOf(s, 15), "Change Earnings <Y/N>?");
  EXPECT_EQ(rowOf(s, 16), "Enter Stock's Yearly Earnings per Share or 0 (XX.XX) [2.5 _]");
  EXPECT_EQ(rowOf(s, 17), "Stock's Purchase Price is  100");
  EXPECT_EQ(rowOf(s, 18), "Change Purchase Price <Y/N>?");
  EXPECT_EQ(rowOf(s, 19), "Enter Stock's Purchase Price if Owned or 0 (XXX.XX) [99.75 ]");
  EXPECT_EQ(rowOf(s, 20), "Change All Weekly Closing Prices <Y/N>?");
  EXPECT_EQ(rowOf(s, 21), "");
  EXPECT_EQ(rowOf(s, 22), "Corrected Record Replaced in File");
}

TEST_F(RecordEditorTest, ChangeRetypesPriceCountPrices) {
  Record adWithOldSlots = AD;
  adWithOldSlots.prices = pricesFrom(120, -5, 41);  // slots 17 to 41 must be kept
  struct Case {
    const char* what;
    std::string number;
    std::string fieldKeys;
    int retyped;
  };
  const Case cases[] = {
      // Esc in the purchase price box stores 0 (both cases).
      {"record 1 takes 16", "1", "NNNY" + ESC, 16},
      {"a stock takes 41", "2", "NNNY" + ESC, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeMarket(adWithOldSlots.bytes() + IBM_CORP.bytes());
    const std::vector<float> retyped = pricesFrom(-3, 0.5f, c.retyped);
    Session session("C" + c.number + ENTER + c.fieldKeys + "Y" + priceLines(retyped));
    session.run();
    Record ad = adWithOldSlots;
    Record stock = IBM_CORP;
    Record& changed = c.number == "1" ? ad : stock;
    std::copy(retyped.begin(), retyped.end(), changed.prices.begin());
    changed.purchasePrice = 0;
    EXPECT_EQ(marketText(), ad.bytes() + stock.bytes());
    EXPECT_TRUE(session.endedAtMenu());
  }
}

TEST_F(RecordEditorTest, VerifyShowsRecord1With16Prices) {
  writeMarket(sixRecords());
  Session session("V1" + ENTER + std::string(16, 'y'));
  std::optional<Screen> atFirstPrice;
  session.beforeKey(4, [&] { atFirstPrice = session.console.screen(); });
  session.run();
  ASSERT_TRUE(atFirstPrice);
  EXPECT_EQ(rowOf(*atFirstPrice, 5), NUMBER_PROMPT + "1");
  EXPECT_EQ(rowOf(*atFirstPrice, 6), "");
  EXPECT_EQ(rowOf(*atFirstPrice, 7),
            "As each Price is displayed, Enter 'Y' if Correct, 'N' if Incorrect");
  EXPECT_EQ(rowOf(*atFirstPrice, 8), "After an 'N' response, enter the Correct Price");
  EXPECT_EQ(rowOf(*atFirstPrice, 9), "Stock's Name is Advance/Decline");
  EXPECT_EQ(rowOf(*atFirstPrice, 10), "");
  EXPECT_EQ(rowOf(*atFirstPrice, 11), " 120");
  EXPECT_EQ(rowOf(*atFirstPrice, 12), "Correct? <Y/N>");
  // Sixteen answers end the action; Y everywhere writes the record unchanged.
  EXPECT_TRUE(session.endedAtMenu());
  EXPECT_EQ(marketText(), sixRecords());
  const Screen& s = session.confirmation();
  EXPECT_EQ(rowOf(s, 21), " 45");
  EXPECT_EQ(rowOf(s, 22), "Correct? <Y/N>");
  EXPECT_EQ(rowOf(s, 24), "Corrected Record Replaced in File");
}

TEST_F(RecordEditorTest, VerifyCorrectsOnePrice) {
  writeMarket(sixRecords());
  // Slot 40 is wrong; a refused entry is asked again.
  Session session("v5" + ENTER + std::string(39, 'Y') + "N" + "9x" + ENTER + "99.5" + ENTER + "Y");
  session.run();
  Record corrected = IBM_CREDIT;
  corrected.prices[39] = 99.5f;
  EXPECT_EQ(marketText(), AD.bytes() + DOW.bytes() + SP.bytes() + IBM_CORP.bytes() +
                              corrected.bytes() + TWENTY.bytes());
  EXPECT_TRUE(session.endedAtMenu());
  const Screen& s = session.confirmation();
  EXPECT_EQ(rowOf(s, 16), " 24.875");
  EXPECT_EQ(rowOf(s, 17), "Correct? <Y/N>");
  EXPECT_EQ(rowOf(s, 18), "? 9x");
  EXPECT_EQ(rowOf(s, 19), "Redo from start");
  EXPECT_EQ(rowOf(s, 20), "? 99.5");
  EXPECT_EQ(rowOf(s, 21), " 25");
  EXPECT_EQ(rowOf(s, 22), "Correct? <Y/N>");
  EXPECT_EQ(rowOf(s, 23), "");
  EXPECT_EQ(rowOf(s, 24), "Corrected Record Replaced in File");
}

}  // namespace
}  // namespace blv
