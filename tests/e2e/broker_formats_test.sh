# Broker files as they come, through every command that reads a CSV: each
# file is written twice, plainly and as a broker writes it (semicolons,
# decimal commas, day-first dates with a time of day, upper-case names with
# blanks around, null rows; the backtest's files with tabs and month-first
# dates), and init, history, week, import and backtest must give the same
# MARKET.DAT (or the same figures) from both. Then the dated wide form: a
# journaled folder exported with --dated and imported into a fresh folder
# gives the same weeks, also after a spreadsheet rewrote it, and one whose
# weeks are not consecutive is refused with nothing written.
source "$(dirname "$0")/lib.sh"
e2e_init broker_formats

e2e_need belvaro BLVANALY
e2e_need_tools python3
BELVARO=$BLV_BIN/belvaro
cd "$E2E_DIR" || e2e_fail "no work folder"

python3 - <<'PY' || e2e_fail "the CSV files could not be made"
import datetime, random

rnd = random.Random(23)
friday = datetime.date(2025, 10, 10)

def plain_date(d): return d.isoformat()
def broker_date(d): return d.strftime("%d.%m.%Y") + " 00:00:00"
def tab_date(d): return "%d/%d/%d 16:00:00" % (d.month, d.day, d.year)

FORMS = {
    "": (",", False, plain_date, False),
    "-broker": (";", True, broker_date, True),
    "-tabs": ("\t", False, tab_date, False),
}

def write(name, form, header, rows):
    sep, comma, date, shout = FORMS[form]
    def field(v):
        if isinstance(v, datetime.date): return date(v)
        if isinstance(v, float): v = ("%.2f" % v).replace(".", "," if comma else ".")
        return str(v)
    with open(name.replace(".csv", form + ".csv"), "w") as f:
        names = [" %s " % h.upper() if shout else h for h in header]
        f.write(sep.join(names) + "\r\n")
        for row in rows:
            f.write(sep.join(field(v) for v in row) + "\r\n")

def both(name, header, rows, forms=("", "-broker")):
    for form in forms: write(name, form, header, rows)

# The A/D line's weeks up to 2025-10-10 and daily closes, with the null
# rows of holidays among the broker's.
ad = [(friday - datetime.timedelta(days=7 * back), rnd.randint(600, 2200), rnd.randint(600, 2200))
      for back in range(19, -1, -1)]
both("ad.csv", ["Date", "Advancing", "Declining"], ad)

def daily(base, back_days=330, end=friday):
    price, rows = base, []
    for back in range(back_days, -1, -1):
        day = end - datetime.timedelta(days=back)
        if day.weekday() == 6: continue
        if day.weekday() == 5:
            if back % 28 == 6: rows.append((day, "null"))
            continue
        price = max(1.0, price * (1 + rnd.uniform(-0.01, 0.01)))
        rows.append((day, round(price, 2)))
    return rows

def broker_only_nulls(name, header, rows):
    write(name, "", header, [r for r in rows if r[-1] != "null"])
    write(name, "-broker", header, rows)

broker_only_nulls("dow.csv", ["Date", "Close"], daily(42000))
broker_only_nulls("sp.csv", ["Date", "Close"], daily(5800))
broker_only_nulls("acme.csv", ["Date", "Close"], daily(31, end=friday + datetime.timedelta(days=7)))
both("week.csv", ["Name", "Price"], [("ACME", 31.25)])

# The backtest: 60 weeks of the market, two stocks' daily closes.
start = friday - datetime.timedelta(days=7 * 59)
market = [(start + datetime.timedelta(days=7 * k), rnd.randint(600, 2200), rnd.randint(600, 2200),
           round(40000 + rnd.uniform(-2000, 2000), 2), round(5800 + rnd.uniform(-300, 300), 2))
          for k in range(60)]
both("market.csv", ["date", "advancing", "declining", "dow", "sp500"], market, ("", "-tabs"))
prices = []
for name, base in (("ACME", 31), ("BETA", 12)):
    prices += [(day, name, close) for day, close in daily(base, 7 * 60)]
write("prices.csv", "", ["date", "name", "close"], [p for p in prices if p[-1] != "null"])
write("prices.csv", "-tabs", ["date", "name", "close"], prices)
PY

# run LABEL COMMAND...: runs belvaro, failing the test unless it succeeds.
run() {
  local label=$1
  shift
  "$BELVARO" "$@" >"$label.out" 2>"$label.err" || e2e_fail "$label failed: $(cat "$label.err")"
}

# ---- init, history, week: the same MARKET.DAT from both forms.
run init-plain -d plain init --advance-decline ad.csv --dow dow.csv --sp500 sp.csv
run init-broker -d broker init --advance-decline ad-broker.csv --dow dow-broker.csv \
  --sp500 sp-broker.csv --date-format dmy
cmp -s plain/MARKET.DAT broker/MARKET.DAT || e2e_fail "init: the broker's files gave another MARKET.DAT"
grep -qE "^belvaro: warning: dow-broker.csv: [0-9]+ rows? without a Close \(null or empty\) skipped$" init-broker.err ||
  e2e_fail "init: the null rows were not counted: $(cat init-broker.err)"

run history-plain -d plain history --add ACME acme.csv
run history-broker -d broker history --add ACME acme-broker.csv
cmp -s plain/MARKET.DAT broker/MARKET.DAT || e2e_fail "history: the broker's file gave another MARKET.DAT"
grep -qF "acme-broker.csv: " history-broker.err || e2e_fail "history: the null rows were not counted"

figures=(--advancing 1500 --declining 1200 --dow 42000.5 --sp500 5800.25 --week-ending 2025-10-17)
run week-plain -d plain week "${figures[@]}" -o plain.txt week.csv
run week-broker -d broker week "${figures[@]}" -o broker.txt week-broker.csv
cmp -s plain/MARKET.DAT broker/MARKET.DAT || e2e_fail "week: the broker's file gave another MARKET.DAT"

# ---- import: export's file as a spreadsheet saves it in a country of
# decimal commas.
run export-plain -d plain export -o wide.csv
python3 - <<'PY' || e2e_fail "the broker's wide form could not be made"
import csv
rows = list(csv.reader(open("wide.csv", newline="")))
with open("wide-broker.csv", "w") as f:
    f.write(";".join(" %s " % h.upper() for h in rows[0]) + "\n")
    for row in rows[1:]:
        f.write(";".join(row[:1] + [row[1]] + [row[2].replace(".", ",")] + [row[3]] +
                         [v.replace(".", ",") for v in row[4:]]) + "\n")
PY
mkdir imported
run import-broker -d imported import wide-broker.csv
cmp -s plain/MARKET.DAT imported/MARKET.DAT || e2e_fail "import: the broker's wide form gave another MARKET.DAT"

# ---- backtest: the same figures from tabs and month-first dates.
run backtest-plain backtest --csv --market market.csv prices.csv
run backtest-tabs backtest --csv --date-format mdy --market market-tabs.csv prices-tabs.csv
cmp -s backtest-plain.out backtest-tabs.out || e2e_fail "backtest: the tab-separated files gave other figures"
[ -s backtest-plain.out ] || e2e_fail "backtest: no figures"
grep -qE "^belvaro: (warning: )?prices-tabs.csv: [0-9]+ rows without a close \(null or empty\) skipped$" backtest-tabs.err ||
  e2e_fail "backtest: the null rows were not counted: $(cat backtest-tabs.err)"

# ---- the dated wide form: the weeks of the columns date the new folder.
run weeks-plain -d plain weeks --csv
run export-dated -d plain export --dated -o dated.csv
mkdir dated
run import-dated -d dated import dated.csv
cmp -s plain/MARKET.DAT dated/MARKET.DAT || e2e_fail "import --dated: another MARKET.DAT"
run weeks-dated -d dated weeks --csv
e2e_expect_equal "$(cut -d, -f1,2 weeks-dated.out)" "$(cut -d, -f1,2 weeks-plain.out)" \
  "the weeks of the imported dated form"
e2e_expect_equal "$(tail -n +2 weeks-dated.out | cut -d, -f3 | sort -u | tr -d '\r')" "import" \
  "the source of the imported weeks"
e2e_expect_equal "$(sed -n 2p weeks-dated.out | tr -d '\r')" "1,2025-10-17,import" "slot 1 after the dated import"
# The heading names the import that dated the week, not a run.
run signals-dated -d dated signals
head -1 signals-dated.out | grep -qE "^Week ending 2025-10-17, imported [-0-9]{10} [0-9:]{5}$" ||
  e2e_fail "the heading after a dated import: $(head -1 signals-dated.out)"

# The same after a spreadsheet wrote the dates day-first, with semicolons.
python3 - <<'PY' || e2e_fail "the rewritten dated form could not be made"
import csv, datetime
rows = list(csv.reader(open("dated.csv", newline="")))
head = rows[0][:5] + [datetime.date.fromisoformat(d).strftime("%d.%m.%Y") for d in rows[0][5:]]
with open("dated-broker.csv", "w") as f:
    for row in [head] + rows[1:]:
        f.write(";".join(row) + "\n")
PY
mkdir dated-broker
run import-dated-broker -d dated-broker import dated-broker.csv
run weeks-dated-broker -d dated-broker weeks --csv
cmp -s weeks-dated.out weeks-dated-broker.out || e2e_fail "the rewritten dated form gave other weeks"

# A week skipped: the dated form's weeks are not consecutive, and an import
# cannot date them; refused, the folder untouched.
run week-gap -d plain week "${figures[@]/2025-10-17/2025-10-31}" -o gap.txt week.csv
run export-gap -d plain export --dated -o gap.csv
cp dated/MARKET.DAT before.dat
status=0
"$BELVARO" -d dated import gap.csv >gap.out 2>gap.err || status=$?
e2e_expect_equal "$status" 2 "import of weeks with a gap: exit status"
e2e_expect_equal "$(cat gap.err)" "belvaro: gap.csv:1: column 7 \"2025-10-17\" is not in the week ending \
2025-10-24, the week before column 6's; the price columns' dates must be consecutive weeks, the latest \
first (the plain form, export without --dated, imports without dates)" "import of weeks with a gap: the refusal"
cmp -s before.dat dated/MARKET.DAT || e2e_fail "the refused import changed MARKET.DAT"
echo "PASS"
