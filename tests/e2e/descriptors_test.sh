# Standard descriptors and output that cannot be written: each program
# started with standard input, output or error closed keeps MARKET.DAT to
# itself; a closed pipe, a full device and a file-size limit end the program
# with a line on standard error and status 3 instead of killing it or
# dropping the screen silently; and a stock priced beyond 16 bits charts in
# a real terminal.
source "$(dirname "$0")/lib.sh"
e2e_init descriptors

e2e_need BLVMENU BLVCHANG BLVANALY blvsample
e2e_need_tools python3
[ -w /dev/full ] || e2e_fail "/dev/full is missing; this test needs it"

SAMPLE=$E2E_DIR/MARKET.sample
e2e_sample "$SAMPLE"

# new_folder NAME: a data folder with the three programs and the sample file.
new_folder() { e2e_data_folder "$1" "$SAMPLE"; }

# The weekly run of the sample from a file: no backup, the four figures, a
# price for each of the eight stocks.
WEEK=$(printf 'N500\r200\r100\r60\r 10\r10\r10\r10\r10\r10\r10\r10\r')

# expect_unchanged DIR WHAT: MARKET.DAT of DIR is the sample byte for byte.
expect_unchanged() {
  cmp -s "$1/MARKET.DAT" "$SAMPLE" || e2e_fail "$2: MARKET.DAT changed ($(stat -c %s "$1/MARKET.DAT") bytes)"
}

# expect_rolled DIR WHAT: MARKET.DAT of DIR holds the sample's records, each
# one week on, with 10 as every stock's price.
expect_rolled() {
  python3 - "$1/MARKET.DAT" "$SAMPLE" "$2" <<'PY' || e2e_fail "$2: MARKET.DAT is not the sample one week on"
import sys
from market_record import PRICES_OFFSET, RECORD, price_offset, records, value
after, before, what = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), sys.argv[3]
assert len(after) == len(before), (what, len(after))
for n, (a, b) in enumerate(zip(records(after), records(before))):
    assert a[:PRICES_OFFSET] == b[:PRICES_OFFSET], (what, "record", n + 1, "fields")
    if n >= 3:
        assert value(a, price_offset(1)) == 10, (what, "record", n + 1, "price")
        assert a[price_offset(2):] == b[price_offset(1):RECORD - 4], (what, "record", n + 1, "roll")
PY
}

# --- Standard input closed: the end of input at the first wait, nothing changed.
for program in BLVMENU BLVCHANG BLVANALY; do
  dir=$(new_folder "stdin-$program")
  status=0
  (cd "$dir" && exec "./$program" <&- >out 2>err) || status=$?
  e2e_expect_equal "$status" 2 "$program with standard input closed: exit status"
  grep -q "^Input past end of file in line 0 of module $program" "$dir/out" ||
    e2e_fail "$program with standard input closed: no end-of-input report:"$'\n'"$(cat "$dir/out")"
  expect_unchanged "$dir" "$program with standard input closed"
done

# --- Standard output closed: the programs run as usual with no transcript.
# Through the menu to the editor and back: the editor opens MARKET.DAT on each
# pass, and the screen must not land in it.
dir=$(new_folder stdout-menu)
status=0
(cd "$dir" && printf 'EXX' | exec ./BLVMENU >&- 2>err) || status=$?
e2e_expect_equal "$status" 0 "BLVMENU E, X, X with standard output closed: exit status"
expect_unchanged "$dir" "the editor with standard output closed"
dir=$(new_folder stdout-analysis)
status=0
(cd "$dir" && printf '%s' "$WEEK" | exec ./BLVANALY >&- 2>err) || status=$?
e2e_expect_equal "$status" 0 "BLVANALY with standard output closed: exit status"
expect_rolled "$dir" "BLVANALY with standard output closed"

# --- Standard error closed: the run is unchanged; even the failure line of a
# full screen device goes nowhere near MARKET.DAT.
dir=$(new_folder stderr-analysis)
status=0
(cd "$dir" && printf '%s' "$WEEK" | exec ./BLVANALY 2>&- >out) || status=$?
e2e_expect_equal "$status" 0 "BLVANALY with standard error closed: exit status"
e2e_expect_equal "$(tail -n 1 "$dir/out")" "...End of Job..." "BLVANALY with standard error closed: last line"
expect_rolled "$dir" "BLVANALY with standard error closed"
dir=$(new_folder stderr-full)
status=0
(cd "$dir" && printf '%s' "$WEEK" | exec ./BLVANALY 2>&- >/dev/full) || status=$?
e2e_expect_equal "$status" 3 "BLVANALY to /dev/full with standard error closed: exit status"
expect_unchanged "$dir" "BLVANALY to /dev/full with standard error closed"

# --- A full screen device: status 3, one line on standard error, and
# MARKET.DAT as it was.
for program in BLVMENU BLVCHANG BLVANALY; do
  dir=$(new_folder "full-$program")
  keys=X
  [ "$program" = BLVANALY ] && keys=$WEEK
  status=0
  (cd "$dir" && printf '%s' "$keys" | exec "./$program" >/dev/full 2>err) || status=$?
  e2e_expect_equal "$status" 3 "$program to /dev/full: exit status"
  e2e_expect_equal "$(cat "$dir/err")" "$program: cannot write the screen: No space left on device" \
    "$program to /dev/full: standard error"
  # The first prompt is written at once: the week never starts.
  expect_unchanged "$dir" "$program to /dev/full"
done

# --- A closed pipe: a week of 3,000 records whose transcript is cut after
# 100 bytes ends with a write error, not with SIGPIPE (status 141).
dir=$(new_folder pipe)
e2e_market longer "$SAMPLE" "$dir/MARKET.DAT" 3000 || e2e_fail "no 3,000-record file"
{ printf 'N500\r200\r100\r60\r '; for ((i = 0; i < 2997; ++i)); do printf '10\r'; done; } >"$dir/keys"
(cd "$dir" && ./BLVANALY <keys 2>err | head -c 100 >head.out; echo "${PIPESTATUS[0]}" >status)
e2e_expect_equal "$(cat "$dir/status")" 3 "BLVANALY into a closed pipe: exit status"
e2e_expect_equal "$(cat "$dir/err")" "BLVANALY: cannot write the screen: Broken pipe" \
  "BLVANALY into a closed pipe: standard error"
e2e_expect_equal "$(stat -c %s "$dir/head.out")" 100 "bytes read by head"

# --- A file-size limit (4 KiB): a transcript growing past it ends with
# status 3; a MARKET.DAT past it is a write error of the data file ("Disk
# full"), not a kill by SIGXFSZ (status 153).
dir=$(new_folder limit-transcript)
status=0
(cd "$dir" && ulimit -f 4 && printf '%s' "$WEEK" | exec ./BLVANALY >out 2>err) || status=$?
e2e_expect_equal "$status" 3 "BLVANALY with its transcript past the limit: exit status"
e2e_expect_equal "$(cat "$dir/err")" "BLVANALY: cannot write the screen: File too large" \
  "BLVANALY with its transcript past the limit: standard error"
# Keys from a file and the transcript to a file: the transcript goes out in
# large blocks, so the limit is met only when the rest is written out at the
# end of the run; that is before the new week is put in place, so the week
# is not stored.
dir=$(new_folder limit-transcript-end)
printf '%s' "$WEEK" >"$dir/keys"
status=0
(cd "$dir" && ulimit -f 4 && exec ./BLVANALY <keys >out 2>err) || status=$?
e2e_expect_equal "$status" 3 "BLVANALY with the end of its transcript past the limit: exit status"
e2e_expect_equal "$(cat "$dir/err")" "BLVANALY: cannot write the screen: File too large" \
  "BLVANALY with the end of its transcript past the limit: standard error"
expect_unchanged "$dir" "BLVANALY with the end of its transcript past the limit"
# A week of 3,000 records from a file into a file, its stocks formed on
# workers and the full blocks of its transcript written on a thread of their
# own: the transcript (about 1.3 MB) meets a limit of 1 MiB part way
# through, which the new MARKET.DAT (696,000 bytes) stays below; the week is
# not stored.
dir=$(new_folder limit-transcript-behind)
e2e_market longer "$SAMPLE" "$dir/MARKET.DAT" 3000 || e2e_fail "no 3,000-record file"
cp "$dir/MARKET.DAT" "$dir/before"
{ printf 'N500\r200\r100\r60\r '; for ((i = 0; i < 2997; ++i)); do printf '10\r'; done; } >"$dir/keys"
status=0
(cd "$dir" && ulimit -f 1024 && exec ./BLVANALY <keys >out 2>err) || status=$?
e2e_expect_equal "$status" 3 "a long week with its transcript past the limit: exit status"
e2e_expect_equal "$(cat "$dir/err")" "BLVANALY: cannot write the screen: File too large" \
  "a long week with its transcript past the limit: standard error"
cmp -s "$dir/MARKET.DAT" "$dir/before" || e2e_fail "a long week with its transcript past the limit: MARKET.DAT changed"
left=$(cd "$dir" && ls -A | grep '^\.MARKET' || true)
e2e_expect_equal "$left" "" "a long week with its transcript past the limit: temporary files left"
dir=$(new_folder limit-data)
printf '%s' "$WEEK" >"$dir/keys"
# Only the program has the limit (2 KiB); its transcript goes through a pipe.
(cd "$dir" && (ulimit -f 2 && exec ./BLVANALY <keys) | cat >out; echo "${PIPESTATUS[0]}" >status)
e2e_expect_equal "$(cat "$dir/status")" 2 "BLVANALY with MARKET.DAT past the limit: exit status"
grep -q "^Disk full in line 0 of module BLVANALY" "$dir/out" ||
  e2e_fail "BLVANALY with MARKET.DAT past the limit: no Disk full report:"$'\n'"$(cat "$dir/out")"

# --- A stock priced 40000 charts in a real terminal: the scale runs to 40001.
dir=$(new_folder chart)
e2e_start -C "$dir" ./BLVANALY
e2e_wait_for "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
e2e_keys n
e2e_wait_for "Want to display a graph for each stock <Y/N>?"
e2e_keys y
for prompt in "ADVANCING:500" "DECLINING:200" "Dow Jones:100" "Standard & Poors:60"; do
  e2e_wait_for "${prompt%%:*}"
  e2e_line "${prompt#*:}"
done
e2e_wait_for "Hit any key to continue...."
e2e_keys Space
e2e_wait_for "Enter this weeks closing price <XX.XX>"
e2e_line 40000
e2e_wait_for "Hit any key to continue...."
[[ $(e2e_row 9) == "    "" 40001"* ]] || e2e_fail "chart scale top not 40001:"$'\n'"$(e2e_screen)"
e2e_screen_has "Overflow" && e2e_fail "the chart overflowed:"$'\n'"$(e2e_screen)"
e2e_keys Space
for ((stock = 2; stock <= 8; ++stock)); do
  e2e_wait_for "Enter this weeks closing price <XX.XX>"
  e2e_line 10
  e2e_wait_for "Hit any key to continue...."
  e2e_keys Space
done
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "the charted run: exit status"
e2e_expect_mode_restored
python3 - "$dir/MARKET.DAT" <<'PY' || e2e_fail "record 4 does not hold 40000 as this week's price"
import sys
from market_record import price_offset, record_at, value
assert value(record_at(open(sys.argv[1], "rb").read(), 4), price_offset(1)) == 40000
PY

echo "descriptors: all checks passed"
