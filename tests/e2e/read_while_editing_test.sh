# Commands that only read work while the record editor is open, and never
# see a record half written or a week half landed: the editor in tmux writes
# the 41 prices of record 18 (which lies across the file's first page
# boundary) again and again, by turns two sets A and B, while a reader loop
# runs `export`, `signals --csv` and `weeks --csv` beside it. Every output is
# the one of the file with A or with B, whole, with status 0 and nothing on
# standard error (no journal row taken for a change outside). The dry runs
# of week and undo read as well, while every command that changes the
# folder is still refused with status 3, at the editor's menu and between
# its read of the record and its write; then,
# with the editor ended, a week lands while the reader loop runs, and every
# output is the one of the file before the week or after it.
source "$(dirname "$0")/lib.sh"
e2e_init read_while_editing

e2e_need belvaro BLVMENU BLVCHANG BLVANALY blvsample
e2e_need_tools python3 md5sum
BELVARO=$BLV_BIN/belvaro
ROUNDS=5
STRADDLING=18

e2e_sample "$E2E_DIR/sample.dat"
DATA=$(e2e_data_folder data "$E2E_DIR/sample.dat")
# The reader loop (below) in the background ends with the test, whichever
# way it ends.
reader=
trap 'status=$?; [ -n "$reader" ] && kill "$reader" 2>/dev/null; (exit $status); e2e_cleanup' EXIT

# The prices A and B of record 18, exact singles, as the editor stores them
# typed. A starts with the first week's 12.5: record 18 holds A once the
# week has put 12.5 in front of the prices it had.
PRICES_A=$(python3 -c 'print(" ".join(["12.5"] + ["%g" % (20 + 0.25 * i) for i in range(40)]))')
PRICES_B=$(python3 -c 'print(" ".join("%g" % (30.5 + 0.5 * i) for i in range(41)))')
# The sample's 11 records and stocks 12 to 20 after them, record 18 with A
# but its first price.
# shellcheck disable=SC2086
python3 - "$E2E_DIR/sample.dat" "$DATA/MARKET.DAT" ${PRICES_A#12.5 } <<'PY' || e2e_fail "no market"
import sys
from market_record import RECORD, encode
sample = open(sys.argv[1], "rb").read()
prices = [float(p) for p in sys.argv[3:]]
records = [sample[i:i + RECORD] for i in range(0, len(sample), RECORD)]
for n in range(len(records) + 1, 21):
    mine = prices + [19.5] if n == 18 else [15 + n + 0.125 * i for i in range(41)]
    records.append(encode("Stock %d" % n, 12, "Line %d" % n, 1.5, mine))
open(sys.argv[2], "wb").write(b"".join(records))
PY

# A first week, so that the folder has a calendar and a journal.
"$BELVARO" -d "$DATA" export -o "$E2E_DIR/market.csv" 2>/dev/null || e2e_fail "export failed"
e2e_week_prices "$E2E_DIR/market.csv" "$E2E_DIR/prices.csv"
WEEK=(week --advancing 900 --declining 700 --dow 3020 --sp500 402.5)
"$BELVARO" -d "$DATA" "${WEEK[@]}" "$E2E_DIR/prices.csv" >/dev/null 2>&1 || e2e_fail "the first week failed"
NEXT_WEEK=$(python3 -c 'import datetime as d; print(d.date.today() + d.timedelta(days=7))')

# with_prices FILE PRICES...: FILE with record 18's prices replaced.
with_prices() {
  python3 - "$@" <<'PY'
import struct, sys
from market_record import PRICES_OFFSET, RECORD
data = bytearray(open(sys.argv[1], "rb").read())
at = 17 * RECORD + PRICES_OFFSET
data[at:at + 4 * 41] = struct.pack("<41f", *[float(p) for p in sys.argv[2:]])
open(sys.argv[1], "wb").write(bytes(data))
PY
}

# The outputs of the file with A and with B, from a copy of the folder.
REFERENCE=$E2E_DIR/reference
mkdir "$REFERENCE"
cp "$DATA/MARKET.JNL" "$REFERENCE/"
# read_folder WHAT FOLDER: the reading command WHAT (export, signals,
# weeks) on FOLDER, its output on standard output.
read_folder() {
  case $1 in
    export) "$BELVARO" -d "$2" export ;;
    signals) "$BELVARO" -d "$2" signals --csv ;;
    weeks) "$BELVARO" -d "$2" weeks --csv ;;
  esac
}
# outputs NAME: the md5 of each reader command's output on $REFERENCE, as
# variables EXPORT_NAME, SIGNALS_NAME and WEEKS_NAME.
outputs() {
  local name=$1 what sum
  for what in export signals weeks; do
    read_folder "$what" "$REFERENCE" >"$E2E_DIR/$what.$name"
    sum=$(md5sum <"$E2E_DIR/$what.$name") || e2e_fail "no $what output"
    printf -v "${what^^}_$name" '%s' "${sum%% *}"
  done
}
cp "$DATA/MARKET.DAT" "$REFERENCE/MARKET.DAT"
cp "$DATA/MARKET.DAT" "$E2E_DIR/with-a.dat"
# shellcheck disable=SC2086
with_prices "$E2E_DIR/with-a.dat" $PRICES_A
cmp -s "$DATA/MARKET.DAT" "$E2E_DIR/with-a.dat" || e2e_fail "record 18 does not hold A after the week"
outputs A
# shellcheck disable=SC2086
with_prices "$REFERENCE/MARKET.DAT" $PRICES_B
# The journal's hashes are of the file with A; the calendar reads the same.
outputs B 2>/dev/null
[ "$EXPORT_A" != "$EXPORT_B" ] && [ "$SIGNALS_A" != "$SIGNALS_B" ] ||
  e2e_fail "the prices A and B do not tell the outputs apart"
[ "$WEEKS_A" = "$WEEKS_B" ] || e2e_fail "the calendar differs between A and B"

# ---- The reader loop: each output's command, status, md5 and standard
# error size, one line each, until $1/stop exists.
reader_loop() {
  local out=$1 what status sum
  while [ ! -e "$out/stop" ]; do
    for what in export signals weeks; do
      read_folder "$what" "$DATA" >"$out/output" 2>"$out/err"
      status=$?
      sum=$(md5sum <"$out/output")
      sum=${sum%% *}
      # One copy of each output and of each message, for the failure report.
      [ -e "$out/seen.$sum" ] || cp "$out/output" "$out/seen.$sum"
      [ -s "$out/err" ] && cp "$out/err" "$out/err.$what.$status"
      echo "$what $status $sum $(wc -c <"$out/err")" >>"$out/log"
    done
  done
}

# check_log LOG ALLOWED...: every line of LOG a status 0, nothing on
# standard error and an output among ALLOWED (what=md5 pairs).
check_log() {
  local log=$1 what status sum errors allowed ok
  shift
  [ -s "$log" ] || e2e_fail "the reader loop ran no command"
  while read -r what status sum errors; do
    [ "$status" = 0 ] || e2e_fail "$what ended with status $status while reading: $(cat "${log%/*}/err.$what.$status" 2>/dev/null)"
    [ "$errors" = 0 ] || e2e_fail "$what wrote to standard error: $(cat "${log%/*}"/err."$what".* 2>/dev/null)"
    ok=
    for allowed in "$@"; do [ "$allowed" = "$what=$sum" ] && ok=1; done
    [ -n "$ok" ] || e2e_fail "$what gave an output of no moment of the file (${log%/*}/seen.$sum):"$'\n'"$(diff "${log%/*}/seen.$sum" "$E2E_DIR/$what.A" | head -20)"
  done <"$log"
}

# seen LOG FROM WHAT SUM: true when a line after line FROM of LOG is WHAT's
# output SUM.
seen() {
  tail -n "+$(($2 + 1))" "$1" | grep -q "^$3 0 $4 "
}

# refused WHAT COMMAND...: COMMAND (one that changes the folder) ends with
# status 3 and the one line, MARKET.DAT as it was.
refused() {
  local what=$1 status
  shift
  cp "$DATA/MARKET.DAT" "$E2E_DIR/before.dat"
  "$BELVARO" -d "$DATA" "$@" >/dev/null 2>"$E2E_DIR/refused.err"
  status=$?
  e2e_expect_equal "$status" 3 "$what: status ($(cat "$E2E_DIR/refused.err"))"
  e2e_expect_equal "$(cat "$E2E_DIR/refused.err")" \
    "belvaro: $DATA/MARKET.DAT is in use by another program" "$what: standard error"
  cmp -s "$DATA/MARKET.DAT" "$E2E_DIR/before.dat" || e2e_fail "$what changed MARKET.DAT"
}

MENU_SELECTION=$(e2e_framed "               Enter your selection (A,C,V,X):_")
e2e_start -C "$DATA" ./BLVCHANG
e2e_wait_for "Edit Menu"
e2e_wait_for_row 14 "$MENU_SELECTION"

# ---- At the editor's menu: the writers are refused, the readers work.
refused "week" "${WEEK[@]}" --week-ending "$NEXT_WEEK" "$E2E_DIR/prices.csv"
refused "import" import "$E2E_DIR/market.csv"
refused "history" history "Stock 19" "$E2E_DIR/prices.csv"
refused "undo" undo
refused "report into the data folder" report
"$BELVARO" -d "$DATA" report -o "$E2E_DIR/report.html" 2>/dev/null ||
  e2e_fail "report -o failed while the editor is open"
grep -qF "Stock 18" "$E2E_DIR/report.html" || e2e_fail "the report lacks record 18"
"$BELVARO" -d "$DATA" export --dated >"$E2E_DIR/dated.csv" || e2e_fail "export --dated failed"
"$BELVARO" -d "$DATA" signals >/dev/null || e2e_fail "signals failed while the editor is open"
# The dry runs only read too: the week on a copy, the undo in words.
cp "$DATA/MARKET.DAT" "$E2E_DIR/before.dat"
"$BELVARO" -d "$DATA" "${WEEK[@]}" --week-ending "$NEXT_WEEK" --dry-run "$E2E_DIR/prices.csv" \
  >"$E2E_DIR/dry.out" 2>&1 || e2e_fail "week --dry-run failed while the editor is open: $(cat "$E2E_DIR/dry.out")"
grep -qxF "Dry run: $DATA is unchanged" "$E2E_DIR/dry.out" || e2e_fail "week --dry-run: $(cat "$E2E_DIR/dry.out")"
grep -qF "Stock 18" "$E2E_DIR/dry.out" || e2e_fail "week --dry-run shows no signals table"
"$BELVARO" -d "$DATA" undo --dry-run >"$E2E_DIR/undo.out" 2>&1 ||
  e2e_fail "undo --dry-run failed while the editor is open: $(cat "$E2E_DIR/undo.out")"
grep -q "^Would undo .*week ending" "$E2E_DIR/undo.out" || e2e_fail "undo --dry-run: $(cat "$E2E_DIR/undo.out")"
cmp -s "$DATA/MARKET.DAT" "$E2E_DIR/before.dat" || e2e_fail "a dry run changed MARKET.DAT"

READING=$E2E_DIR/reading
mkdir "$READING"
: >"$READING/log"
reader_loop "$READING" &
reader=$!
e2e_poll 10 "the reader loop does not run" test -s "$READING/log"

# ---- The editor writes record 18, A and B by turns; each state stands
# until the reader loop has seen it.
for round in $(seq "$ROUNDS"); do
  if [ $((round % 2)) = 1 ]; then prices=$PRICES_B want=$EXPORT_B; else prices=$PRICES_A want=$EXPORT_A; fi
  from=$(wc -l <"$READING/log")
  e2e_keys c
  e2e_wait_for "Record Number of Stock to be examined"
  e2e_line "$STRADDLING"
  e2e_wait_for "Change Stock's Name <Y/N>?"
  e2e_type nnnn
  e2e_wait_for "Change All Weekly Closing Prices <Y/N>?"
  # Between the editor's read of the record and its write no week lands.
  [ "$round" = 1 ] && refused "week during a change" "${WEEK[@]}" \
    --week-ending "$NEXT_WEEK" "$E2E_DIR/prices.csv"
  # shellcheck disable=SC2086
  e2e_type "y$(printf '%s\r' $prices)"
  e2e_wait_for "Corrected Record Replaced in File"
  e2e_wait_for_row 14 "$MENU_SELECTION"
  e2e_poll 30 "round $round: no reader saw the record written" seen "$READING/log" "$from" export "$want"
done
touch "$READING/stop"
wait "$reader"
reader=
check_log "$READING/log" "export=$EXPORT_A" "export=$EXPORT_B" "signals=$SIGNALS_A" \
  "signals=$SIGNALS_B" "weeks=$WEEKS_A"
seen "$READING/log" 0 signals "$SIGNALS_A" && seen "$READING/log" 0 signals "$SIGNALS_B" ||
  e2e_fail "the reader loop did not see both states in signals"

# The editor's last write is the file: record 18 with B.
cp "$E2E_DIR/with-a.dat" "$E2E_DIR/with-b.dat"
# shellcheck disable=SC2086
with_prices "$E2E_DIR/with-b.dat" $PRICES_B
cmp -s "$DATA/MARKET.DAT" "$E2E_DIR/with-b.dat" || e2e_fail "MARKET.DAT is not the file with B"

e2e_keys x
e2e_wait_for "Main Menu"
e2e_keys x
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "the editor's exit status"

# ---- A week lands while the reader loop runs: each output is of the file
# before the week or after it, and the calendar agrees with it.
cp "$DATA/MARKET.DAT" "$REFERENCE/MARKET.DAT"
cp "$DATA/MARKET.JNL" "$REFERENCE/MARKET.JNL"
outputs PRE
LANDING=$E2E_DIR/landing
mkdir "$LANDING"
: >"$LANDING/log"
reader_loop "$LANDING" &
reader=$!
e2e_poll 10 "the reader loop does not run" test -s "$LANDING/log"
"$BELVARO" -d "$DATA" "${WEEK[@]}" \
  --week-ending "$NEXT_WEEK" \
  "$E2E_DIR/prices.csv" >/dev/null 2>"$E2E_DIR/week.err" || e2e_fail "the second week failed: $(cat "$E2E_DIR/week.err")"
from=$(wc -l <"$LANDING/log")
cp "$DATA/MARKET.DAT" "$REFERENCE/MARKET.DAT"
cp "$DATA/MARKET.JNL" "$REFERENCE/MARKET.JNL"
outputs POST
[ "$WEEKS_PRE" != "$WEEKS_POST" ] || e2e_fail "the week did not change the calendar"
e2e_poll 30 "no reader saw the new week" seen "$LANDING/log" "$from" weeks "$WEEKS_POST"
touch "$LANDING/stop"
wait "$reader"
reader=
check_log "$LANDING/log" "export=$EXPORT_PRE" "export=$EXPORT_POST" "signals=$SIGNALS_PRE" \
  "signals=$SIGNALS_POST" "weeks=$WEEKS_PRE" "weeks=$WEEKS_POST"
echo "ok: $(wc -l <"$READING/log") reads beside the editor, $(wc -l <"$LANDING/log") beside the week"
