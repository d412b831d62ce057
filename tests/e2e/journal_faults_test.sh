# The journal's append meeting a failing disk, for `belvaro week` and for
# `undo`: the open, the write or the sync of MARKET.JNL fails (EIO, ENOSPC,
# injected by strace on that file alone). The row is stored before the
# rename that lands the change, so each such failure must stop the change:
# status 1, MARKET.DAT exactly the file it was, `belvaro weeks --csv` the
# calendar as it was and nothing on standard error, and the same command
# run again afterwards lands as if nothing had happened (a row the failed
# run left must not count). So does the sync of the folder that makes a
# new journal's name durable. A failure after the rename (the folder's
# sync) is the other side: the change is done, status 0 with a warning.
source "$(dirname "$0")/lib.sh"
e2e_init journal_faults

e2e_need belvaro BLVANALY blvsample
e2e_need_tools python3 strace
BELVARO=$BLV_BIN/belvaro
cd "$E2E_DIR" || e2e_fail "no work folder"
e2e_sample sample.dat

# friday DATE DAYS: the Friday that ends the week of DATE + DAYS.
friday() {
  python3 - "$1" "$2" <<'PY'
import datetime, sys
day = datetime.date.fromisoformat(sys.argv[1]) + datetime.timedelta(days=int(sys.argv[2]))
print(day - datetime.timedelta(days=(day.weekday() - 4) % 7))
PY
}
FIRST=$(friday "$(date +%Y-%m-%d)" 0)
NEXT=$(friday "$FIRST" 7)

# The folder is named relative to the work folder, so that belvaro opens
# d/MARKET.JNL and BLVANALY ./MARKET.JNL: each trace below picks the
# journal of one of them by the name it opens it by.
week() {
  "$BELVARO" -d d week --advancing 900 --declining 700 --dow 3020 --sp500 402.5 \
    --week-ending "$NEXT" -o t.txt prices.csv
}
undo() {
  "$BELVARO" -d d undo
}

mkdir d && cp sample.dat d/MARKET.DAT && ln -s "$BLV_BIN/BLVANALY" d/BLVANALY
"$BELVARO" -d d export -o market.csv 2>/dev/null || e2e_fail "export failed"
python3 - market.csv >prices.csv <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
print("record,price")
for row in rows[4:]:
    print(row[0] + ",30.5")
PY
"$BELVARO" -d d week --advancing 900 --declining 700 --dow 3020 --sp500 402.5 \
  --week-ending "$FIRST" -o t.txt prices.csv >/dev/null 2>&1 || e2e_fail "the first week failed"
mkdir old && cp d/MARKET.DAT d/MARKET.JNL d/MARKET.PRV old/
week >/dev/null 2>&1 || e2e_fail "the second week failed"
mkdir new && cp d/MARKET.DAT d/MARKET.JNL d/MARKET.PRV new/
OLD_WEEKS="$FIRST run $(friday "$FIRST" -7) assumed"
NEW_WEEKS="$NEXT run $FIRST run"

# weeks: slots 1 and 2 of `belvaro weeks --csv`, as "week_ending source";
# nothing may go to standard error (a journal at odds with MARKET.DAT).
weeks() {
  "$BELVARO" -d d weeks --csv 2>weeks.err | tr -d '\r' | sed -n 2,3p |
    awk -F, '{printf "%s%s %s", (NR > 1 ? " " : ""), $2, $3}'
  [ ! -s weeks.err ] || echo " / stderr: $(cat weeks.err)"
}

# The folder as a state was left: old (after the first week) or new (after
# the second).
folder() {
  rm -rf d/MARKET.* d/.MARKET* t*.txt
  cp "$1"/MARKET.* d/
}

# command | the journal's name for it | call | N-th | error | status | MARKET.DAT then
cases=(
  "week|./MARKET.JNL|openat|1|EIO|1|old"
  "week|./MARKET.JNL|openat|1|ENOSPC|1|old"
  "week|./MARKET.JNL|write|1|EIO|1|old"
  "week|./MARKET.JNL|write|1|ENOSPC|1|old"
  "week|./MARKET.JNL|fsync|1|EIO|1|old"
  "week|./MARKET.JNL|fsync|1|ENOSPC|1|old"
  # belvaro's own first open is the read of the calendar, its second the append.
  "undo|d/MARKET.JNL|openat|2|EIO|1|new"
  "undo|d/MARKET.JNL|openat|2|ENOSPC|1|new"
  "undo|d/MARKET.JNL|write|1|EIO|1|new"
  "undo|d/MARKET.JNL|write|1|ENOSPC|1|new"
  "undo|d/MARKET.JNL|fsync|1|EIO|1|new"
  "undo|d/MARKET.JNL|fsync|1|ENOSPC|1|new"
)
for c in "${cases[@]}"; do
  IFS='|' read -r command name call n error status state <<<"$c"
  what="$command, the journal's $call #$n failing with $error"
  [ "$error" = EIO ] && reason="Device I/O error" || reason="Disk full"
  [ "$command" = week ] && folder old || folder new
  # The journal by the name it is opened by, and by the name its
  # descriptor has.
  strace -f -qq -o /dev/null -P "$name" -P "$E2E_DIR/d/MARKET.JNL" -e trace="$call" \
    -e inject="$call:error=$error:when=$n" "$BELVARO" -d d "$command" \
    $([ "$command" = week ] && echo "--advancing 900 --declining 700 --dow 3020 --sp500 402.5 --week-ending $NEXT -o t.txt prices.csv") \
    >out.txt 2>err.txt
  e2e_expect_equal "$?" "$status" "$what: status ($(cat err.txt))"
  # strace names a relative path it was given as the path it stands for.
  sed -i '/^strace: Requested path /d' err.txt
  cmp -s d/MARKET.DAT "$state/MARKET.DAT" || e2e_fail "$what: MARKET.DAT is not the $state file"
  [ -s err.txt ] || e2e_fail "$what: nothing said"
  if [ "$command" = week ]; then
    grep -qF "did not store the week" err.txt || e2e_fail "$what: $(cat err.txt)"
    e2e_expect_equal "$(weeks)" "$OLD_WEEKS" "$what: the calendar"
    # The file kept for an undo of the week before is still there.
    "$BELVARO" -d d undo --dry-run 2>&1 | grep -qF "Would undo the week ending $FIRST (run " ||
      e2e_fail "$what: undo --dry-run: $("$BELVARO" -d d undo --dry-run 2>&1)"
    week >/dev/null 2>&1 || e2e_fail "$what: the week run again failed"
    cmp -s d/MARKET.DAT new/MARKET.DAT || e2e_fail "$what: the week run again is not the new week"
    e2e_expect_equal "$(weeks)" "$NEW_WEEKS" "$what: the calendar after the week run again"
  else
    e2e_expect_equal "$(cat err.txt)" "belvaro: d/MARKET.JNL: $reason; nothing is undone" \
      "$what: the message"
    e2e_expect_equal "$(weeks)" "$NEW_WEEKS" "$what: the calendar"
    undo >/dev/null 2>&1 || e2e_fail "$what: the undo made again failed"
    cmp -s d/MARKET.DAT old/MARKET.DAT || e2e_fail "$what: the undo made again is not the old week"
    e2e_expect_equal "$(weeks)" "$OLD_WEEKS" "$what: the calendar after the undo made again"
  fi
done

# The first week of a folder creates the journal, whose name is made
# durable before the week lands: a folder that cannot be synced then stops
# the week.
rm -rf d/MARKET.* t*.txt && cp sample.dat d/MARKET.DAT
strace -f -qq -o /dev/null -P "$E2E_DIR/d" -e trace=fsync -e inject=fsync:error=EIO:when=1 \
  "$BELVARO" -d d week --advancing 900 --declining 700 --dow 3020 --sp500 402.5 \
  --week-ending "$FIRST" -o t.txt prices.csv >out.txt 2>err.txt
e2e_expect_equal "$?" 1 "the first week, the new journal's folder sync failing: status"
cmp -s d/MARKET.DAT sample.dat || e2e_fail "the first week, the folder sync failing: MARKET.DAT changed"
grep -qF "did not store the week" err.txt || e2e_fail "the first week, the folder sync failing: $(cat err.txt)"
e2e_expect_equal "$(weeks)" "" "the first week, the folder sync failing: the calendar"

# After the rename: the folder's sync fails, and the change is done.
folder old
strace -f -qq -o /dev/null -P "$E2E_DIR/d" -e trace=fsync -e inject=fsync:error=EIO:when=1 \
  "$BELVARO" -d d week --advancing 900 --declining 700 --dow 3020 --sp500 402.5 \
  --week-ending "$NEXT" -o t.txt prices.csv >out.txt 2>err.txt
e2e_expect_equal "$?" 0 "week, the folder's sync failing after the rename: status"
cmp -s d/MARKET.DAT new/MARKET.DAT || e2e_fail "week, the folder's sync failing: not the new week"
grep -qF "after storing the week" err.txt || e2e_fail "week, the folder's sync failing: $(cat err.txt)"
e2e_expect_equal "$(weeks)" "$NEW_WEEKS" "week, the folder's sync failing: the calendar"

folder new
strace -f -qq -o /dev/null -P "$E2E_DIR/d" -e trace=fsync -e inject=fsync:error=EIO:when=1 \
  "$BELVARO" -d d undo >out.txt 2>err.txt
e2e_expect_equal "$?" 0 "undo, the folder's sync failing after the rename: status ($(cat err.txt))"
cmp -s d/MARKET.DAT old/MARKET.DAT || e2e_fail "undo, the folder's sync failing: not the old week"
grep -qF "Undone: the week ending $NEXT" out.txt || e2e_fail "undo, the folder's sync failing: $(cat out.txt)"
e2e_expect_equal "$(cat err.txt)" \
  "belvaro: warning: MARKET.DAT is put back, but its folder could not be synced: Input/output error" \
  "undo, the folder's sync failing: the warning"
e2e_expect_equal "$(weeks)" "$OLD_WEEKS" "undo, the folder's sync failing: the calendar"
exit 0
