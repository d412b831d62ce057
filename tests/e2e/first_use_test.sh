# The first weeks of a new folder as a user meets them: belvaro init from
# CSVs of the market's dated figures, two stocks from daily prices with
# history --add, then a week typed in a real terminal through the menu that
# belvaro opens. The market records are checked against a calculation here
# (the advance/decline line summed week by week in single precision, the
# last close of each week), the journal starts the calendar at the files'
# latest week, and the typed week gives MARKET.DAT byte for byte what
# belvaro week gives from the same figures. The refusals of init and of the
# data folder are a table: exit status, the one line on standard error, and
# nothing written.
source "$(dirname "$0")/lib.sh"
e2e_init first_use

e2e_need belvaro BLVMENU BLVCHANG BLVANALY
e2e_need_tools python3
BELVARO=$BLV_BIN/belvaro
cd "$E2E_DIR" || e2e_fail "no work folder"

# The market's figures up to the week of Friday 2025-10-10: 20 weekly A/D
# rows, daily closes of the indexes and of two stocks; expected.txt holds
# the records' values as this script works them out.
python3 - "$E2E_DIR" <<'PY' || e2e_fail "the CSV files could not be made"
import datetime, random, struct, sys
out = sys.argv[1]
f32 = lambda x: struct.unpack("<f", struct.pack("<f", x))[0]
rnd = random.Random(7)
friday = datetime.date(2025, 10, 10)
line, values = 0.0, []
with open(out + "/ad.csv", "w") as f:
    f.write("Date,Advancing,Declining\n")
    for back in range(19, -1, -1):
        day = friday - datetime.timedelta(days=7 * back + rnd.randint(0, 4))
        adv, dec = rnd.randint(600, 2200), rnd.randint(600, 2200)
        f.write("%s,%d,%d\n" % (day, adv, dec))
        line = f32(line + (adv - dec))
        values.append(line)
expected = {1: values[::-1][:16] + [0.0] * 25}
def daily(name, base, record):
    price, weeks = base, {}
    with open(out + "/" + name, "w") as f:
        f.write("Date,Open,Close\n")
        for back in range(330, -1, -1):
            day = friday - datetime.timedelta(days=back)
            if day.weekday() >= 5:
                continue
            price = max(1.0, price * (1 + rnd.uniform(-0.01, 0.01)))
            text = "%.2f" % price
            f.write("%s,0,%s\n" % (day, text))
            weeks[day - datetime.timedelta(days=day.weekday())] = f32(float(text))
    expected[record] = [weeks[m] for m in sorted(weeks)][::-1][:41]
daily("dow.csv", 42000, 2)
daily("sp.csv", 5800, 3)
daily("acme.csv", 31, 4)
daily("beta.csv", 12, 5)
# The two stocks as brokers give them: Acme with semicolons, decimal commas
# and day-first dates; Beta with a lower-case header, a time of day and a
# day without a price ("null"), which is skipped.
rows = [l.rstrip("\n").split(",") for l in open(out + "/acme.csv")][1:]
with open(out + "/acme-broker.csv", "w") as f:
    f.write("Date;Open;Close\n")
    for day, opening, close in rows:
        y, m, d = day.split("-")
        f.write("%s.%s.%s;%s;%s\n" % (d, m, y, opening, close.replace(".", ",")))
rows = [l.rstrip("\n").split(",") for l in open(out + "/beta.csv")][1:]
with open(out + "/beta-broker.csv", "w") as f:
    f.write(" date , open , close \n")
    for n, (day, opening, close) in enumerate(rows):
        f.write("%s 00:00:00,%s,%s\n" % (day, opening, close))
        if n == 40:
            saturday = datetime.date.fromisoformat(day) + datetime.timedelta(days=5 - datetime.date.fromisoformat(day).weekday())
            f.write("%s 00:00:00,null,null\n" % saturday)
with open(out + "/expected.txt", "w") as f:
    for record in sorted(expected):
        f.write("%d %s\n" % (record, " ".join(repr(v) for v in expected[record])))
PY

# slots FILE RECORD: the 41 values of a record, as repr() of the singles.
slots() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
n = int(sys.argv[2])
record = data[(n - 1) * 232:n * 232]
print(n, " ".join(repr(v) for v in struct.unpack_from("<41f", record, 68)))
PY
}

# ---- init: records 1 to 3, what to do next, the calendar's first week.
DATA=$E2E_DIR/stocks
"$BELVARO" -d "$DATA" init --advance-decline ad.csv --dow dow.csv --sp500 sp.csv >init.out 2>init.err ||
  e2e_fail "init failed: $(cat init.err)"
e2e_expect_equal "$(cat init.err)" "" "init: standard error"
e2e_expect_equal "$(head -1 init.out)" \
  "Wrote $DATA/MARKET.DAT: the market records, slot 1 the week ending 2025-10-10" "init: its first line"
grep -qF "belvaro -d $DATA history --add NAME PRICES.csv" init.out || e2e_fail "init: no next step: $(cat init.out)"
grep -qF "belvaro -d $DATA week --advancing N" init.out || e2e_fail "init: no week step: $(cat init.out)"
e2e_expect_equal "$(stat -c %s "$DATA/MARKET.DAT")" $((3 * 232)) "length after init"
for n in 1 2 3; do
  e2e_expect_equal "$(slots "$DATA/MARKET.DAT" $n)" "$(sed -n "${n}p" expected.txt)" "record $n after init"
done
e2e_expect_equal "$(sed -n 2p "$DATA/MARKET.JNL" | cut -d, -f1,2,8)" "import,2025-10-10,3" \
  "the journal row of init"

# ---- the refusals: status, one line, nothing written.
cp "$DATA/MARKET.DAT" before.dat
printf 'Date,Advancing,Declining\n2025-10-10,5,x\n' >bad-ad.csv
tail -n +2 ad.csv | head -12 | sed '1i Date,Advancing,Declining' >short-ad.csv
head -n -5 dow.csv >early-dow.csv
printf 'Date,Advancing,Declining\n2025-10-06,1,2\n2025-10-09,3,4\n' >twice-ad.csv
refusals=(
  "1|-d $DATA init --advance-decline ad.csv --dow dow.csv --sp500 sp.csv|belvaro: $DATA/MARKET.DAT already exists; init starts a folder without one"
  "2|-d new1 init --advance-decline bad-ad.csv --dow dow.csv --sp500 sp.csv|belvaro: bad-ad.csv:2: declining \"x\" is not a whole number from 0 to 32767"
  "2|-d new1 init --advance-decline short-ad.csv --dow dow.csv --sp500 sp.csv|belvaro: short-ad.csv: 12 weeks found, 16 are needed"
  "2|-d new1 init --advance-decline twice-ad.csv --dow dow.csv --sp500 sp.csv|belvaro: twice-ad.csv:3: 2025-10-09 is in the same week as line 2; one row per week"
  "2|-d new1 init --advance-decline ad.csv --dow early-dow.csv --sp500 sp.csv|belvaro: the files end in different weeks: ad.csv in the week of 2025-10-06, early-dow.csv of 2025-09-29, sp.csv of 2025-10-06; they must end in the same week"
  "2|-d new1 init --advance-decline ad.csv --sp500 sp.csv|belvaro: --advance-decline requires --dow"
  "2|-d new1 init|belvaro: init needs --advance-decline, --dow and --sp500 (or --sample)"
  "2|-d new1 signals|belvaro: -d new1: no such folder (belvaro init or --sample starts one)"
  "2|-d $DATA/MARKET.DAT signals|belvaro: -d $DATA/MARKET.DAT is not a folder"
  "2|-d $DATA history --record 4 dow.csv|belvaro: --record: Value 4 not in range 2 to 3"
  "2|-d $DATA history --record 2 Acme dow.csv|belvaro: --record 2 takes no STOCK"
)
for case in "${refusals[@]}"; do
  IFS='|' read -r status arguments message <<<"$case"
  # shellcheck disable=SC2086 # the arguments are words without blanks
  "$BELVARO" $arguments >refused.out 2>refused.err
  e2e_expect_equal "$?" "$status" "status of belvaro $arguments"
  e2e_expect_equal "$(head -1 refused.err)" "$message" "message of belvaro $arguments"
  [ ! -e new1 ] || e2e_fail "belvaro $arguments made a folder"
  cmp -s "$DATA/MARKET.DAT" before.dat || e2e_fail "belvaro $arguments changed MARKET.DAT"
done

# ---- two stocks from their daily prices; an index's closes set again.
"$BELVARO" -d "$DATA" history --add Acme acme-broker.csv --date-format dmy >history.out 2>history.err ||
  e2e_fail "history --add Acme failed: $(cat history.err)"
"$BELVARO" -d "$DATA" history --add Beta beta-broker.csv >>history.out 2>beta.err ||
  e2e_fail "history --add Beta failed: $(cat beta.err)"
e2e_expect_equal "$(cat beta.err)" \
  "belvaro: warning: beta-broker.csv: 1 row without a Close (null or empty) skipped" "history: the null row"
"$BELVARO" -d "$DATA" history --record 2 dow.csv >>history.out 2>>history.err ||
  e2e_fail "history --record 2 failed: $(cat history.err)"
e2e_expect_equal "$(grep -v '^Weeks ending 2025-01-03 (w41) to 2025-10-10 (w1)$' history.out)" \
  "Acme: record 4, 41 weekly prices written to $DATA/MARKET.DAT
Beta: record 5, 41 weekly prices written to $DATA/MARKET.DAT
Dow Jones Industrial: record 2, 41 weekly prices written to $DATA/MARKET.DAT" "what history said"
e2e_expect_equal "$(cat history.err)" "" "history: standard error"
for n in 2 4 5; do
  e2e_expect_equal "$(slots "$DATA/MARKET.DAT" $n)" "$(sed -n "${n}p" expected.txt)" "record $n after history"
done

# ---- the same week from a CSV, on a copy of the folder.
cp -a "$DATA" "$E2E_DIR/copy"
printf 'name,price\nAcme,32.5\nBeta,11.75\n' >week.csv
"$BELVARO" -d "$E2E_DIR/copy" week --advancing 1500 --declining 900 --dow 42500 --sp500 5850.5 \
  -o week.txt week.csv >week.out 2>week.err || e2e_fail "belvaro week failed: $(cat week.err)"

# ---- the week typed, in the menu belvaro opens.
cursor_row() { echo $(($(e2e_tmux display-message -p -t e2e '#{cursor_y}') + 1)); }
cursor_column() { echo $(($(e2e_tmux display-message -p -t e2e '#{cursor_x}') + 1)); }
before_cursor() {
  local column line
  column=$(cursor_column)
  line=$(e2e_tmux capture-pane -p -N -t e2e | sed -n "$(cursor_row)p")
  printf '%s' "${line:0:$((column - 1))}"
}
at_prompt() { [[ "$(before_cursor)" == *"$1" ]]; }
answer() {
  e2e_poll "$E2E_TIMEOUT" "timed out waiting for the prompt \"$1\"" at_prompt "$1"
  e2e_type "$2"
  e2e_poll "$E2E_TIMEOUT" "timed out waiting for \"$2\" after \"$1\"" at_prompt "$1$2"
  e2e_keys Enter
}
e2e_start -C "$E2E_DIR" "$BELVARO" -d "$DATA"
e2e_wait_for "Enter your selection (E,A,X):_"
e2e_keys a
e2e_wait_for "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
e2e_keys n
e2e_wait_for "Want to display a graph for each stock <Y/N>?"
e2e_keys n
answer "Please key in number of ADVANCING Stocks for week " 1500
answer "Please key in number of DECLINING Stocks for week " 900
answer "Please key in Dow Jones Industrial Average closing figure " 42500
answer "Please key in Standard & Poors 500 closing figure " 5850.5
e2e_wait_for "Hit any key to continue...."
e2e_keys Space
for price in 32.5 11.75; do
  answer "Enter this weeks closing price <XX.XX> " "$price"
done
e2e_wait_for "...End of Job..."
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status of the typed week"
cmp -s "$DATA/MARKET.DAT" "$E2E_DIR/copy/MARKET.DAT" ||
  e2e_fail "the typed week and belvaro week differ in MARKET.DAT"
e2e_expect_equal "$(slots "$DATA/MARKET.DAT" 1 | cut -d' ' -f2,3)" \
  "$(python3 -c "import struct,sys; f=lambda x: struct.unpack('<f', struct.pack('<f', x))[0]; v=float(sys.argv[1]); print(repr(f(v + 600)), repr(v))" \
    "$(sed -n 1p expected.txt | cut -d' ' -f2)")" "the line carried on by the typed week"
e2e_expect_equal "$(tail -1 "$DATA/MARKET.JNL" | cut -d, -f1)" "week" "the journal's row of the typed week"

# ---- the week's signals in the 80 columns of the terminal: no line wraps,
# each stock's row leads with its action.
"$BELVARO" -d "$DATA" signals --csv >signals.csv 2>signals.err || e2e_fail "signals --csv failed"
e2e_start -C "$E2E_DIR" "$BELVARO" -d "$DATA" signals
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status of signals"
e2e_tmux capture-pane -p -t e2e >screen.txt
e2e_tmux capture-pane -p -J -t e2e >joined.txt
python3 - <<'PY' || e2e_fail "signals in 80 columns:"$'\n'"$(cat screen.txt)"
import csv
screen = open("screen.txt", encoding="utf-8").read().rstrip("\n").split("\n")
joined = open("joined.txt", encoding="utf-8").read().rstrip("\n").split("\n")
assert [l.rstrip() for l in joined] == [l.rstrip() for l in screen], "a line wrapped"
assert all(len(l) <= 80 for l in screen)
rows = list(csv.DictReader(open("signals.csv", encoding="utf-8", newline="")))
heads = next(n for n, l in enumerate(screen) if l.startswith("ACTION "))
table = [l.split()[:3] for l in screen[heads + 1:heads + 1 + len(rows)]]
assert table == [[r["action"].upper(), r["record"], r["name"]] for r in rows], table
assert sorted(r["name"] for r in rows) == ["Acme", "Beta"], rows
PY
echo "first use: ok"
