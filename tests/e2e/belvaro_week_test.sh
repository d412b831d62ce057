# belvaro week: the weekly run from a CSV of prices is the run typed by hand.
# For a bull, a bear and an uncertain market (the uncertain one with a split
# row), the week from a CSV and the same entries keyed into BLVANALY give the
# same MARKET.DAT, MARKET.BAK and transcript, byte for byte; the signals
# table follows. Bad rows are refused with status 2 and MARKET.DAT untouched;
# a dry run leaves the folder as it was; two runs on one day make two
# transcripts; a busy MARKET.DAT is status 3 and one line, and the file stays
# busy for every other program from the check of the prices to the end of
# the run.
source "$(dirname "$0")/lib.sh"
e2e_init belvaro_week

e2e_need belvaro BLVANALY
e2e_need_tools python3 flock
BELVARO=$BLV_BIN/belvaro
TODAY=$(date +%Y-%m-%d)

# A market as a wide-form CSV: indexes rising or falling, four stocks (two
# owned). Written with belvaro import, which export/import tests check.
market_csv() {
  python3 - "$1" <<'PY'
import sys
rising = sys.argv[1] != "falling"
def row(n, name, purchase, business, earnings, prices):
    prices = list(prices) + [0] * (41 - len(prices))
    return ",".join([str(n), name, str(purchase), business, str(earnings)] + ["%g" % p for p in prices])
step = -1 if rising else 1
rows = [row(1, "Advance/Decline", 0, "Line", 0, [1000] * 16),
        row(2, "Dow Jones", 0, "Index", 0, [3000 + step * 6 * i for i in range(41)]),
        row(3, "S&P 500", 0, "Index", 0, [400 + step * 0.8 * i for i in range(41)]),
        row(4, "Acme Tools", 38, "Hardware", 2.5, [40 + 0.3 * i for i in range(41)]),
        row(5, "Beta Widgets", 0, "Widgets", 1.1, [20 - 0.2 * i for i in range(41)]),
        row(6, "Gamma Foods", 21, "Foods", 0, [25 - 0.1 * i + (i % 3) for i in range(41)]),
        row(7, "Delta Air", 0, "Airline", 3.2, [12 + 0.05 * i for i in range(41)])]
print("record,name,purchase_price,line_of_business,earnings," + ",".join("w%d" % i for i in range(1, 42)))
print("\n".join(rows))
PY
}

# make_market FOLDER rising|falling
make_market() {
  mkdir -p "$1"
  market_csv "$2" >"$E2E_DIR/market.csv"
  "$BELVARO" -d "$1" import "$E2E_DIR/market.csv" || e2e_fail "import of the $2 market failed"
  rm -f "$1/MARKET.BAK"
}

PRICES_PLAIN=$'name,price\r\nAcme Tools,34.10\r\nBeta Widgets,20.75\r\nGamma Foods,26.5\r\nDelta Air,12.40\r\n'
PRICES_SPLIT=$'name,price,split\r\nDelta Air,12.4,\r\nAcme Tools,17.05,2\r\n"Beta Widgets",20.75,\r\nGamma Foods , 26.50 ,\r\n'

# The keys a user types for the same week: backup, figures, the key after
# the summaries, then each stock's entry in record order.
typed_keys() {
  local backup=$1 split=$2
  printf '%s%s\r%s\r%s\r%s\r ' "$backup" "${FIGURES[@]}"
  if [ "$split" = split ]; then
    printf 'SPLIT\r2\r17.05\r20.75\r 26.50 \r12.4\r'
  else
    printf '34.10\r20.75\r26.5\r12.40\r'
  fi
}

compare_week() {
  local name=$1 shape=$2 split=$3 condition=$4
  local typed=$E2E_DIR/$name-typed fromcsv=$E2E_DIR/$name-csv
  make_market "$typed" "$shape"
  make_market "$fromcsv" "$shape"
  typed_keys Y "$split" >"$E2E_DIR/$name.keys"
  (cd "$typed" && "$BLV_BIN/BLVANALY" <"$E2E_DIR/$name.keys" >"$typed/typed.txt" 2>&1) ||
    e2e_fail "$name: the typed run failed"
  if [ "$split" = split ]; then printf '%s' "$PRICES_SPLIT"; else printf '%s' "$PRICES_PLAIN"; fi >"$E2E_DIR/$name.csv"
  "$BELVARO" -d "$fromcsv" week --advancing "${FIGURES[0]}" --declining "${FIGURES[1]}" \
    --dow "${FIGURES[2]}" --sp500 "${FIGURES[3]}" --backup "$E2E_DIR/$name.csv" \
    >"$E2E_DIR/$name.out" 2>"$E2E_DIR/$name.err" ||
    e2e_fail "$name: belvaro week failed: $(cat "$E2E_DIR/$name.err")"
  for file in MARKET.DAT MARKET.BAK; do
    cmp -s "$typed/$file" "$fromcsv/$file" || e2e_fail "$name: $file differs from the typed week"
  done
  cmp -s "$typed/typed.txt" "$fromcsv/week-$TODAY.txt" || e2e_fail "$name: the transcripts differ:
$(diff "$typed/typed.txt" "$fromcsv/week-$TODAY.txt" | head -20)"
  grep -qx "Transcript: $fromcsv/week-$TODAY.txt" "$E2E_DIR/$name.out" ||
    e2e_fail "$name: no transcript line: $(cat "$E2E_DIR/$name.out")"
  grep -q "^Market condition: $condition   Broad trend: " "$E2E_DIR/$name.out" ||
    e2e_fail "$name: expected a $condition market: $(head -2 "$E2E_DIR/$name.out")"
  # Every stock's recommendation in the table is one the run printed.
  python3 - "$E2E_DIR/$name.out" "$fromcsv/week-$TODAY.txt" <<'PY' || e2e_fail "$name: the signals table is not what the run showed"
import sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
assert lines[0].startswith("The week is stored in "), lines[0]
heads = [n for n, l in enumerate(lines) if l.startswith("Market condition: ")][0] + 1
table = lines[heads + 1:]
shown = open(sys.argv[2], encoding="utf-8").read().replace("\n", "").replace(" ", "")
assert len(table) == 4, table
for line in table:
    text = line[lines[heads].index("RECOMMENDATION"):].replace(" ", "")
    assert text and text in shown, line
PY
}

FIGURES=(900 700 3020 402.5)
compare_week bull rising plain Bull
FIGURES=(300 1200 2980 398)
compare_week bear falling plain Bear
FIGURES=(300 1200 3020 402.5)
compare_week uncertain rising split Uncertain

# ---- The same uncertain week typed by hand in a terminal (80 x 25, where
# the analysis also asks about charts: N): the same MARKET.DAT and MARKET.BAK.
last_line_is() {
  [ "$(e2e_screen | sed 's/^ *//; s/ *$//' | grep -v '^$' | tail -1)" = "$1" ]
}
at_prompt() {
  e2e_poll "$E2E_TIMEOUT" "timed out waiting for the prompt \"$1\"" last_line_is "$1"
}
enter() {
  at_prompt "$1"
  e2e_line "$2"
}
TERMINAL=$E2E_DIR/uncertain-terminal
make_market "$TERMINAL" rising
e2e_start -C "$TERMINAL" "$BLV_BIN/BLVANALY"
e2e_wait_for "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
e2e_keys y
e2e_wait_for "Want to display a graph for each stock <Y/N>?"
e2e_keys n
enter "Please key in number of ADVANCING Stocks for week" "${FIGURES[0]}"
enter "Please key in number of DECLINING Stocks for week" "${FIGURES[1]}"
enter "Please key in Dow Jones Industrial Average closing figure" "${FIGURES[2]}"
enter "Please key in Standard & Poors 500 closing figure" "${FIGURES[3]}"
at_prompt "Hit any key to continue...."
e2e_keys Space
enter "Enter this weeks closing price <XX.XX>" SPLIT
enter "Enter divisor for split" 2
enter "Enter current price" 17.05
for price in 20.75 " 26.50 " 12.4; do
  enter "Enter this weeks closing price <XX.XX>" "$price"
done
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status of the typed week"
for file in MARKET.DAT MARKET.BAK; do
  cmp -s "$TERMINAL/$file" "$E2E_DIR/uncertain-csv/$file" ||
    e2e_fail "uncertain: $file typed in the terminal differs from the week from the CSV"
done

# ---- Refusals: status 2, one line naming FILE:LINE, MARKET.DAT untouched.
DATA=$E2E_DIR/data
make_market "$DATA" rising
cp "$DATA/MARKET.DAT" "$E2E_DIR/before.dat"
refused() {
  local csv=$1 expected=$2 status
  printf '%s' "$csv" >"$E2E_DIR/bad.csv"
  "$BELVARO" -d "$DATA" week --advancing 1 --declining 2 --dow 3 --sp500 4 "$E2E_DIR/bad.csv" \
    >/dev/null 2>"$E2E_DIR/bad.err"
  status=$?
  e2e_expect_equal "$status" 2 "status for: $expected"
  e2e_expect_equal "$(cat "$E2E_DIR/bad.err")" "belvaro: $E2E_DIR/bad.csv$expected" "message"
  cmp -s "$DATA/MARKET.DAT" "$E2E_DIR/before.dat" || e2e_fail "MARKET.DAT changed after: $expected"
  [ -z "$(ls "$DATA" | grep -v -x -e MARKET.DAT -e MARKET.JNL -e MARKET.PRV)" ] || e2e_fail "files left after: $expected"
}
refused $'name,price\nAcme Tools,1\nNobody,2\n' ":3: no stock is named \"Nobody\""
refused $'name,price,price\nAcme Tools,1,2\n' ":1: the column \"price\" is named twice (columns 2 and 3)"
# A field is shown quoted, its control bytes escaped, cut at 40 characters.
refused $'name,price\nAcme Tools,\x01\x1b[2J\n' ":2: price \"\\x01\\x1B[2J\" is not a number"
refused "name,price"$'\n'"Acme Tools,$(printf '9%.0s' {1..5000})x"$'\n' \
  ":2: price \"$(printf '9%.0s' {1..40})\"... is not a number"
refused $'name,price\nAcme Tools,1\nBeta Widgets,2\nAcme Tools,3\n' ":4: record 4 already has a row on line 2"
refused $'name,price\nAcme Tools,1\nBeta Widgets,2\n' ": no row for Gamma Foods, Delta Air"
refused $'name,price\nAcme Tools,abc\n' ":2: price \"abc\" is not a number"
refused $'name,price\nAcme Tools,1e39\n' ":2: price \"1e39\" does not fit a single"
refused $'name,price,split\nAcme Tools,1,0\n' ":2: split \"0\" is not above 0"
refused $'name,price,split\nAcme Tools,1,-1\n' ":2: split \"-1\" is not above 0"

# ---- A dry run: the folder as it was, the table shown, no temporary folder
# left behind; its transcript kept only where -o says.
printf '%s' "$PRICES_PLAIN" >"$E2E_DIR/plain.csv"
mkdir "$E2E_DIR/tmp"
(cd "$DATA" && ls -lA --time-style=full-iso && stat -c %y .) >"$E2E_DIR/listing.before"
for kept in "" "$E2E_DIR/dry.txt"; do
  TMPDIR=$E2E_DIR/tmp "$BELVARO" -d "$DATA" week --advancing 900 --declining 700 --dow 3020 \
    --sp500 402.5 --backup --dry-run ${kept:+-o "$kept"} "$E2E_DIR/plain.csv" >"$E2E_DIR/dry.out" 2>&1 ||
    e2e_fail "dry run failed: $(cat "$E2E_DIR/dry.out")"
  (cd "$DATA" && ls -lA --time-style=full-iso && stat -c %y .) >"$E2E_DIR/listing.after"
  cmp -s "$E2E_DIR/listing.before" "$E2E_DIR/listing.after" || e2e_fail "the dry run changed the folder"
  cmp -s "$DATA/MARKET.DAT" "$E2E_DIR/before.dat" || e2e_fail "the dry run changed MARKET.DAT"
  e2e_expect_equal "$(ls -A "$E2E_DIR/tmp")" "" "temporary files after a dry run"
  grep -q "^Dry run: $DATA is unchanged$" "$E2E_DIR/dry.out" || e2e_fail "dry run said $(cat "$E2E_DIR/dry.out")"
  grep -q "^Market condition: Bull" "$E2E_DIR/dry.out" || e2e_fail "no table after the dry run"
  transcript=$(sed -n 's/^Transcript: //p' "$E2E_DIR/dry.out")
  e2e_expect_equal "$transcript" "$kept" "the transcript a dry run names"
  [ -z "$kept" ] || [ -s "$kept" ] || e2e_fail "the dry run's transcript is missing"
done

# ---- Two runs on one day: the second of the same week is refused, one
# for the week after makes the second transcript.
"$BELVARO" -d "$DATA" week --advancing 900 --declining 700 --dow 3020 --sp500 402.5 \
  "$E2E_DIR/plain.csv" >/dev/null 2>&1 || e2e_fail "run 1 failed"
cp "$DATA/MARKET.DAT" "$E2E_DIR/week1.dat"
WEEK=$(python3 -c 'import datetime as d; t=d.date.today(); print(t - d.timedelta(days=(t.weekday() - 4) % 7))')
"$BELVARO" -d "$DATA" week --advancing 900 --declining 700 --dow 3020 --sp500 402.5 \
  "$E2E_DIR/plain.csv" >/dev/null 2>"$E2E_DIR/again.err"
e2e_expect_equal "$?" 2 "a second run of the week: status"
grep -qE "^belvaro: MARKET.DAT already holds the week ending $WEEK \(run $TODAY [0-9]{2}:[0-9]{2}\); name a later week with --week-ending\$" \
  "$E2E_DIR/again.err" || e2e_fail "a second run of the week: $(cat "$E2E_DIR/again.err")"
cmp -s "$DATA/MARKET.DAT" "$E2E_DIR/week1.dat" || e2e_fail "the refused run changed MARKET.DAT"
"$BELVARO" -d "$DATA" week --advancing 900 --declining 700 --dow 3020 --sp500 402.5 \
  --week-ending "$(python3 -c 'import datetime as d; print(d.date.today() + d.timedelta(days=7))')" \
  "$E2E_DIR/plain.csv" >/dev/null 2>&1 || e2e_fail "run 2 failed"
[ -s "$DATA/week-$TODAY.txt" ] && [ -s "$DATA/week-$TODAY-2.txt" ] ||
  e2e_fail "two runs did not make two transcripts: $(ls "$DATA")"

# ---- A busy MARKET.DAT: status 3 and one line, never a wait.
# The holder is the sleep itself, so that ending it gives the lock back at once.
(exec 9<"$DATA/MARKET.DAT" && flock -x 9 && touch "$E2E_DIR/held" && exec sleep 60) &
holder=$!
e2e_wait_file_exists() { [ -e "$E2E_DIR/held" ]; }
e2e_poll 10 "the lock was not taken" e2e_wait_file_exists
cp "$DATA/MARKET.DAT" "$E2E_DIR/before.dat"
"$BELVARO" -d "$DATA" week --advancing 900 --declining 700 --dow 3020 --sp500 402.5 \
  "$E2E_DIR/plain.csv" >/dev/null 2>"$E2E_DIR/busy.err"
status=$?
kill "$holder"
wait "$holder" 2>/dev/null
e2e_expect_equal "$status" 3 "status with MARKET.DAT busy"
e2e_expect_equal "$(cat "$E2E_DIR/busy.err")" "belvaro: $DATA/MARKET.DAT is in use by another program" "busy message"
cmp -s "$DATA/MARKET.DAT" "$E2E_DIR/before.dat" || e2e_fail "MARKET.DAT changed while busy"
# ---- The lock holds for the whole run: on a market of 20000 stocks (long
# enough to be watched by pollers that start as it goes on), other
# programs (flock -n, polling, and flock waiting) find MARKET.DAT busy from
# the moment belvaro holds it until the run has put the new week in place,
# the start of BLVANALY included; the week is the same week typed into
# BLVANALY.
BIG=$E2E_DIR/big
BIG_TYPED=$E2E_DIR/big-typed
python3 - "$E2E_DIR" <<'PY'
import sys
out = sys.argv[1]
stocks = 20000
with open(out + "/big-market.csv", "w") as f:
    f.write("record,name,purchase_price,line_of_business,earnings," +
            ",".join("w%d" % i for i in range(1, 42)) + "\n")
    f.write("1,Advance/Decline,0,Line,0," + ",".join(["1000"] * 16 + ["0"] * 25) + "\n")
    f.write("2,Dow Jones,0,Index,0," + ",".join("%g" % (3000 - 6 * i) for i in range(41)) + "\n")
    f.write("3,S&P 500,0,Index,0," + ",".join("%g" % (400 - 0.8 * i) for i in range(41)) + "\n")
    for n in range(stocks):
        f.write("%d,Stock %04d,0,Trade,1.5,%s\n" %
                (n + 4, n, ",".join("%g" % (20 + (n % 7) - 0.1 * i) for i in range(41))))
prices = ["%d.25" % (20 + n % 9) for n in range(stocks)]
with open(out + "/big-prices.csv", "w") as f:
    f.write("name,price\n" + "".join("Stock %04d,%s\n" % (n, p) for n, p in enumerate(prices)))
with open(out + "/big.keys", "w", newline="") as f:
    f.write("N900\r700\r3020\r402.5\r " + "".join(p + "\r" for p in prices))
PY
for folder in "$BIG" "$BIG_TYPED"; do
  mkdir -p "$folder"
  "$BELVARO" -d "$folder" import "$E2E_DIR/big-market.csv" || e2e_fail "import of the big market failed"
  rm -f "$folder/MARKET.BAK"
done
(cd "$BIG_TYPED" && "$BLV_BIN/BLVANALY" <"$E2E_DIR/big.keys" >"$BIG_TYPED/typed.txt" 2>&1) ||
  e2e_fail "big: the typed run failed"
cp -a "$BIG" "$E2E_DIR/big-before"
# watch_big_week: runs the week on the big market with the lock watched from
# belvaro's first hold to the new file's landing. Returns 1 when belvaro was
# held still too late (the run was already past its landing): the attempt
# says nothing then and is made again on the folder as it was.
watch_big_week() {
  rm -rf "$BIG" "$E2E_DIR"/poll* "$E2E_DIR/waited"
  cp -a "$E2E_DIR/big-before" "$BIG"
  inode=$(stat -c %i "$BIG/MARKET.DAT")
  "$BELVARO" -d "$BIG" week --advancing 900 --declining 700 --dow 3020 --sp500 402.5 \
    "$E2E_DIR/big-prices.csv" >"$E2E_DIR/big.out" 2>"$E2E_DIR/big.err" &
  week_pid=$!
  # Seen in /proc/locks, without trying the lock: a try before belvaro holds
  # it would make belvaro find the file busy.
  local tries=0
  until lock_entry "FLOCK +ADVISORY +WRITE +$week_pid "; do
    tries=$((tries + 1))
    [ "$tries" -lt 5000 ] && week_running || e2e_fail "big: belvaro never held MARKET.DAT"
  done
  # belvaro and the run it started are held still; belvaro cannot start one
  # while it is stopped, so stopping it first leaves none unheld.
  kill -STOP "$week_pid"
  local runs
  runs=$(pgrep -P "$week_pid" || true)
  [ -z "$runs" ] || kill -STOP $runs
  if ! same_file; then
    [ -z "$runs" ] || kill -CONT $runs
    kill -CONT "$week_pid"
    wait "$week_pid"
    return 1
  fi
  # A program that waits for the lock: it gets it the moment the old file is
  # given up, and notes which file the name names then; that must be the new
  # week, or the lock was free during the run.
  (exec 9<"$BIG/MARKET.DAT" && flock -x 9 && stat -c %i "$BIG/MARKET.DAT" >"$E2E_DIR/waited") &
  local waiter=$!
  e2e_poll 10 "big: the waiter never queued on the lock" lock_entry "-> FLOCK"
  # Several at once, so that no gap between two tries goes unseen; each has
  # found the file busy before the run goes on.
  local pollers=() poller
  for poller in 1 2 3; do
    poll_lock "$E2E_DIR/poll$poller" &
    pollers+=($!)
  done
  e2e_poll 10 "big: the pollers never found MARKET.DAT busy" all_polling
  [ -z "$runs" ] || kill -CONT $runs
  kill -CONT "$week_pid"
  wait "$week_pid"
  status=$?
  wait "${pollers[@]}" "$waiter"
  read -r busy free < <(cat "$E2E_DIR"/poll[123] | awk '{ b += $1; f += $2 } END { print b, f }')
}
# Running, not yet ended (a zombie has ended).
week_running() { [ -r "/proc/$week_pid/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$week_pid/stat"; }
same_file() { [ "$(stat -c %i "$BIG/MARKET.DAT")" = "$inode" ]; }
# poll_lock FILE: tries the lock until the new week is in place; writes the
# number of tries that found the file busy and of those that took it after
# belvaro first held it (FILE.busy once it first found it busy). A try counts
# as taken only when the name still named the old file after it: a try on the
# new file after BLVANALY ended is past the run.
poll_lock() {
  local busy=0 free=0
  while week_running && same_file; do
    if flock -n "$BIG/MARKET.DAT" true; then
      [ "$busy" -gt 0 ] && same_file && free=$((free + 1))
    else
      busy=$((busy + 1))
      [ "$busy" -eq 1 ] && : >"$1.busy"
    fi
  done
  echo "$busy $free" >"$1"
}
all_polling() { [ -e "$E2E_DIR/poll1.busy" ] && [ -e "$E2E_DIR/poll2.busy" ] && [ -e "$E2E_DIR/poll3.busy" ]; }
lock_entry() {
  awk -v inode="$inode" -v who="$1" '$0 ~ who && $(NF - 2) ~ ":" inode "$" { found = 1 } END { exit !found }' /proc/locks
}
attempts=0
until watch_big_week; do
  attempts=$((attempts + 1))
  [ "$attempts" -lt 20 ] || e2e_fail "big: the run was past its landing each time it was held still"
done
e2e_expect_equal "$status" 0 "status of the week on the big market ($(cat "$E2E_DIR/big.err"))"
[ "$busy" -ge 3 ] || e2e_fail "big: the run was over before it could be watched ($busy busy polls)"
echo "big: $busy polls found MARKET.DAT busy during the run"
e2e_expect_equal "$free" 0 "polls that found MARKET.DAT free during the run ($busy found it busy)"
[ "$(cat "$E2E_DIR/waited")" != "$inode" ] ||
  e2e_fail "big: a program waiting for MARKET.DAT got it before the new week was in place"
cmp -s "$BIG/MARKET.DAT" "$BIG_TYPED/MARKET.DAT" || e2e_fail "big: MARKET.DAT differs from the typed week"
cmp -s "$BIG/week-$TODAY.txt" "$BIG_TYPED/typed.txt" || e2e_fail "big: the transcripts differ"
[ ! -e "$BIG/MARKET.BAK" ] || e2e_fail "big: a MARKET.BAK without --backup"
echo "belvaro week: ok"
