# The journal MARKET.JNL and the folder's calendar.
#
# A folder is taken through weeks with a gap, a refused second run of a
# week, an undo and a refused second undo, its dates checked in `belvaro
# weeks`. A typed run in tmux and a run from a key file journal the four
# figures as they were typed. An editor change makes undo refuse. kill -9
# at random points of a 12,000-record `belvaro week` and of an undo leaves
# MARKET.DAT exactly the old or the new week, and the calendar agrees with
# it, without a word of a change from outside.
source "$(dirname "$0")/lib.sh"
e2e_init journal

e2e_need belvaro BLVANALY BLVCHANG blvsample
e2e_need_tools python3 setsid
BELVARO=$BLV_BIN/belvaro
SAMPLE=$E2E_DIR/sample.dat
e2e_sample "$SAMPLE"

# friday DATE [DAYS]: the Friday that ends the week of DATE + DAYS.
friday() {
  python3 - "$1" "${2:-0}" <<'PY'
import datetime, sys
day = datetime.date.fromisoformat(sys.argv[1]) + datetime.timedelta(days=int(sys.argv[2]))
print(day - datetime.timedelta(days=(day.weekday() - 4) % 7))
PY
}
THIS_WEEK=$(friday "$(date +%Y-%m-%d)")
# plus DATE DAYS: the date DAYS later.
plus() {
  python3 -c 'import datetime, sys; print(datetime.date.fromisoformat(sys.argv[1]) + datetime.timedelta(days=int(sys.argv[2])))' "$1" "$2"
}

# slots DIR N: the first N rows of `belvaro weeks --csv` after its header,
# as "week_ending source" joined by blanks; nothing more may go to stderr.
slots() {
  "$BELVARO" -d "$1" weeks --csv 2>"$E2E_DIR/weeks.err" | tr -d '\r' | sed -n "2,$(($2 + 1))p" |
    awk -F, '{printf "%s%s %s", (NR > 1 ? " " : ""), $2, $3}'
  [ ! -s "$E2E_DIR/weeks.err" ] || e2e_fail "weeks said: $(cat "$E2E_DIR/weeks.err")"
}

# journal_field DIR ROW COLUMN: a field of the journal's row ROW (1 = first
# after the header), read as CSV.
journal_field() {
  python3 - "$1/MARKET.JNL" "$2" "$3" <<'PY'
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline="", encoding="utf-8")))
print(rows[int(sys.argv[2]) - 1][sys.argv[3]])
PY
}

# prices_csv DIR PRICE: a prices CSV for every stock of DIR's MARKET.DAT, by
# record number (the long files repeat names).
prices_csv() {
  local count
  count=$(e2e_market count "$1/MARKET.DAT")
  { echo "record,price"; for ((n = 4; n <= count; n++)); do echo "$n,$2"; done; }
}

week() {
  local dir=$1
  shift
  "$BELVARO" -d "$dir" week --advancing 900 --declining 700 --dow 3020 --sp500 402.5 "$@" \
    "$dir.prices.csv"
}

# ---- Weeks with a gap, a second run refused, undo once ---------------------
D=$(e2e_data_folder cycle "$SAMPLE") || exit 1
prices_csv "$D" 30.5 >"$D.prices.csv"
[ "$(slots "$D" 1)" = "" ] || e2e_fail "a folder without a journal has a calendar"
week "$D" >/dev/null 2>&1 || e2e_fail "the first week failed"
e2e_expect_equal "$(slots "$D" 3)" \
  "$THIS_WEEK run $(friday "$THIS_WEEK" -7) assumed $(friday "$THIS_WEEK" -14) assumed" "one week"
cp "$D/MARKET.DAT" "$E2E_DIR/week1.dat"
week "$D" >/dev/null 2>"$D.err"
e2e_expect_equal "$?" 2 "the same week again: status"
grep -qF "belvaro: MARKET.DAT already holds the week ending $THIS_WEEK (run " "$D.err" ||
  e2e_fail "the same week again: $(cat "$D.err")"
cmp -s "$D/MARKET.DAT" "$E2E_DIR/week1.dat" || e2e_fail "the refused week changed MARKET.DAT"
# Two weeks on, a day in the middle of the week named: the week between has
# no prices, and says so.
LATER=$(friday "$THIS_WEEK" 14)
week "$D" --week-ending "$(plus "$THIS_WEEK" 12)" >/dev/null 2>"$D.err" ||
  e2e_fail "the later week failed: $(cat "$D.err")"
e2e_expect_equal "$(cat "$D.err")" \
  "belvaro: no prices for the week ending $(friday "$THIS_WEEK" 7): the slots go on from the week ending $THIS_WEEK to the week ending $LATER" \
  "the gap's warning"
e2e_expect_equal "$(slots "$D" 3)" "$LATER run $THIS_WEEK run $(friday "$THIS_WEEK" -7) assumed" \
  "a skipped week"
"$BELVARO" -d "$D" weeks | grep -qxF "   2  $THIS_WEEK   run" || e2e_fail "the weeks table: $("$BELVARO" -d "$D" weeks)"
"$BELVARO" -d "$D" signals | head -1 | grep -qE "^Week ending $LATER, run [-0-9]{10} [0-9:]{5}$" ||
  e2e_fail "signals do not name the week: $("$BELVARO" -d "$D" signals | head -1)"
e2e_expect_equal "$("$BELVARO" -d "$D" export --long | tr -d '\r' | sed -n 3p | cut -d, -f3,4)" \
  "2,$THIS_WEEK" "export --long: the date of week 2"
"$BELVARO" -d "$D" export --dated | head -1 | grep -qF "earnings,$LATER,$THIS_WEEK,$(friday "$THIS_WEEK" -7)," ||
  e2e_fail "export --dated: $("$BELVARO" -d "$D" export --dated | head -1 | cut -c1-120)"
"$BELVARO" -d "$D" undo --dry-run >"$D.out" || e2e_fail "undo --dry-run failed"
cmp -s "$D/MARKET.DAT" "$E2E_DIR/week1.dat" && e2e_fail "the dry run undid the week"
"$BELVARO" -d "$D" undo >"$D.out" 2>&1 || e2e_fail "undo failed: $(cat "$D.out")"
grep -qF "Undone: the week ending $LATER (run " "$D.out" || e2e_fail "undo said: $(cat "$D.out")"
cmp -s "$D/MARKET.DAT" "$E2E_DIR/week1.dat" || e2e_fail "undo did not put the first week back"
e2e_expect_equal "$(slots "$D" 2)" "$THIS_WEEK run $(friday "$THIS_WEEK" -7) assumed" "after the undo"
"$BELVARO" -d "$D" undo >/dev/null 2>"$D.err"
e2e_expect_equal "$?" 2 "a second undo: status"
grep -qF "belvaro: the week ending $LATER was undone already (" "$D.err" ||
  e2e_fail "a second undo said: $(cat "$D.err")"
cmp -s "$D/MARKET.DAT" "$E2E_DIR/week1.dat" || e2e_fail "the refused undo changed MARKET.DAT"

# ---- An editor change since the week: undo refuses and says so -------------
week "$D" --week-ending "$LATER" >/dev/null 2>&1 || e2e_fail "the week after the undo failed"
{ printf 'A'; printf '%s\r' "Null Corp" "Nothing" 1 2 $(seq 41); printf 'X'; } >"$D.keys"
(cd "$D" && ./BLVCHANG <"$D.keys" >"$D.editor.out" 2>&1)
e2e_expect_equal "$(journal_field "$D" 5 event)" edit "the editor's row"
cp "$D/MARKET.DAT" "$E2E_DIR/edited.dat"
"$BELVARO" -d "$D" undo >/dev/null 2>"$D.err"
e2e_expect_equal "$?" 2 "undo after an edit: status"
grep -qE "^belvaro: MARKET.DAT was changed by the record editor \(record 12, [-0-9]+ [0-9:]+\) since the week ending $LATER \(run [-0-9]+ [0-9:]+\); nothing is undone$" \
  "$D.err" || e2e_fail "undo after an edit said: $(cat "$D.err")"
cmp -s "$D/MARKET.DAT" "$E2E_DIR/edited.dat" || e2e_fail "the refused undo changed MARKET.DAT"
# Changed outside the system: the dates stand, belvaro says so once.
printf 'x' | dd of="$D/MARKET.DAT" bs=1 seek=100 conv=notrunc 2>/dev/null
"$BELVARO" -d "$D" weeks --csv >/dev/null 2>"$D.err"
e2e_expect_equal "$(grep -c 'changed outside BELVARO' "$D.err")" 1 "one warning of a change outside"
"$BELVARO" -d "$D" undo >/dev/null 2>"$D.err"
e2e_expect_equal "$?" 2 "undo after a change outside: status"
grep -qE "^belvaro: MARKET.DAT was changed outside BELVARO \(written [-0-9]{10} [0-9:]{5}\) after the record editor's write of record 12 \([-0-9]+ [0-9:]+\); nothing is undone$" \
  "$D.err" || e2e_fail "undo after a change outside said: $(cat "$D.err")"

# ---- history after a week: w1 is the price of the folder's current week ------
D=$(e2e_data_folder history "$SAMPLE") || exit 1
prices_csv "$D" 30.5 >"$D.prices.csv"
CURRENT=$(friday "$THIS_WEEK" -14)
week "$D" --week-ending "$CURRENT" >/dev/null 2>&1 || e2e_fail "the week before the history failed"
# Weekdays up to this week's Friday, each day's close its day number.
python3 - "$THIS_WEEK" >"$D.daily.csv" <<'PY'
import datetime, sys
last = datetime.date.fromisoformat(sys.argv[1])
day = last - datetime.timedelta(days=400)
print("Date,Close")
n = 0
while day <= last:
    if day.weekday() < 5:
        print("%s,%d" % (day, n))
    n += 1
    day += datetime.timedelta(days=1)
PY
expected_close() {  # the close of DATE in that CSV
  python3 -c 'import datetime, sys; print((datetime.date.fromisoformat(sys.argv[1]) - datetime.date.fromisoformat(sys.argv[2])).days - (-400))' "$1" "$THIS_WEEK"
}
"$BELVARO" -d "$D" history "Acme Data Systems" "$D.daily.csv" >"$D.out" 2>&1 || e2e_fail "history failed: $(cat "$D.out")"
grep -qxF "Weeks ending $(friday "$CURRENT" -280) (w41) to $CURRENT (w1)" "$D.out" ||
  e2e_fail "history's weeks: $(cat "$D.out")"
w1=$("$BELVARO" -d "$D" export | awk -F, '$2 == "Acme Data Systems" { print $6 }')
w2=$("$BELVARO" -d "$D" export | awk -F, '$2 == "Acme Data Systems" { print $7 }')
e2e_expect_equal "$w1 $w2" "$(expected_close "$CURRENT") $(expected_close "$(friday "$CURRENT" -7)")" \
  "w1 and w2 after the history"
# A CSV that ends before the folder's current week is refused.
head -n -30 "$D.daily.csv" >"$D.short.csv"
"$BELVARO" -d "$D" history "Acme Data Systems" "$D.short.csv" >/dev/null 2>"$D.err"
e2e_expect_equal "$?" 2 "a history short of the current week: status"
grep -qF "the folder's current week, which they must reach, ends $CURRENT" "$D.err" ||
  e2e_fail "a history short of the current week: $(cat "$D.err")"

# ---- The figures as typed: from a key file and in a terminal ---------------
D=$(e2e_data_folder keyed "$SAMPLE") || exit 1
stocks=$(($(e2e_market count "$D/MARKET.DAT") - 3))
{ printf 'n0900\r+7e2\r3020.50\r 402.5\r '; for ((i = 0; i < stocks; i++)); do printf '30\r'; done; } >"$D.keys"
(cd "$D" && ./BLVANALY <"$D.keys" >"$D.out" 2>&1) || e2e_fail "the keyed week failed"
e2e_expect_equal "$(journal_field "$D" 1 advancing)|$(journal_field "$D" 1 declining)|$(journal_field "$D" 1 dow)|$(journal_field "$D" 1 sp500)" \
  "0900|+7e2|3020.50| 402.5" "the figures from a key file"
e2e_expect_equal "$(journal_field "$D" 1 week_ending)" "$THIS_WEEK" "the key file's week"

D=$(e2e_data_folder typed "$SAMPLE") || exit 1
e2e_start -C "$D" ./BLVANALY
e2e_wait_for "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
e2e_keys n
e2e_wait_for "Want to display a graph for each stock <Y/N>?"
e2e_keys n
e2e_wait_for "Please key in number of ADVANCING Stocks for week"
e2e_line "12.4"
e2e_wait_for "Please key in number of DECLINING Stocks for week"
e2e_line "007"
e2e_wait_for "Please key in Dow Jones Industrial Average closing figure"
# A figure typed wrong is asked again: the journal keeps the one accepted.
e2e_line "abc"
e2e_wait_for "Redo from start"
e2e_line "10000.50"
e2e_wait_for "Please key in Standard & Poors 500 closing figure"
e2e_line "3.0E3"
e2e_wait_for "Hit any key to continue...."
e2e_keys Space
for ((i = 0; i < stocks; i++)); do
  e2e_wait_for "Enter this weeks closing price"
  e2e_line 31
done
e2e_wait_exit 30
e2e_expect_equal "$(e2e_status)" 0 "the typed week's status"
e2e_expect_equal "$(journal_field "$D" 1 advancing)|$(journal_field "$D" 1 declining)|$(journal_field "$D" 1 dow)|$(journal_field "$D" 1 sp500)" \
  "12.4|007|10000.50|3.0E3" "the figures as typed"
e2e_tmux kill-server >/dev/null 2>&1

# ---- kill -9 at random points of a 12,000-record belvaro week ---------------
BIG=$E2E_DIR/big.dat
e2e_market longer "$SAMPLE" "$BIG" 12000 || e2e_fail "no 12,000-record file"
K=$(e2e_data_folder kill_ref "$BIG" BLVANALY) || exit 1
prices_csv "$K" 30.5 >"$K.prices.csv"
week "$K" --week-ending "$THIS_WEEK" >/dev/null 2>&1 || e2e_fail "the first big week failed"
cp "$K/MARKET.DAT" "$E2E_DIR/old.dat"
cp "$K/MARKET.JNL" "$E2E_DIR/old.jnl"
NEXT=$(friday "$THIS_WEEK" 7)
start=$(date +%s%N)
week "$K" --week-ending "$NEXT" >/dev/null 2>&1 || e2e_fail "the timed big week failed"
RUN_MS=$((($(date +%s%N) - start) / 1000000))
cp "$K/MARKET.DAT" "$E2E_DIR/new.dat"
OLD_SLOTS="$THIS_WEEK run $(friday "$THIS_WEEK" -7) assumed"
NEW_SLOTS="$NEXT run $THIS_WEEK run"
old_seen=0 new_seen=0
for attempt in $(seq 12); do
  D=$E2E_DIR/kill.$attempt
  mkdir "$D" && ln -s "$BLV_BIN/BLVANALY" "$D/BLVANALY" && cp "$E2E_DIR/old.dat" "$D/MARKET.DAT" &&
    cp "$E2E_DIR/old.jnl" "$D/MARKET.JNL" && cp "$K.prices.csv" "$D.prices.csv"
  delay_ms=$((RANDOM % (RUN_MS + RUN_MS / 10 + 1)))
  # belvaro and the BLVANALY it starts are killed together, as a kill of
  # the session would end them.
  setsid bash -c 'exec "$0" -d "$1" week --advancing 900 --declining 700 --dow 3020 --sp500 402.5 --week-ending "$2" "$1.prices.csv"' \
    "$BELVARO" "$D" "$NEXT" >/dev/null 2>&1 &
  e2e_kill_group_after $! "$delay_ms"
  if cmp -s "$E2E_DIR/old.dat" "$D/MARKET.DAT"; then
    old_seen=$((old_seen + 1))
    e2e_expect_equal "$(slots "$D" 2)" "$OLD_SLOTS" "kill -9 after $delay_ms ms, the old week: calendar"
  elif cmp -s "$E2E_DIR/new.dat" "$D/MARKET.DAT"; then
    new_seen=$((new_seen + 1))
    e2e_expect_equal "$(slots "$D" 2)" "$NEW_SLOTS" "kill -9 after $delay_ms ms, the new week: calendar"
  else
    e2e_fail "kill -9 after $delay_ms ms: MARKET.DAT is neither the old week nor the new one"
  fi
done
echo "kill -9 of belvaro week at random points (a week takes $RUN_MS ms): $old_seen old, $new_seen new"

# ---- kill -9 at random points of an undo ------------------------------------
cp "$K/MARKET.JNL" "$E2E_DIR/new.jnl"
cp "$K/MARKET.PRV" "$E2E_DIR/new.prv"
start=$(date +%s%N)
"$BELVARO" -d "$K" undo >/dev/null || e2e_fail "the timed undo failed"
UNDO_MS=$((($(date +%s%N) - start) / 1000000))
cmp -s "$E2E_DIR/old.dat" "$K/MARKET.DAT" || e2e_fail "the undo did not give back the old week"
old_seen=0 new_seen=0
for attempt in $(seq 12); do
  D=$E2E_DIR/undo.$attempt
  mkdir "$D" && cp "$E2E_DIR/new.dat" "$D/MARKET.DAT" && cp "$E2E_DIR/new.jnl" "$D/MARKET.JNL" &&
    cp "$E2E_DIR/new.prv" "$D/MARKET.PRV"
  delay_ms=$((RANDOM % (UNDO_MS + UNDO_MS / 5 + 1)))
  setsid "$BELVARO" -d "$D" undo >/dev/null 2>&1 &
  e2e_kill_group_after $! "$delay_ms"
  if cmp -s "$E2E_DIR/old.dat" "$D/MARKET.DAT"; then
    old_seen=$((old_seen + 1))
    e2e_expect_equal "$(slots "$D" 2)" "$OLD_SLOTS" "undo killed after $delay_ms ms, undone: calendar"
  elif cmp -s "$E2E_DIR/new.dat" "$D/MARKET.DAT"; then
    new_seen=$((new_seen + 1))
    e2e_expect_equal "$(slots "$D" 2)" "$NEW_SLOTS" "undo killed after $delay_ms ms, not undone: calendar"
    # The undo can be made again.
    "$BELVARO" -d "$D" undo >/dev/null 2>&1 || e2e_fail "the undo after a kill failed"
    cmp -s "$E2E_DIR/old.dat" "$D/MARKET.DAT" || e2e_fail "the undo after a kill gave a wrong file"
  else
    e2e_fail "undo killed after $delay_ms ms: MARKET.DAT is neither week"
  fi
done
echo "kill -9 of undo at random points (an undo takes $UNDO_MS ms): $old_seen undone, $new_seen not"
exit 0
