# belvaro backtest against the weekly run itself: five stocks over 100 weeks
# (a bull, a bear and a bull stretch; one stock in daily rows with a holiday
# and a week without rows), replayed from the 41st week. The same weeks are
# run through BLVANALY one after the other from a MARKET.DAT of zeros, with
# the purchase prices the backtest's trades imply set in between through
# belvaro import: every stock gets the same rule in every week, and
# MARKET.DAT holds the close the backtest used. Then the outputs: CSV, JSON
# and the table agree; the page is strict HTML and, in headless Chromium,
# shows the CSV's figures, a chart for all stocks and one per stock with its
# trades marked, loads nothing and writes nothing to the console (a
# screenshot is kept under the build folder). Refused input is status 2 with
# FILE:LINE and leaves no page and no decisions file.
source "$(dirname "$0")/lib.sh"
e2e_init backtest

e2e_need belvaro BLVANALY
e2e_need_tools python3 tidy
e2e_need_chromium
HELPER="python3 $E2E_LIB_DIR/backtest_helper.py"
CHECK="python3 $E2E_LIB_DIR/report_check.py"
BELVARO=$BLV_BIN/belvaro
ARTIFACTS=$BLV_BIN/../report-artifacts
mkdir -p "$ARTIFACTS" || e2e_fail "no folder for the screenshot"
cd "$E2E_DIR" || e2e_fail "no work folder"

$HELPER make "$E2E_DIR" || e2e_fail "the market and prices could not be made"
"$BELVARO" backtest --market market.csv --decisions decisions.csv --csv prices.csv \
  >figures.csv 2>notes.txt || e2e_fail "belvaro backtest failed: $(cat notes.txt)"
e2e_expect_equal "$(cat notes.txt)" \
  "belvaro: warning: prices.csv: Gamma Foods: no close in the week of 2022-03-21; the close of the week before is carried
belvaro: wrote decisions.csv" \
  "the notes on standard error"
[ "$(head -1 decisions.csv)" = $'week_ending,name,close,rule,action,owned\r' ] ||
  e2e_fail "the decisions' header: $(head -1 decisions.csv)"

# ---- The replay is the weekly run.
$HELPER weekly "$BLV_BIN" "$E2E_DIR" decisions.csv || e2e_fail "the replay is not the weekly run"

# ---- The same figures as JSON and as the table.
"$BELVARO" backtest --market market.csv --json prices.csv >figures.json 2>/dev/null ||
  e2e_fail "backtest --json failed"
"$BELVARO" backtest --market market.csv prices.csv >figures.txt 2>/dev/null ||
  e2e_fail "backtest (the table) failed"
python3 - figures.csv figures.json figures.txt <<'PY' || e2e_fail "the CSV, the JSON and the table disagree"
import csv, json, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
data = json.load(open(sys.argv[2]))
table = open(sys.argv[3]).read().splitlines()
blank = rows.index([])
stocks = rows[1:blank]
names = [s["name"] for s in data["stocks"]] + ["ALL"]
assert [r[0] for r in stocks] == names, (stocks, names)
for row, s in zip(stocks, data["stocks"] + [data["all"]]):
    for column, field in zip(rows[0][1:], row[1:]):
        value = s[column]
        assert (value is None and field == "") or float(field) == value, (row[0], column)
    line = next(l for l in table if l.startswith(row[0] + " "))
    cells = line[len(row[0]):].split()
    shown = ["-" if f == "" else "%.1f%%" % (float(f) * 100) for f in row[3:]]
    assert cells == row[1:3] + [s.replace("-0.0%", "0.0%") for s in shown], (line, row)
assert [r[0] for r in rows[blank + 2:]] == [str(n) for n in range(1, 16)]
assert [r["rule"] for r in data["rules"]] == list(range(1, 16))
PY

# ---- The page.
"$BELVARO" backtest --market market.csv -o page.html prices.csv >/dev/null 2>&1 ||
  e2e_fail "backtest -o failed"
tidy -errors -q page.html >tidy.out 2>&1 || e2e_fail "tidy: $(head -5 tidy.out)"
$CHECK html page.html || e2e_fail "the page is not strict HTML"
e2e_chromium "$E2E_DIR/page.html" "$E2E_DIR/dom" --dump-dom >dom.html ||
  e2e_fail "chromium failed: $(tail -3 dom.log)"
$HELPER page dom.html figures.csv decisions.csv || e2e_fail "the page is not what the CSV says"
$CHECK console dom.log || e2e_fail "the page wrote to the console"
$CHECK net dom.net || e2e_fail "the page made a request"
SHOT=$ARTIFACTS/backtest-five-stocks.png
rm -f "$SHOT"
e2e_chromium "$E2E_DIR/page.html" "$E2E_DIR/shot" --hide-scrollbars --window-size=1000,2600 \
  --screenshot="$SHOT" >/dev/null || e2e_fail "no screenshot: $(tail -3 shot.log)"
# The two values' colours are the report's price and average colours.
$CHECK png "$SHOT" 5 || e2e_fail "the screenshot does not show the charts"
echo "screenshot kept: $SHOT"

# ---- Refusals: status 2, FILE:LINE, nothing written.
refused() {
  local expected=$1
  shift
  rm -f page.out decisions.out
  "$BELVARO" backtest "$@" -o page.out --decisions decisions.out >/dev/null 2>refused.err
  local status=$?
  e2e_expect_equal "$status" 2 "status of backtest $*"
  e2e_expect_equal "$(cat refused.err)" "$expected" "the refusal of backtest $*"
  [ ! -e page.out ] && [ ! -e decisions.out ] || e2e_fail "backtest $* wrote a file"
}
{ head -3 market.csv; sed -n 5p market.csv; } >gap.csv
refused "belvaro: gap.csv:4: no row for the week of 2021-01-18, the week before this row's" \
  --market gap.csv prices.csv
printf 'date,name,close\n2021-01-08,A,12.5\n2021-01-15,A,twelve\n' >bad.csv
refused 'belvaro: bad.csv:3: close "twelve" is not a price (a number like 12.34)' --market market.csv bad.csv
printf 'date,name,close\n2021-01-08,A,12.5\n' >short.csv
refused "belvaro: warning: short.csv: A: 1 week in common with the market, 41 are needed; left out
belvaro: short.csv: no stock has a week to replay" --market market.csv short.csv
refused 'belvaro: --from: "2021-02-30" is not a day YYYY-MM-DD
Run with --help for more information.' --from 2021-02-30 --market market.csv prices.csv

# ---- --from, --to and --cost.
"$BELVARO" backtest --market market.csv --from 2022-01-01 --to 2022-06-30 --cost 0.5 --csv \
  prices.csv >span.csv 2>/dev/null || e2e_fail "backtest --from --to --cost failed"
python3 - span.csv figures.csv <<'PY' || e2e_fail "--from, --to or --cost not applied"
import csv, sys
span = list(csv.reader(open(sys.argv[1], newline="")))
whole = list(csv.reader(open(sys.argv[2], newline="")))
# The week of Saturday 2022-01-01 (from Monday 2021-12-27) to the week of
# 2022-06-27: 27 weeks for every stock.
assert all(row[1] == "27" for row in span[1:6]), span[1:6]
assert span[1:6] != whole[1:6]
PY
echo "belvaro backtest: ok"
