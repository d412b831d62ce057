# belvaro export, import, history and signals as a user runs them on a data
# folder: export then import into an empty folder gives MARKET.DAT byte for
# byte, and an import over an existing file keeps the old one as MARKET.BAK;
# a bad CSV is refused with status 2, one line FILE:LINE, and MARKET.DAT
# unchanged; history --add appends a stock from daily rows (checked against
# a calculation here) and history replaces its prices; signals after a real
# weekly run shows every stock's rule and text as the run printed them, in
# the order of their actions, as a table, CSV and JSON.
source "$(dirname "$0")/lib.sh"
e2e_init belvaro_commands

e2e_need belvaro BLVANALY blvsample
e2e_need_tools python3
BELVARO=$BLV_BIN/belvaro

DATA=$E2E_DIR/data
mkdir "$DATA"
e2e_sample "$DATA/MARKET.DAT"

# ---- export, import
"$BELVARO" -d "$DATA" export -o "$E2E_DIR/market.csv" || e2e_fail "export failed"
"$BELVARO" -d "$DATA" export --long >"$E2E_DIR/long.csv" || e2e_fail "export --long failed"
e2e_expect_equal "$(wc -l <"$E2E_DIR/long.csv")" $((1 + 11 * 41)) "rows of the long form"
EMPTY=$E2E_DIR/empty
mkdir "$EMPTY"
"$BELVARO" -d "$EMPTY" import "$E2E_DIR/market.csv" || e2e_fail "import into an empty folder failed"
cmp -s "$DATA/MARKET.DAT" "$EMPTY/MARKET.DAT" || e2e_fail "export then import changed MARKET.DAT"
e2e_expect_equal "$(ls -A "$EMPTY")" "MARKET.DAT" "files after an import into an empty folder"

head -5 "$E2E_DIR/market.csv" >"$E2E_DIR/short.csv"
cp "$EMPTY/MARKET.DAT" "$E2E_DIR/before.dat"
"$BELVARO" -d "$EMPTY" import "$E2E_DIR/short.csv" || e2e_fail "import over a file failed"
cmp -s "$EMPTY/MARKET.BAK" "$E2E_DIR/before.dat" || e2e_fail "MARKET.BAK is not the old file"
e2e_expect_equal "$(stat -c %s "$EMPTY/MARKET.DAT")" $((4 * 232)) "length after importing 4 records"

# Refusals: status 2, one line, MARKET.DAT and MARKET.BAK unchanged.
cp "$EMPTY/MARKET.DAT" "$E2E_DIR/before.dat"
cp "$EMPTY/MARKET.BAK" "$E2E_DIR/before.bak"
refused() {
  local what=$1 line=$2 status
  "$BELVARO" -d "$EMPTY" import "$E2E_DIR/bad.csv" >/dev/null 2>"$E2E_DIR/bad.err"
  status=$?
  e2e_expect_equal "$status" 2 "status for $what"
  e2e_expect_equal "$(wc -l <"$E2E_DIR/bad.err")" 1 "lines of the message for $what"
  case $(cat "$E2E_DIR/bad.err") in
    "belvaro: $E2E_DIR/bad.csv:$line: "*) ;;
    *) e2e_fail "$what: message $(cat "$E2E_DIR/bad.err")" ;;
  esac
  cmp -s "$EMPTY/MARKET.DAT" "$E2E_DIR/before.dat" || e2e_fail "$what changed MARKET.DAT"
  cmp -s "$EMPTY/MARKET.BAK" "$E2E_DIR/before.bak" || e2e_fail "$what changed MARKET.BAK"
  # The import over the first file journaled it and kept the file it replaced.
  e2e_expect_equal "$(ls -A "$EMPTY" | tr '\n' ' ')" "MARKET.BAK MARKET.DAT MARKET.JNL MARKET.PRV " \
    "files after $what"
}
sed '4s/,[^,]*$/,1e40/' "$E2E_DIR/market.csv" >"$E2E_DIR/bad.csv"
refused "a number too large" 4
sed '7s/^6,/8,/' "$E2E_DIR/market.csv" >"$E2E_DIR/bad.csv"
refused "a record out of order" 7
sed '12s/,[^,]*$//' "$E2E_DIR/market.csv" >"$E2E_DIR/bad.csv"
refused "a field missing on the last row" 12
sed '1s/w41/w42/' "$E2E_DIR/market.csv" >"$E2E_DIR/bad.csv"
refused "a wrong header" 1

# ---- history: a new stock from daily rows, then its prices replaced.
python3 - "$E2E_DIR/daily.csv" "$E2E_DIR/expected.txt" 300 <<'PY'
import datetime, random, sys
from market_record import single as f32
path, expected_path, weeks = sys.argv[1], sys.argv[2], int(sys.argv[3])
rnd = random.Random(12)
last = datetime.date(2024, 6, 14)
days, price = [], 30.0
for back in range(weeks):
    day = last - datetime.timedelta(days=back)
    price = max(1, price + rnd.uniform(-0.5, 0.5))
    if day.weekday() < 5 and rnd.random() > 0.05:
        days.append((day, "%.2f" % price, "%.3f" % (price * 0.98)))
rnd.shuffle(days)
with open(path, "w") as out:
    out.write("Date,Open,High,Low,Close,Adj Close,Volume\n")
    for day, close, adjusted in days:
        out.write("%s,1,2,0.5,%s,%s,100\n" % (day.isoformat(), close, adjusted))
# Week k back from the week of the latest row: its latest row's price.
weeks_of = {}
for row in days:
    monday = row[0] - datetime.timedelta(days=row[0].weekday())
    if monday not in weeks_of or weeks_of[monday][0] < row[0]:
        weeks_of[monday] = row
latest = max(weeks_of)
for column, name in ((1, expected_path), (2, expected_path + ".adjusted")):
    values = []
    for k in range(41):
        values.append(repr(f32(float(weeks_of[latest - datetime.timedelta(weeks=k)][column]))))
    open(name, "w").write(",".join(values) + "\n")
PY
"$BELVARO" -d "$DATA" history --add "Epsilon Mines" "$E2E_DIR/daily.csv" >/dev/null 2>"$E2E_DIR/history.err" ||
  e2e_fail "history --add failed: $(cat "$E2E_DIR/history.err")"
written() {
  "$BELVARO" -d "$DATA" export | python3 -c '
import csv, sys
from market_record import single as f32
rows = list(csv.reader(sys.stdin))
row = [r for r in rows if r[1] == sys.argv[1]][0]
print(row[0] + " " + ",".join(repr(f32(float(v))) for v in row[5:]))' "$1"
}
e2e_expect_equal "$(written "Epsilon Mines")" "12 $(cat "$E2E_DIR/expected.txt")" "the added stock's record and prices"
e2e_expect_equal "$(stat -c %s "$DATA/MARKET.DAT")" $((12 * 232)) "length after history --add"
"$BELVARO" -d "$DATA" history --add "Epsilon Mines" "$E2E_DIR/daily.csv" >/dev/null 2>&1
e2e_expect_equal "$?" 2 "status of --add for a name that exists"
"$BELVARO" -d "$DATA" history --column "Adj Close" "Epsilon Mines   " "$E2E_DIR/daily.csv" >/dev/null ||
  e2e_fail "history on an existing stock failed"
e2e_expect_equal "$(written "Epsilon Mines")" "12 $(cat "$E2E_DIR/expected.txt.adjusted")" "prices replaced in place"
"$BELVARO" -d "$DATA" history "Nobody" "$E2E_DIR/daily.csv" >/dev/null 2>&1
e2e_expect_equal "$?" 2 "status for an unknown stock"
{ head -1 "$E2E_DIR/daily.csv"; tail -n +2 "$E2E_DIR/daily.csv" | sort | tail -150; } >"$E2E_DIR/few.csv"
message=$("$BELVARO" -d "$DATA" history "Epsilon Mines" "$E2E_DIR/few.csv" 2>&1 >/dev/null)
case $message in
  "belvaro: $E2E_DIR/few.csv: "*" weeks found, 41 are needed") ;;
  *) e2e_fail "fewer than 41 weeks: $message" ;;
esac

# ---- signals after a real weekly run, against what the run printed.
{
  printf 'n900\r700\r2660\r318.5\r '
  for price in 42.75 26.5 30.1 24.00 28.4 SPLIT 2 22.9 11.2 31.5 30.55; do printf '%s\r' "$price"; done
} >"$E2E_DIR/week.keys"
(cd "$DATA" && "$BLV_BIN/BLVANALY" <"$E2E_DIR/week.keys" >"$E2E_DIR/week.txt" 2>&1) ||
  e2e_fail "the weekly run failed: $(tail -3 "$E2E_DIR/week.txt")"
"$BELVARO" -d "$DATA" signals >"$E2E_DIR/signals.txt" || e2e_fail "signals failed"
"$BELVARO" -d "$DATA" signals --csv >"$E2E_DIR/signals.csv" || e2e_fail "signals --csv failed"
"$BELVARO" -d "$DATA" signals --json >"$E2E_DIR/signals.json" || e2e_fail "signals --json failed"
python3 - "$E2E_DIR" <<'PY' || e2e_fail "signals do not match the run"
import csv, json, re, sys
d = sys.argv[1]
shown = open(d + "/week.txt", encoding="utf-8").read()
flat = shown.replace("\n", "")
# The run's part for each stock starts at its name line before the price prompt.
parts = re.split(r"Enter this weeks closing price <XX\.XX> ", flat)[1:]
rows = list(csv.DictReader(open(d + "/signals.csv", encoding="utf-8")))
data = json.load(open(d + "/signals.json", encoding="utf-8"))
assert len(rows) == 9 == len(data["stocks"]), len(rows)
order = ["sell", "buy", "watch", "hold", "avoid"]
assert [order.index(r["action"]) for r in rows] == sorted(order.index(r["action"]) for r in rows)
for row, js in zip(rows, data["stocks"]):
    n = int(row["record"])
    part = parts[n - 4]
    # The run prints the texts one after the other, the table joins them by a blank.
    assert row["recommendation"].replace(" ", "") in part.replace(" ", ""), (row, part)
    trend = "Trend Summary--> 5 Wk ->%s  15 Wk ->%s  40 Wk ->%s" % (
        row["trend_5wk"], row["trend_15wk"], row["trend_40wk"])
    assert trend in part, (trend, part)
    assert js["record"] == n and js["rule"] == int(row["rule"]) and js["recommendation"] == row["recommendation"]
    assert row["market_condition"] == data["market_condition"]
assert "Broad Market Trend-->" + data["broad_trend"] in flat
table = open(d + "/signals.txt", encoding="utf-8").read().splitlines()
# The week shown comes first, from the journal of the run.
assert re.fullmatch(r"Week ending \d{4}-\d\d-\d\d, run \d{4}-\d\d-\d\d \d\d:\d\d", table[0]), table[0]
table = table[1:]
assert table[0] == "Market condition: %s   Broad trend: %s" % (data["market_condition"], data["broad_trend"]), table[0]
# Each line leads with the action; written to a file, the texts are whole.
assert [l.split()[:2] for l in table[2:]] == [[r["action"].upper(), r["record"]] for r in rows]
assert all(l.endswith(" " + r["recommendation"]) for l, r in zip(table[2:], rows)), table
PY
echo "belvaro commands: ok"
