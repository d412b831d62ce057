# The record editor as a user meets it: from an empty folder, the main menu,
# E, four records added (the advance/decline line, two indexes, a stock), the
# stock's name changed, one of its prices corrected, X back to the main menu
# and X to end; then the bytes of MARKET.DAT, checked against values written
# here.
source "$(dirname "$0")/lib.sh"
e2e_init editor

e2e_need BLVMENU BLVCHANG
e2e_need_tools python3

DATA=$E2E_DIR/data
mkdir "$DATA"
ln -s "$BLV_BIN/BLVMENU" "$DATA/BLVMENU"
ln -s "$BLV_BIN/BLVCHANG" "$DATA/BLVCHANG"

MENU_SELECTION=$(e2e_framed "               Enter your selection (A,C,V,X):_")
PRICE_PROMPT="Input Weekly Prices for the Stock, the most recent price first (XX.XX): "

# The prices of a record: COUNT values FIRST, FIRST + STEP, ...
prices() {
  awk -v first="$1" -v step="$2" -v count="$3" \
    'BEGIN { for (i = 0; i < count; i++) printf "%g\n", first + step * i }'
}

# add NAME LINE_OF_BUSINESS EARNINGS PURCHASE NOTICE_NUMBER FIRST STEP COUNT
add() {
  e2e_keys a
  # The name box covers the beginning of the notice with the record number.
  e2e_wait_for "] will be  $5"
  e2e_line "$1"
  e2e_line "$2"
  e2e_line "$3"
  e2e_line "$4"
  local p
  for p in $(prices "$6" "$7" "$8"); do e2e_line "$p"; done
  e2e_wait_for "Record added to File"
  e2e_wait_for_row 14 "$MENU_SELECTION"
}

e2e_start -C "$DATA" ./BLVMENU
e2e_wait_for "Main Menu"
e2e_keys E
e2e_wait_for "Edit Menu"
e2e_expect_equal "$(e2e_row 2)" "$(e2e_framed "               BELVARO")" "Edit Menu row 2"
e2e_expect_equal "$(e2e_row 6)" "$(e2e_framed "          <A>  Add a New Stock and Prices to file")" "row 6"
e2e_expect_equal "$(e2e_row 12)" "$(e2e_framed "          <X>  Exit")" "row 12"
e2e_expect_equal "$(e2e_row 14)" "$MENU_SELECTION" "row 14"
[ -e "$DATA/MARKET.DAT" ] || e2e_fail "the editor did not create MARKET.DAT"

# The first record: the name box shows the typed text and the block after it.
e2e_keys a
e2e_wait_for "] will be  1"
e2e_type "A/D Line"
e2e_wait_for "Stock's Name [A/D Line"
e2e_expect_equal "$(e2e_cell 1 23)" "█" "the block cursor after the name"
e2e_expect_equal "$(e2e_row 1)" "Stock's Name [A/D Line█___________] will be  1" "the name box over the notice"
e2e_keys Enter
e2e_line "Advances minus declines"
e2e_line 0
e2e_line 0
for p in $(prices 150 -2.5 16); do e2e_line "$p"; done
e2e_wait_for "Record added to File"
e2e_expect_equal "$(e2e_row 20)" "${PRICE_PROMPT}112.5" "the 16th and last price prompt"
e2e_wait_for_row 14 "$MENU_SELECTION"

add "Dow Jones Ind" "Index" 0 0 2 3000 10 41
add "S&P 500" "Index" 0 0 3 400 0.5 41
add "IBM Corp" "Computers" 12.34 123.45 4 130 -0.25 41

# Change the stock's name, found by the beginning of its name.
e2e_keys c
e2e_wait_for "Record Number of Stock to be examined or enter '?' for Name Search:"
e2e_line "?"
e2e_wait_for "Enter Name of Stock for search:"
e2e_line "IBM"
e2e_wait_for "Is this the correct Stock? <Y/N>"
e2e_expect_equal "$(e2e_row 7)" "Found Record for IBM Corp" "the record found"
e2e_keys y
e2e_wait_for "Change Stock's Name <Y/N>?"
e2e_keys y
e2e_wait_for "Enter Stock's Name ["
e2e_line "Intl Business Mach"
e2e_wait_for "Change Line of Business <Y/N>?"
e2e_expect_equal "$(e2e_row 10)" "Enter Stock's Name [Intl Business Mach _]" "the name box on row 10"
e2e_expect_equal "$(e2e_row 11)" "Stock's Line of Business is Computers" "the stored line of business"
e2e_keys n
e2e_wait_for "Stock's Earnings are  12.34"
e2e_keys n
e2e_wait_for "Stock's Purchase Price is  123.45"
e2e_keys n
e2e_wait_for "Change All Weekly Closing Prices <Y/N>?"
e2e_keys n
e2e_wait_for "Corrected Record Replaced in File"
e2e_wait_for_row 14 "$MENU_SELECTION"

# Correct the third price of the stock.
e2e_keys v
e2e_wait_for "Record Number of Stock to be examined or enter '?' for Name Search:"
e2e_line 4
e2e_wait_for "Stock's Name is Intl Business Mach"
e2e_keys y y
e2e_wait_for " 129.5"
e2e_keys n
e2e_wait_for_row 17 "?"
e2e_line 77.25
e2e_wait_for_row 17 "? 77.25"
for i in $(seq 38); do e2e_keys y; done
e2e_wait_for "Corrected Record Replaced in File"
e2e_expect_equal "$(e2e_row 21)" " 120" "the last price shown"
e2e_wait_for_row 14 "$MENU_SELECTION"

# X hands over to the main menu, whose X ends the system.
e2e_keys x
e2e_wait_for "Main Menu"
e2e_keys x
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status"
e2e_expect_mode_restored

python3 - "$DATA/MARKET.DAT" <<'PY' || e2e_fail "MARKET.DAT does not hold the records typed"
import sys
from market_record import RECORD, encode as record

def series(first, step, count):
    return [first + step * i for i in range(count)]

stock = series(130, -0.25, 41)
stock[2] = 77.25
expected = (record("A/D Line", 0, "Advances minus declines", 0, series(150, -2.5, 16))
            + record("Dow Jones Ind", 0, "Index", 0, series(3000, 10, 41))
            + record("S&P 500", 0, "Index", 0, series(400, 0.5, 41))
            + record("Intl Business Mach", 123.45, "Computers", 12.34, stock))
actual = open(sys.argv[1], "rb").read()
if actual != expected:
    print("length %d, expected %d" % (len(actual), len(expected)), file=sys.stderr)
    for n in range(0, max(len(actual), len(expected)), RECORD):
        if actual[n:n + RECORD] != expected[n:n + RECORD]:
            print("record %d differs" % (n // RECORD + 1), file=sys.stderr)
    sys.exit(1)
PY

# Keys pasted into the main menu in one go reach the editor and, after its X,
# the main menu again, each in order: the first program reads them in one
# block and hands on what it did not use.
PASTED=$E2E_DIR/pasted
mkdir "$PASTED"
ln -s "$BLV_BIN/BLVMENU" "$PASTED/BLVMENU"
ln -s "$BLV_BIN/BLVCHANG" "$PASTED/BLVCHANG"
e2e_start -C "$PASTED" ./BLVMENU
e2e_wait_for "Main Menu"
e2e_type "EAPasted Co"$'\r'"Pasted line"$'\r'"1.5"$'\r'"20"$'\r'"$(prices 16 1 16 | tr '\n' '\r')XX"
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status after the pasted keys"
e2e_expect_mode_restored
python3 - "$PASTED/MARKET.DAT" <<'PY' || e2e_fail "MARKET.DAT from the pasted keys is wrong"
import sys
from market_record import encode
expected = encode("Pasted Co", 20, "Pasted line", 1.5, [float(16 + i) for i in range(16)])
sys.exit(0 if open(sys.argv[1], "rb").read() == expected else 1)
PY

# Input from a file and from /dev/null: the stream device. The keys add one
# record to an empty file; at their end the editor stops with the fatal report.
STREAM=$E2E_DIR/stream
mkdir "$STREAM"
{
  printf 'A'
  printf 'AD\r' ; printf 'L\r' ; printf '0\r' ; printf '0\r'
  prices 16 1 16 | tr '\n' '\r'
} >"$E2E_DIR/keys"
(cd "$STREAM" && "$BLV_BIN/BLVCHANG" <"$E2E_DIR/keys" >"$E2E_DIR/transcript" 2>&1)
status=$?
e2e_expect_equal "$status" 2 "exit status at the end of a key file"
grep -qF "Record added to File" "$E2E_DIR/transcript" || e2e_fail "no confirmation in the transcript"
grep -qF "Input past end of file in line 0 of module BLVCHANG at address" "$E2E_DIR/transcript" ||
  e2e_fail "no fatal report at the end of the keys"
python3 - "$STREAM/MARKET.DAT" <<'PY' || e2e_fail "MARKET.DAT from the key file is wrong"
import sys
from market_record import encode
expected = encode("AD", 0, "L", 0, [float(16 + i) for i in range(16)])
sys.exit(0 if open(sys.argv[1], "rb").read() == expected else 1)
PY

rm -f "$STREAM/MARKET.DAT"
(cd "$STREAM" && "$BLV_BIN/BLVCHANG" </dev/null >"$E2E_DIR/transcript" 2>&1)
status=$?
e2e_expect_equal "$status" 2 "exit status with input from /dev/null"
grep -qF "Enter your selection (A,C,V,X):_" "$E2E_DIR/transcript" || e2e_fail "no menu in the transcript"
grep -qF "Input past end of file in line 0 of module BLVCHANG at address" "$E2E_DIR/transcript" ||
  e2e_fail "no fatal report with input from /dev/null"
[ -e "$STREAM/MARKET.DAT" ] && [ ! -s "$STREAM/MARKET.DAT" ] || e2e_fail "MARKET.DAT not created empty"
echo "ok"
