# The weekly analysis as a user runs it: in an 80 x 25 window over a small
# MARKET.DAT, a backup copy (Y), charts declined, the four market figures,
# the market summaries, then two stocks, the first of them split. Afterwards
# MARKET.BAK must equal the file as it was before the run, and MARKET.DAT must
# hold the histories rolled one week (and the split stock divided), checked
# against values worked out here. The same run is then made with the keys
# from a file and the output to a file (no graph question there; the copy's
# lines are shown), and once
# with no input at all.
source "$(dirname "$0")/lib.sh"
e2e_init analysis

e2e_need BLVANALY
e2e_need_tools python3

# The fixture, written and checked with an independent calculation: every
# value rounded to a single after every operation.
CALC=$E2E_DIR/calc.py
cat >"$CALC" <<'PY'
import math, sys
from market_record import RECORD, encode as encode_fields, single

def cents(x):
    return single(math.floor(x * 100 + 0.5) / 100)

def record(name, purchase, business, earnings, prices):
    prices = [single(p) for p in (list(prices) + [0.0] * 41)[:41]]
    return {'name': name, 'purchase': single(purchase), 'business': business,
            'earnings': single(earnings), 'prices': prices}

def encode(r):
    return encode_fields(r['name'], r['purchase'], r['business'], r['earnings'], r['prices'])

def fixture():
    return [
        record('ADVANCE/DECLINE', 0, 'Advancing less declining', 0,
               [100] * 15 + [90] + [0] * 3 + [7]),
        record('DOW JONES INDUSTRIAL', 0, 'Index', 0, [100] * 5 + [200] * 35 + [999]),
        record('S&P 500', 0, 'Index', 0, [50] * 41),
        record('ALPHA TOOLS', 40, 'Machine tools', 3.15, [45.25, 1.01] + [46] * 39),
        record('BETA WIDGETS', 0, 'Widgets', 2.5, [40 - 0.5 * i for i in range(41)]),
    ]

def roll(r, value, slots=41):
    p = r['prices']
    r['prices'] = [single(value)] + p[:slots - 1] + p[slots:]

def after_run():
    line, dow, sp, alpha, beta = fixture()
    roll(line, single(500 - 200 + line['prices'][0]), slots=16)
    roll(dow, 100)
    roll(sp, 60)
    alpha['prices'] = [cents(single(p / 2)) for p in alpha['prices']]
    alpha['earnings'] = cents(single(alpha['earnings'] / 2))
    roll(alpha, 23.5)
    roll(beta, 41)
    return [line, dow, sp, alpha, beta]

if sys.argv[1] == 'write':
    with open(sys.argv[2], 'wb') as out:
        for r in fixture():
            out.write(encode(r))
else:
    expected = b''.join(encode(r) for r in after_run())
    actual = open(sys.argv[2], 'rb').read()
    if actual != expected:
        for n in range(max(len(actual), len(expected)) // RECORD + 1):
            a, e = actual[n * RECORD:(n + 1) * RECORD], expected[n * RECORD:(n + 1) * RECORD]
            if a != e:
                print('record %d differs:\n  got      %s\n  expected %s' % (n + 1, a.hex(), e.hex()))
        sys.exit(1)
PY

DATA=$E2E_DIR/data
mkdir "$DATA"
ln -s "$BLV_BIN/BLVANALY" "$DATA/BLVANALY"
python3 "$CALC" write "$DATA/MARKET.DAT"
cp "$DATA/MARKET.DAT" "$E2E_DIR/MARKET.before"
echo "stale backup" >"$DATA/MARKET.BAK"

# In a graphics mode the cells that hold no text show the pixel plane, as
# braille patterns; with no pixel set that is the blank pattern U+2800.
screen_text() {
  e2e_screen | sed 's/\xe2\xa0\x80/ /g; s/ *$//'
}

row_text() {
  screen_text | sed -n "${1}p"
}

# wait_for_row N TEXT: as e2e_wait_for_row, blank patterns read as blanks.
wait_for_row() {
  e2e_poll "$E2E_TIMEOUT" "timed out waiting for row $1 to be \"$2\"" row_text_is "$1" "$2"
}

row_text_is() {
  [ "$(row_text "$1")" = "$2" ]
}

# expect_rows FIRST LINE...: rows FIRST, FIRST + 1, ... of the screen.
expect_rows() {
  local row=$1
  shift
  local text
  for text in "$@"; do
    e2e_expect_equal "$(row_text "$row")" "$text" "row $row"
    row=$((row + 1))
  done
}

RULER70=$(printf '=%.0s' $(seq 70))
RULER67=$(printf '=%.0s' $(seq 67))

e2e_start -C "$DATA" ./BLVANALY
e2e_wait_for_row 13 "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
e2e_expect_equal "$(e2e_row 12)" "" "row 12 above the backup question"
# Keys other than Y and N are ignored; the copy's own lines are cleared by
# the display-mode switch that follows at once (the run from a file below
# shows them).
e2e_keys Enter x
e2e_keys y

# An 80 x 25 window shows the 640 x 350 mode: the graph question comes.
wait_for_row 12 "                 Want to display a graph for each stock <Y/N>?"
e2e_keys n
wait_for_row 12 "         Please key in number of ADVANCING Stocks for week"
e2e_line 500
wait_for_row 12 "         Please key in number of DECLINING Stocks for week"
e2e_line 200
wait_for_row 12 "         Please key in Dow Jones Industrial Average closing figure"
e2e_line 100
wait_for_row 12 "         Please key in Standard & Poors 500 closing figure"
e2e_line 60

wait_for_row 17 "                 Hit any key to continue...."
expect_rows 1 \
  "$RULER70" \
  "            MARKET SUMMARIES" \
  "$RULER70" \
  "Advance/Decline-->Prev 15 Wk Avg= 100 --Curr 15 Wk Avg= 120" \
  "                 Broad Market Trend-->UP" \
  "$RULER67" \
  "DOW JONES INDUSTRIAL-->Consider Buying Strongest Stocks--5 Week Market Upturn" \
  "     Price to 40 Wk low=  0%   Price to 40 Wk high= -50%   P/E= No Earnings" \
  "     Prev 5 Wk= 100   Prev 15 Wk= 166.67   Prev 40 Wk= 187.5" \
  "     Curr 5 Wk= 100   Curr 15 Wk= 160   Curr 40 Wk= 185" \
  "$RULER67" \
  "S&P 500             -->Consider Buying--Early BULL or BEAR Rally" \
  "Consider Buying Strongest Stocks--5 Week Market Upturn" \
  "     Price to 40 Wk low=  20%   Price to 40 Wk high=  0%   P/E= No Earnings" \
  "     Prev 5 Wk= 50   Prev 15 Wk= 50   Prev 40 Wk= 50" \
  "     Curr 5 Wk= 52   Curr 15 Wk= 50.67   Curr 40 Wk= 50.25"
e2e_keys Space

# The stock summaries heading is cleared at once: the first stock starts on
# a clear screen.
wait_for_row 3 "Enter this weeks closing price <XX.XX>"
expect_rows 1 "ALPHA TOOLS            Purchase Price=  40" "Machine tools"
e2e_line Split
wait_for_row 5 "Enter divisor for split"
e2e_line 2
wait_for_row 7 "Enter current price"
expect_rows 6 "ALPHA TOOLS         has been adjusted for split"
e2e_line 23.5
wait_for_row 17 "Enter this weeks closing price <XX.XX>"
expect_rows 3 \
  "Enter this weeks closing price <XX.XX> Split" \
  "" \
  "Enter divisor for split 2" \
  "ALPHA TOOLS         has been adjusted for split" \
  "Enter current price 23.5" \
  "     Price to 40 Wk low=  46%   Price to 40 Wk high=  0%   P/E=  14" \
  "     Prev 5 Wk= 18.43   Prev 15 Wk= 21.48   Prev 40 Wk= 22.43" \
  "     Curr 5 Wk= 18.53   Curr 15 Wk= 21.51   Curr 40 Wk= 22.44" \
  "     Trend Summary--> 5 Wk ->Up  15 Wk ->Up  40 Wk ->Up" \
  "Own This Stock and Current Price has Dropped at least 10% from Purchased Price" \
  "Consider Selling Stock Immediately." \
  "" \
  "BETA WIDGETS           Purchase Price=  0" \
  "Widgets"
e2e_line 41
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status"
e2e_wait_for "e2e\$"
screen=$(screen_text)
expected_end="Enter this weeks closing price <XX.XX> 41
     Price to 40 Wk low=  95%   Price to 40 Wk high=  0%   P/E=  16
     Prev 5 Wk= 39   Prev 15 Wk= 36.5   Prev 40 Wk= 30.25
     Curr 5 Wk= 39.6   Curr 15 Wk= 37.03   Curr 40 Wk= 30.76
     Trend Summary--> 5 Wk ->Up  15 Wk ->Up  40 Wk ->Up
Stocks Performance is Satisfactory...However, Market is Uncertain so Avoid

...End of Job..."
[[ $screen == *"$expected_end"* ]] || e2e_fail "end of the run not shown:"$'\n'"$screen"
e2e_expect_mode_restored

cmp -s "$DATA/MARKET.BAK" "$E2E_DIR/MARKET.before" || e2e_fail "MARKET.BAK differs from MARKET.DAT before the run"
ls "$DATA" | grep -q 'tmp' && e2e_fail "a temporary file was left: $(ls "$DATA")"
python3 "$CALC" check "$DATA/MARKET.DAT" || e2e_fail "MARKET.DAT after the run"

# The same run with the keys from a file and the output to a file.
STREAM=$E2E_DIR/stream
mkdir "$STREAM"
ln -s "$BLV_BIN/BLVANALY" "$STREAM/BLVANALY"
python3 "$CALC" write "$STREAM/MARKET.DAT"
echo "stale backup" >"$STREAM/MARKET.BAK"
printf 'y500\r200\r100\r60\r SPLIT\r2\r23.5\r41\r' >"$STREAM/keys"
status=0
(cd "$STREAM" && ./BLVANALY <keys >out) || status=$?
e2e_expect_equal "$status" 0 "exit status with the keys from a file"
grep -q "graph" "$STREAM/out" && e2e_fail "the graph question was asked without a display"
for text in "Copying MARKET.DAT to MARKET.BAK" "        1 file(s) copied" \
  "Advance/Decline-->Prev 15 Wk Avg= 100 --Curr 15 Wk Avg= 120 " \
  "S&P 500             -->Consider Buying--Early BULL or BEAR Rally" \
  "Own This Stock and Current Price has Dropped at least 10% from Purchased Price " \
  "Stocks Performance is Satisfactory...However, Market is Uncertain so Avoid"; do
  grep -qxF -- "$text" "$STREAM/out" || e2e_fail "\"$text\" missing from the output:"$'\n'"$(cat "$STREAM/out")"
done
e2e_expect_equal "$(tail -n 1 "$STREAM/out")" "...End of Job..." "last line of the output"
python3 "$CALC" check "$STREAM/MARKET.DAT" || e2e_fail "MARKET.DAT after the run from a file"
cmp -s "$STREAM/MARKET.BAK" "$E2E_DIR/MARKET.before" || e2e_fail "MARKET.BAK of the run from a file"

# Output that fails after the week is in place (a file-size limit just under
# the transcript, so that only "...End of Job..." cannot be written): the
# program says so and ends with status 4, the week stored, not 3, which
# would tell a script to run the week again. The limit also binds the new
# week's file, which is far smaller than the transcript.
LIMIT=$E2E_DIR/limit
mkdir "$LIMIT"
ln -s "$BLV_BIN/BLVANALY" "$LIMIT/BLVANALY"
python3 "$CALC" write "$LIMIT/MARKET.DAT"
printf 'n500\r200\r100\r60\r SPLIT\r2\r23.5\r41\r' >"$LIMIT/keys"
(cd "$LIMIT" && ./BLVANALY <keys >full) || e2e_fail "the run without a limit failed"
cp "$LIMIT/MARKET.DAT" "$E2E_DIR/MARKET.limit-new"
python3 "$CALC" write "$LIMIT/MARKET.DAT"
size=$(stat -c %s "$LIMIT/full")
status=0
(cd "$LIMIT" && python3 -c '
import os, resource, sys
limit = int(sys.argv[1])
resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
os.execv("./BLVANALY", ["BLVANALY"])' $((size - 5)) <keys >out 2>err) || status=$?
e2e_expect_equal "$status" 4 "exit status when only the end of the transcript fails"
grep -q "^BLVANALY: cannot write the screen: " "$LIMIT/err" || e2e_fail "no message: $(cat "$LIMIT/err")"
cmp -s "$LIMIT/MARKET.DAT" "$E2E_DIR/MARKET.limit-new" || e2e_fail "the week is not in place after status 4"

# No input at all: the run ends at the backup question and changes nothing.
NOTHING=$E2E_DIR/nothing
mkdir "$NOTHING"
ln -s "$BLV_BIN/BLVANALY" "$NOTHING/BLVANALY"
python3 "$CALC" write "$NOTHING/MARKET.DAT"
status=0
(cd "$NOTHING" && ./BLVANALY </dev/null >out) || status=$?
e2e_expect_equal "$status" 2 "exit status with no input"
grep -q "^Input past end of file in line 0 of module BLVANALY at address " "$NOTHING/out" ||
  e2e_fail "no report of the end of input:"$'\n'"$(cat "$NOTHING/out")"
cmp -s "$NOTHING/MARKET.DAT" "$E2E_DIR/MARKET.before" || e2e_fail "MARKET.DAT changed without input"
echo "analysis: ok"
