# What belvaro tells a script, case by case: the exit status says one thing
# (0 done, 1 failure, 2 bad input, 3 busy), standard error names the file and
# the reason, and MARKET.DAT is the old file after every status but 0. A
# read error partway through an input file (injected by strace) is a
# failure; a backup asked for and not made means no week; once the week, an
# import or a history is stored, a failure after it (a full or closed
# standard output, an error BLVANALY meets after the rename) is a warning
# with status 0; every command works on a MARKET.DAT of 32767 records, the
# most it can hold.
source "$(dirname "$0")/lib.sh"
e2e_init belvaro_outcomes

e2e_need belvaro BLVANALY blvsample
e2e_need_tools python3 strace setpriv
BELVARO=$BLV_BIN/belvaro
TODAY=$(date +%Y-%m-%d)
HELP=$'\nRun with --help for more information.'

D=$E2E_DIR/data
mkdir "$D"
e2e_sample "$D/MARKET.DAT"
"$BELVARO" -d "$D" export -o "$E2E_DIR/market.csv" || e2e_fail "export failed"
# This week's prices of the sample's stocks.
e2e_week_prices "$E2E_DIR/market.csv" "$E2E_DIR/prices.csv"
WEEK=(week --advancing 900 --declining 700 --dow 3020 --sp500 402.5)

# check WHAT STATUS STDERR DAT COMMAND...: runs COMMAND in $E2E_DIR; its
# status is STATUS, its standard error is STDERR exactly, and $D/MARKET.DAT
# is "old" (unchanged) or "new" (changed) afterwards.
check() {
  local what=$1 status=$2 err=$3 dat=$4 got
  shift 4
  # Each week here is the folder's first journaled one, never a second run.
  rm -f "$D/MARKET.JNL"
  cp "$D/MARKET.DAT" "$E2E_DIR/before.dat"
  (cd "$E2E_DIR" && "$@") >"$E2E_DIR/out" 2>"$E2E_DIR/err"
  got=$?
  e2e_expect_equal "$got" "$status" "$what: status ($(head -c 500 "$E2E_DIR/err"))"
  e2e_expect_equal "$(cat "$E2E_DIR/err")" "$err" "$what: standard error"
  if cmp -s "$D/MARKET.DAT" "$E2E_DIR/before.dat"; then
    [ "$dat" = old ] || e2e_fail "$what: MARKET.DAT is not changed"
  else
    [ "$dat" = new ] || e2e_fail "$what: MARKET.DAT is changed"
  fi
  rm -f "$D"/week-*.txt
}

# ---- The command line, read before anything is done.
check "-d after the command" 0 "belvaro: wrote $E2E_DIR/x.csv" old "$BELVARO" export -d "$D" -o "$E2E_DIR/x.csv"
cmp -s "$E2E_DIR/x.csv" "$E2E_DIR/market.csv" || e2e_fail "export -d DIR wrote another CSV"
check "a missing FILE" 2 "belvaro: FILE: $E2E_DIR/none.csv: No such file or directory$HELP" \
  old "$BELVARO" -d "$D" import "$E2E_DIR/none.csv"
check "a folder as FILE" 2 "belvaro: PRICES: $E2E_DIR is a folder$HELP" \
  old "$BELVARO" -d "$D" "${WEEK[@]}" "$E2E_DIR"
check "a figure that is not a number" 2 "belvaro: --advancing: \"many\" is not a number$HELP" \
  old "$BELVARO" -d "$D" week --advancing many --declining 1 --dow 1 --sp500 1 prices.csv
check "a figure too large" 2 \
  "belvaro: --declining: \"40000\" does not fit a whole number from -32768 to 32767$HELP" \
  old "$BELVARO" -d "$D" week --advancing 1 --declining 40000 --dow 1 --sp500 1 prices.csv

# ---- Input files that are refused: status 2, FILE:LINE, nothing changed.
head -1 "$E2E_DIR/market.csv" >"$E2E_DIR/header.csv"
head -3 "$E2E_DIR/market.csv" >"$E2E_DIR/two.csv"
printf 'record,price,price\n4,1,2\n' >"$E2E_DIR/twice.csv"
printf 'Date,Date,Close\n2024-01-01,2024-01-01,1\n' >"$E2E_DIR/dates.csv"
python3 - "$E2E_DIR/stray.csv" <<'PY'
import datetime, sys
day = datetime.date(2024, 1, 1)
with open(sys.argv[1], "w") as out:
    out.write("Date,Close\n")
    for back in range(300):
        out.write("%s,%d.5\n" % ((day + datetime.timedelta(days=back)).isoformat(), back % 40 + 1))
    out.write("2099-01-05,99\n")
PY
MARKET_RECORDS="the three market records (advance/decline line, Dow Jones, S&P 500) come first"
check "import of a header alone" 2 "belvaro: header.csv: 0 records; $MARKET_RECORDS" old \
  "$BELVARO" -d "$D" import header.csv
check "import of two records" 2 "belvaro: two.csv: 2 records; $MARKET_RECORDS" old \
  "$BELVARO" -d "$D" import two.csv
check "a column named twice" 2 \
  "belvaro: twice.csv:1: the column \"price\" is named twice (columns 2 and 3)" old \
  "$BELVARO" -d "$D" "${WEEK[@]}" twice.csv
check "Date named twice" 2 \
  "belvaro: dates.csv:1: the column \"Date\" is named twice (columns 1 and 2)" old \
  "$BELVARO" -d "$D" history "Harbor Savings Bank" dates.csv
check "a stray row after today" 2 "belvaro: stray.csv:302: Date 2099-01-05 is after today, $TODAY" \
  old "$BELVARO" -d "$D" history "Harbor Savings Bank" stray.csv

# ---- A read error partway through an input file: status 1 and the
# reason, never a shorter file taken as the whole. The files are longer
# than one read, and the second read of each fails.
python3 - "$E2E_DIR" <<'PY'
import csv, sys
folder = sys.argv[1]
rows = list(csv.reader(open(folder + "/market.csv", newline="")))
with open(folder + "/long.csv", "w", newline="") as out:
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(rows[0])
    for n in range(1, 1001):
        row = list(rows[min(n, len(rows) - 1)])
        row[0] = str(n)
        writer.writerow(row)
with open(folder + "/long-prices.csv", "w") as out:
    out.write("record,price,note\n")
    for row in rows[4:]:
        out.write(row[0] + ",12.5," + "x" * 20000 + "\n")
PY
python3 - "$E2E_DIR/daily.csv" <<'PY'
import datetime, sys
day = datetime.date(2005, 1, 3)
with open(sys.argv[1], "w") as out:
    out.write("Date,Close,Note\n")
    for n in range(5000):
        out.write("%s,%d.5,%s\n" % ((day + datetime.timedelta(days=n)).isoformat(), n % 40 + 1, "-" * 30))
PY
eio() {
  local file=$1
  shift
  strace -f -qq -o /dev/null -P "$E2E_DIR/$file" -e trace=read -e inject=read:error=EIO:when=2 "$@"
}
for c in "import|long.csv|import" "history|daily.csv|history Harbor\ Savings\ Bank" "week|long-prices.csv|${WEEK[*]}"; do
  IFS='|' read -r what file args <<<"$c"
  eval "set -- $args"
  check "$what: a read error" 1 "belvaro: $E2E_DIR/$file: cannot read: Input/output error" old \
    eio "$file" "$BELVARO" -d "$D" "$@" "$E2E_DIR/$file"
done
[ "$(ls -A "$D")" = MARKET.DAT ] || e2e_fail "files left after the read errors: $(ls -A "$D")"

# ---- Standard output full or closed. Before anything is stored that is a
# failure; after, a warning and status 0.
closed() {  # COMMAND...: runs COMMAND with standard output a pipe nobody reads
  python3 -c 'import os, subprocess, sys
r, w = os.pipe(); os.close(r)
sys.exit(subprocess.call(sys.argv[1:], stdout=w))' "$@"
}
full() { "$@" >/dev/full; }
check "export to a full output" 1 "belvaro: standard output: No space left on device" old \
  full "$BELVARO" -d "$D" export
check "signals to a closed pipe" 1 "belvaro: standard output: Broken pipe" old \
  closed "$BELVARO" -d "$D" signals
check "export at a file-size limit" 1 "belvaro: big.csv: cannot write: File too large" old \
  sh -c 'ulimit -f 1; exec "$@"' sh "$BELVARO" -d "$D" export -o big.csv
check "import to a full output" 0 \
  "belvaro: warning: standard output: No space left on device; $D/MARKET.DAT: 1000 records stored" \
  new full "$BELVARO" -d "$D" import long.csv
"$BELVARO" -d "$D" import "$E2E_DIR/market.csv" >/dev/null || e2e_fail "import of the sample failed"
check "week to a full output" 0 \
  "belvaro: warning: standard output: No space left on device; The week is stored in $D/MARKET.DAT
Transcript: $D/week-$TODAY.txt
belvaro: warning: the week is stored; no signals table: standard output: No space left on device" \
  new full "$BELVARO" -d "$D" "${WEEK[@]}" prices.csv
check "week to a closed pipe" 0 \
  "belvaro: warning: standard output: Broken pipe; The week is stored in $D/MARKET.DAT
Transcript: $D/week-$TODAY.txt
belvaro: warning: the week is stored; no signals table: standard output: Broken pipe" \
  new closed "$BELVARO" -d "$D" "${WEEK[@]}" prices.csv

# ---- BLVANALY failing: before the new week is in place, status 1 and the
# file as it was; after (the sync of the folder after the rename, its
# second fsync), status 0 and a warning.
check "BLVANALY's transcript at a size limit" 1 \
  "BLVANALY: cannot write the screen: File too large
belvaro: the weekly run did not store the week: BLVANALY could not write its transcript; $D/MARKET.DAT is unchanged; see $D/week-$TODAY.txt" \
  old sh -c 'ulimit -f 2; exec "$@"' sh "$BELVARO" -d "$D" "${WEEK[@]}" prices.csv
check "the new week's sync fails" 1 \
  "belvaro: the weekly run did not store the week: BLVANALY ended with the report of an unexpected error; $D/MARKET.DAT is unchanged; see $D/week-$TODAY.txt" \
  old strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=1 \
  "$BELVARO" -d "$D" "${WEEK[@]}" prices.csv
# The first fsync of BLVANALY after the new week's rename, found in a trace
# of the same run on a copy of the folder.
rm -rf "$E2E_DIR/traced" && cp -r "$D" "$E2E_DIR/traced"
strace -f -qq -o "$E2E_DIR/trace" -e trace=fsync,rename "$BELVARO" -d "$E2E_DIR/traced" \
  "${WEEK[@]}" "$E2E_DIR/prices.csv" >/dev/null 2>&1 || e2e_fail "the traced week failed"
after=$(python3 - "$E2E_DIR/trace" <<'PY'
import re, sys
lines = open(sys.argv[1]).read().splitlines()
renames = [l for l in lines if re.search(r'rename\(".*\.MARKET\.DAT\.new-', l)]
pid = renames[0].split()[0]
n, renamed = 0, False
for line in lines:
    if line.split()[0] != pid:
        continue
    if "fsync(" in line:
        n += 1
        if renamed:
            print(n)
            break
    if line in renames:
        renamed = True
PY
)
[ -n "$after" ] || e2e_fail "no fsync after the rename in the trace: $(cat "$E2E_DIR/trace")"
check "the sync after the rename fails" 0 \
  "belvaro: warning: BLVANALY ended with status 4 after storing the week (stored the week, then failed); see $D/week-$TODAY.txt" \
  new strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when="$after" \
  "$BELVARO" -d "$D" "${WEEK[@]}" prices.csv

# A damaged stock record (its figures overflow whatever the price) is the
# run's own fatal report, as when the week is typed: status 1, the file kept.
python3 - "$E2E_DIR/market.csv" "$E2E_DIR/damaged.csv" <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
rows[4][5:] = ["3.4e38"] * 41
csv.writer(open(sys.argv[2], "w", newline=""), lineterminator="\r\n").writerows(rows)
PY
"$BELVARO" -d "$D" import "$E2E_DIR/damaged.csv" >/dev/null || e2e_fail "import of the damaged market failed"
check "week with a damaged record" 1 \
  "belvaro: the weekly run did not store the week: BLVANALY ended with the report of an unexpected error; $D/MARKET.DAT is unchanged; see $E2E_DIR/damaged.txt" \
  old "$BELVARO" -d "$D" "${WEEK[@]}" -o "$E2E_DIR/damaged.txt" prices.csv
e2e_ends_with_report "$E2E_DIR/damaged.txt" Overflow BLVANALY ||
  e2e_fail "no fatal report at the damaged record: $(tail -1 "$E2E_DIR/damaged.txt")"
"$BELVARO" -d "$D" import "$E2E_DIR/market.csv" >/dev/null || e2e_fail "import of the sample failed"
rm -f "$D/MARKET.BAK"

# history stores its record as the week is stored, through a new file: a
# failure before its rename leaves the old one.
check "history whose new file cannot be made durable" 1 "belvaro: $D/MARKET.DAT: Device I/O error" \
  old strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=1 \
  "$BELVARO" -d "$D" history "Harbor Savings Bank" daily.csv
check "history" 0 "" new "$BELVARO" -d "$D" history "Harbor Savings Bank" daily.csv
e2e_expect_equal "$(ls -A "$D" | grep '^\.')" "" "temporary files after history"
rm -f "$D/MARKET.BAK"

# ---- A backup asked for and not made: no week, MARKET.DAT and MARKET.BAK
# as they were.
printf 'kept\n' >"$D/MARKET.BAK"
chmod 444 "$D/MARKET.BAK"
check "week --backup over a read-only MARKET.BAK" 1 \
  "belvaro: no backup: $D/MARKET.BAK: Permission denied; the week is not run" \
  old "$BELVARO" -d "$D" "${WEEK[@]}" --backup prices.csv
chmod 644 "$D/MARKET.BAK"
check "week --backup whose copy cannot be made durable" 1 \
  "belvaro: no backup: $D/MARKET.BAK: Input/output error; the week is not run" \
  old strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO:when=1 \
  "$BELVARO" -d "$D" "${WEEK[@]}" --backup prices.csv
e2e_expect_equal "$(cat "$D/MARKET.BAK")" kept "MARKET.BAK after the failed backups"
e2e_expect_equal "$(ls -A "$D" | grep '^\.')" "" "temporary files after the failed backups"
cp "$D/MARKET.DAT" "$E2E_DIR/old.dat"
check "week --backup" 0 "" new "$BELVARO" -d "$D" "${WEEK[@]}" --backup prices.csv
cmp -s "$D/MARKET.BAK" "$E2E_DIR/old.dat" || e2e_fail "MARKET.BAK is not the file before the week"
rm "$D/MARKET.BAK"

# ---- MARKET.DAT that is no data file, or may not be written.
cp "$D/MARKET.DAT" "$E2E_DIR/sample.dat"
for kind in fifo folder null; do
  rm -f "$D/MARKET.DAT"
  case $kind in
    fifo) mkfifo "$D/MARKET.DAT"; reason="is a FIFO, not a regular file" ;;
    folder) mkdir "$D/MARKET.DAT"; reason="is a folder, not a regular file" ;;
    null) ln -s /dev/null "$D/MARKET.DAT"; reason="is a device, not a regular file" ;;
  esac
  for command in import export; do
    [ $command = import ] && args=(import market.csv) || args=(export)
    (cd "$E2E_DIR" && "$BELVARO" -d "$D" "${args[@]}") >/dev/null 2>"$E2E_DIR/err"
    e2e_expect_equal "$?" 1 "$command on a $kind MARKET.DAT: status"
    e2e_expect_equal "$(cat "$E2E_DIR/err")" "belvaro: $D/MARKET.DAT $reason" "$command on a $kind"
  done
  rm -rf "$D/MARKET.DAT"
done
cp "$E2E_DIR/sample.dat" "$D/MARKET.DAT"
chmod 444 "$D/MARKET.DAT"
chmod 777 "$D"
chmod 644 "$E2E_DIR/market.csv"
chmod 755 "$E2E_DIR"
check "import over a read-only MARKET.DAT" 1 "belvaro: $D/MARKET.DAT cannot be written: Permission denied" \
  old setpriv --reuid=65534 --regid=65534 --clear-groups "$BELVARO" -d "$D" import "$E2E_DIR/market.csv"
chmod 644 "$D/MARKET.DAT"

# ---- Every command on 32767 records. The market is written once, here.
FULL=$E2E_DIR/full
mkdir "$FULL"
python3 - "$FULL" <<'PY'
import sys
import market_record as mr
folder, count = sys.argv[1], 32767
with open(folder + "/MARKET.DAT", "wb") as out:
    out.write(mr.encode("Advance/Decline", 0, "Line", 0, [1000] * 16))
    out.write(mr.encode("Dow Jones", 0, "Index", 0, [3000 - 6 * i for i in range(41)]))
    out.write(mr.encode("S&P 500", 0, "Index", 0, [400 - 0.8 * i for i in range(41)]))
    out.write(b"".join(mr.encode("S%05d" % n, 0, "Trade", 1.5,
                                 [20 + n % 7 - 0.1 * i for i in range(41)]) for n in range(count - 3)))
with open(folder + "/prices.csv", "w") as out:
    out.write("record,price\n" + "".join("%d,%d.25\n" % (n + 4, 20 + n % 9) for n in range(count - 3)))
PY
full_run() {  # WHAT COMMAND...: belvaro on the full market ends with status 0
  local what=$1
  shift
  (cd "$E2E_DIR" && "$BELVARO" -d "$FULL" "$@") >"$E2E_DIR/full.out" 2>"$E2E_DIR/full.err" ||
    e2e_fail "$what on 32767 records: status $? ($(head -c 300 "$E2E_DIR/full.err"))"
}
full_run export export -o "$E2E_DIR/full.csv"
e2e_expect_equal "$(wc -l <"$E2E_DIR/full.csv")" 32768 "rows exported of 32767 records"
full_run signals signals --csv
e2e_expect_equal "$(wc -l <"$E2E_DIR/full.out")" 32765 "signals of 32764 stocks"
full_run report report -o -
e2e_expect_equal "$(grep -c '<article class="stock"' "$E2E_DIR/full.out")" 32764 "stocks in the report"
rm "$E2E_DIR/full.out"
full_run history history S32763 daily.csv
e2e_expect_equal "$(head -1 "$E2E_DIR/full.out")" "S32763: record 32767, 41 weekly prices written to $FULL/MARKET.DAT" "history"
grep -qE "^Weeks ending [-0-9]{10} \(w41\) to [-0-9]{10} \(w1\)$" "$E2E_DIR/full.out" || e2e_fail "history: its weeks: $(cat "$E2E_DIR/full.out")"
(cd "$E2E_DIR" && "$BELVARO" -d "$FULL" history --add NEW daily.csv) 2>"$E2E_DIR/err"
e2e_expect_equal "$?" 1 "history --add to a full file"
e2e_expect_equal "$(cat "$E2E_DIR/err")" "belvaro: $FULL/MARKET.DAT holds 32767 records, the most it can" "history --add"
full_run import import full.csv
cp "$FULL/MARKET.DAT" "$E2E_DIR/full.before"
full_run week "${WEEK[@]}" "$FULL/prices.csv"
grep -qx "The week is stored in $FULL/MARKET.DAT" "$E2E_DIR/full.out" || e2e_fail "week on 32767 records"
! cmp -s "$FULL/MARKET.DAT" "$E2E_DIR/full.before" || e2e_fail "the week of 32767 records changed nothing"
echo "belvaro outcomes: ok"
