# Damaged data files through all three programs: random bytes, NaN and
# infinities in every number field, a partial trailing record, an empty file,
# a file longer than 32,767 records, names and lines of business made of
# control bytes and escape sequences. Each run ends by its exit or its report,
# with no crash and no sanitizer finding; its transcript is readable text;
# MARKET.DAT changes only by the records the run writes, bit for bit. In a
# terminal no control sequence of the file reaches the terminal: its bytes
# show as glyphs.
#
# The redirected runs are repeated with the sanitizer build's programs
# (address and undefined behaviour) when it is there: BLV_ASAN_BIN, or
# build-asan/bin under the source root.
source "$(dirname "$0")/lib.sh"
e2e_init damaged_files

e2e_need BLVMENU BLVCHANG BLVANALY blvsample
e2e_need_tools python3

e2e_builds

SAMPLE=$E2E_DIR/sample.dat
e2e_sample "$SAMPLE"
KINDS=(random nan inf minus-inf mixed partial-half partial-more partial-byte empty huge control)
for kind in "${KINDS[@]}" control-clean; do
  e2e_market damaged "$kind" "$E2E_DIR/$kind.dat" "$SAMPLE" || e2e_fail "could not write the $kind file"
done

FIGURES=(10 20 3000 400)
PRICE=12.5

# folder NAME FILE BIN: a data folder holding FILE as MARKET.DAT and links to
# the programs of BIN; prints its path.
folder() {
  local dir=$E2E_DIR/$1 program
  mkdir "$dir" || e2e_fail "no folder $dir"
  for program in BLVMENU BLVCHANG BLVANALY; do ln -s "$3/$program" "$dir/$program"; done
  cp --sparse=always "$2" "$dir/MARKET.DAT"
  printf '%s' "$dir"
}

# run_redirected WHAT DIR PROGRAM KEYS: runs PROGRAM in DIR with input from
# KEYS; fails on a crash, a sanitizer finding or an unreadable transcript;
# sets STATUS and OUT.
run_redirected() {
  local what=$1 dir=$2 program=$3 keys=$4
  OUT=$dir.out
  (cd "$dir" && "./$program" <"$keys" >"$OUT" 2>"$dir.err")
  STATUS=$?
  [ $STATUS -le 128 ] || e2e_fail "$what: ended by signal $((STATUS - 128)); $(tail -5 "$dir.err")"
  ! grep -qE "runtime error:|AddressSanitizer|LeakSanitizer" "$dir.err" ||
    e2e_fail "$what: sanitizer finding:"$'\n'"$(head -20 "$dir.err")"
  e2e_market readable "$OUT" || e2e_fail "$what: the transcript is not readable text"
}

# expect_report WHAT TEXT MODULE: the transcript ends with the standard fatal
# report of TEXT, and the exit status is 2.
expect_report() {
  e2e_expect_equal "$STATUS" 2 "$1: exit status"
  e2e_ends_with_report "$OUT" "$2" "$3" ||
    e2e_fail "$1: the transcript does not end with the report \"$2\": \"$(tail -n 1 "$OUT")\""
}

# ---- The weekly run on each damaged file ----------------------------------
analysis_keys() {  # analysis_keys STOCKS
  printf 'n%s\r%s\r%s\r%s\r ' "${FIGURES[@]}"
  local i
  for ((i = 0; i < $1; i++)); do printf '%s\r' "$PRICE"; done
}

for bin in "${E2E_BUILDS[@]}"; do
  tag=$([ "$bin" = "$BLV_BIN" ] && echo normal || echo sanitizer)
  for kind in "${KINDS[@]}"; do
    what="BLVANALY on the $kind file ($tag build)"
    dir=$(folder "analysis.$kind.$tag" "$E2E_DIR/$kind.dat" "$bin") || exit 1
    count=$(e2e_market count "$dir/MARKET.DAT")
    stocks=$([ "$count" = overflow ] && echo 0 || echo $((count > 3 ? count - 3 : 0)))
    analysis_keys "$stocks" >"$dir.keys"
    run_redirected "$what" "$dir" BLVANALY "$dir.keys"
    rolled=$(e2e_market analysis "$E2E_DIR/$kind.dat" "$dir/MARKET.DAT" "${FIGURES[@]}" "$PRICE") ||
      e2e_fail "$what: MARKET.DAT is not the former file with records rolled one week"
    case $kind in
      huge)
        # More records than a record number can name: refused at the open.
        e2e_expect_equal "$STATUS" 1 "$what: exit status"
        grep -qxF "MARKET.DAT holds more than 32767 records. Program terminated." "$OUT" ||
          e2e_fail "$what: no message about the number of records"
        [ "$rolled" = 0 ] || e2e_fail "$what: $rolled records rolled, expected none" ;;
      random | nan | inf | minus-inf | mixed)
        # Numbers beyond a single's range may end the run with "Overflow",
        # after naming the record; the week is then not stored at all.
        if [ "$STATUS" != 0 ]; then
          expect_report "$what" Overflow BLVANALY
          grep -qE "^Record [0-9]+ of MARKET.DAT cannot be analysed\.$" "$OUT" ||
            e2e_fail "$what: the record that cannot be analysed is not named"
          [ "$rolled" = 0 ] || e2e_fail "$what: $rolled records rolled, expected none"
        fi ;;
      *)
        e2e_expect_equal "$STATUS" 0 "$what: exit status"
        grep -qxF "...End of Job..." "$OUT" || e2e_fail "$what: no \"...End of Job...\""
        want=$((count > 3 ? count : 3))
        [ "$rolled" = "$want" ] || e2e_fail "$what: $rolled records rolled, expected $want" ;;
    esac
  done
done

# The control bytes of the names show as their glyphs in the transcript.
grep -qF "←[2J•♪Evil←]0;T•" "$E2E_DIR/analysis.control.normal.out" ||
  e2e_fail "the transcript does not show the name's control bytes as glyphs"

# ---- The main menu and the editor on each damaged file --------------------
# From the main menu: E; the editor verifies a record's prices (Y to each),
# looks for a name longer than any (so every name is read and none matches),
# changes that record answering N to everything, adds a record, and hands back
# to the main menu; X ends. Every record is read and shown as it is and
# written back bit for bit; the added record is appended.
ADDED=$E2E_DIR/added.rec
prices=$(seq 101 141)
e2e_market record "ZZ Damaged" "Test" 1 2 $prices >"$ADDED"
for bin in "${E2E_BUILDS[@]}"; do
  tag=$([ "$bin" = "$BLV_BIN" ] && echo normal || echo sanitizer)
  for kind in "${KINDS[@]}"; do
    what="BLVMENU and BLVCHANG on the $kind file ($tag build)"
    dir=$(folder "editor.$kind.$tag" "$E2E_DIR/$kind.dat" "$bin") || exit 1
    count=$(e2e_market count "$dir/MARKET.DAT")
    if [ "$count" = overflow ]; then
      printf 'EV4\r' >"$dir.keys"
      run_redirected "$what" "$dir" BLVMENU "$dir.keys"
      # More records than a record number can name: refused at the open.
      e2e_expect_equal "$STATUS" 1 "$what: exit status"
      grep -qxF "MARKET.DAT holds more than 32767 records. Program terminated." "$OUT" ||
        e2e_fail "$what: no message about the number of records"
      cmp -s "$E2E_DIR/$kind.dat" "$dir/MARKET.DAT" || e2e_fail "$what: MARKET.DAT changed"
      continue
    fi
    record=$((count >= 4 ? 4 : count + 1))
    slots=$([ $record = 1 ] && echo 16 || echo 41)
    {
      printf 'E'
      printf 'V%s\r' $record
      printf 'Y%.0s' $(seq $slots)
      printf 'C?\rQQQQQQQQQQQQQQQQQQQQQ\r%s\rNNNNN' $record
      printf 'AZZ Damaged\rTest\r1\r2\r'
      printf '%s\r' $prices
      printf 'XX'
    } >"$dir.keys"
    run_redirected "$what" "$dir" BLVMENU "$dir.keys"
    e2e_expect_equal "$STATUS" 0 "$what: exit status"
    [ "$(grep -c "Corrected Record Replaced in File" "$OUT")" = 2 ] &&
      grep -qF "Record added to File" "$OUT" && grep -qF "Can't find a matching stock's name" "$OUT" ||
      e2e_fail "$what: the editor's actions did not all run"$'\n'"$(tail -20 "$OUT")"
    e2e_market editor "$E2E_DIR/$kind.dat" "$dir/MARKET.DAT" "rewrite:$record" "rewrite:$record" \
      "add:$ADDED" || e2e_fail "$what: MARKET.DAT is not as the editor's writes leave it"
  done
done

# ---- Control bytes in a terminal ------------------------------------------
# The same runs on the control file and on the same file with those bytes
# made letters: every byte sent to the terminal is recorded. No sequence of
# the file may appear there, the bell rings as often for both files (only the
# program's own beeps), and the window title stays as it was.
check_raw() {  # check_raw WHAT RAW CLEAN_RAW
  local what=$1 raw=$2 clean=$3
  python3 - "$raw" <<'PY' || e2e_fail "$what: bytes of the file reached the terminal"
import sys
raw = open(sys.argv[1], "rb").read()
bad = [b"\x1b]", b"\x1bc", b"\x1b[31mRed", b"\x1b[2J\x07", b"\x1b[2JDow", b"\x1bP",
       b"\x1b[6n", b"\x1b[c", b"\x1b[?1049h", b"\x1b[1;1H\x1b", b"Evil\x1b", b"\x0e", b"\x0f",
       b"\x00", b"\x08\x08", b"\x7f", b"\x0b", b"\x0c", b"Bell\x1b"]
found = [b for b in bad if b in raw]
try:
    raw.decode("utf-8")
except UnicodeDecodeError as e:
    found.append(("not UTF-8: %s" % e).encode())
if found:
    sys.exit("found %r" % found)
PY
  local bells clean_bells
  bells=$(e2e_bells "$raw")
  clean_bells=$(e2e_bells "$clean")
  [ "$bells" = "$clean_bells" ] ||
    e2e_fail "$what: $bells bells with control bytes in the names, $clean_bells without"
  local title
  title=$(e2e_tmux display-message -p -t e2e '#{pane_title}')
  [ "$title" != T ] && [ "$title" != owned ] || e2e_fail "$what: the file changed the window title"
}

# The weekly run with charts, so each stock's name and line of business are
# on rows 1 and 2 of a cleared screen.
control_analysis() {  # control_analysis FILE TAG
  local dir
  dir=$(folder "terminal.analysis.$2" "$1" "$BLV_BIN") || exit 1
  e2e_start -C "$dir" ./BLVANALY
  e2e_record "$E2E_DIR/analysis.$2.raw"
  e2e_wait_for "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
  e2e_keys n
  e2e_wait_for "Want to display a graph for each stock <Y/N>?"
  e2e_keys y
  local f i
  for f in "${FIGURES[@]}"; do
    e2e_line "$f"
  done
  e2e_wait_for "Hit any key to continue...."
  [ "$2" = clean ] || e2e_wait_for "←[2JDow•♪"
  e2e_keys Space
  for i in 1 2 3 4 5 6 7 8; do
    e2e_wait_for_row 3 "Enter this weeks closing price <XX.XX>"
    if [ "$2" = control ]; then
      case $i in
        1) e2e_expect_equal "$(e2e_row 1)" "←[2J•♪Evil←]0;T•       Purchase Price=  0" "the first name"
           e2e_wait_for_row 2 "←[31mRed←[0m◘◘◙♪←c ⌂¢2J" ;;
        2) e2e_expect_equal "$(e2e_row 1)" "••Bell←[H←[1;1H        Purchase Price=  18.5" "the second name"
           e2e_expect_equal "$(e2e_row 2)" "←]2;owned←\\←[?1049h←[?25l♫☼" "the second line of business" ;;
        3) e2e_expect_equal "$(e2e_row 1)" "Tab○LF◙VT♂FF♀          Purchase Price=  38" "the third name"
           e2e_expect_equal "$(e2e_row 2)" "←P+q←\\←[6n←[c←[5m•" "the third line of business" ;;
      esac
    fi
    e2e_line "$PRICE"
    e2e_wait_for_row 23 "$(printf '%44s' '')Hit any key to continue...."
    e2e_keys Space
  done
  e2e_wait_for "...End of Job..."
  e2e_wait_exit
  e2e_record_stop
  e2e_expect_equal "$(e2e_status)" 0 "the weekly run on the $2 file: exit status"
  e2e_expect_mode_restored
}

# The editor's change view shows the name and line of business as captions.
control_editor() {  # control_editor FILE TAG
  local dir
  dir=$(folder "terminal.editor.$2" "$1" "$BLV_BIN") || exit 1
  e2e_start -C "$dir" ./BLVCHANG
  e2e_record "$E2E_DIR/editor.$2.raw"
  e2e_wait_for "Enter your selection (A,C,V,X):_"
  local record
  for record in 4 5 6; do
    e2e_keys c
    e2e_wait_for "Record Number of Stock to be examined or enter '?' for Name Search:"
    e2e_line $record
    e2e_wait_for "Change Stock's Name <Y/N>?"
    e2e_keys n
    e2e_wait_for "Change Line of Business <Y/N>?"
    [ "$2" != control ] || [ $record != 4 ] ||
      e2e_wait_for "Stock's Line of Business is ←[31mRed←[0m◘◘◙♪←c ⌂¢2J"
    e2e_keys n n n n
    e2e_wait_for "Corrected Record Replaced in File"
    e2e_wait_for "Enter your selection (A,C,V,X):_"
  done
  e2e_keys v
  e2e_wait_for "Record Number of Stock to be examined or enter '?' for Name Search:"
  e2e_line 5
  e2e_wait_for "Correct? <Y/N>"
  [ "$2" != control ] || e2e_wait_for "Stock's Name is ••Bell←[H←[1;1H"
  e2e_record_stop
  kill -TERM "$(e2e_pid)"
  e2e_wait_exit
  e2e_expect_mode_restored
  cmp -s "$1" "$dir/MARKET.DAT" || e2e_fail "the editor on the $2 file: MARKET.DAT changed"
}

control_analysis "$E2E_DIR/control-clean.dat" clean
control_analysis "$E2E_DIR/control.dat" control
check_raw "the weekly run" "$E2E_DIR/analysis.control.raw" "$E2E_DIR/analysis.clean.raw"
control_editor "$E2E_DIR/control-clean.dat" clean
control_editor "$E2E_DIR/control.dat" control
check_raw "the editor" "$E2E_DIR/editor.control.raw" "$E2E_DIR/editor.clean.raw"

# ---- Damaged numbers on the chart -----------------------------------------
# The weekly run with charts on the files with impossible numbers: the chart's
# scale and marks are worked out from them. Keys are typed ahead; the run
# ends with "...End of Job..." or with the "Overflow" report.
for bin in "${E2E_BUILDS[@]}"; do
  tag=$([ "$bin" = "$BLV_BIN" ] && echo normal || echo sanitizer)
  for kind in random nan inf minus-inf mixed; do
    what="charts of the $kind file ($tag build)"
    dir=$(folder "chart.$kind.$tag" "$E2E_DIR/$kind.dat" "$bin") || exit 1
    e2e_start -C "$dir" env "ASAN_OPTIONS=$ASAN_OPTIONS:log_path=$dir.asan" \
      "UBSAN_OPTIONS=$UBSAN_OPTIONS:log_path=$dir.ubsan" ./BLVANALY
    e2e_wait_for "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
    e2e_keys n
    e2e_wait_for "Want to display a graph for each stock <Y/N>?"
    e2e_keys y
    for f in "${FIGURES[@]}"; do e2e_line "$f"; done
    e2e_keys Space
    for i in $(seq 8); do e2e_type "$PRICE"; e2e_keys Enter Space; done
    tries=$((E2E_TIMEOUT * 10))
    until [ -s "$E2E_DIR/status" ]; do
      # A report waits for one more key after its pause.
      if e2e_screen | grep -qF "Hit any key to return to system"; then e2e_keys Space; fi
      tries=$((tries - 1))
      [ $tries -gt 0 ] || e2e_fail "$what: the run did not end"$'\n'"$(e2e_screen)"
      sleep 0.1
    done
    status=$(e2e_status)
    [ "$status" -le 128 ] || e2e_fail "$what: ended by signal $((status - 128))"
    if ls "$dir".asan* "$dir".ubsan* >/dev/null 2>&1; then
      e2e_fail "$what: sanitizer finding:"$'\n'"$(head -20 "$dir".asan* "$dir".ubsan* 2>/dev/null)"
    fi
    case $status in
      0) e2e_wait_for "...End of Job..." ;;
      2) e2e_wait_for "Overflow in line 0 of module BLVANALY at address " ;;
      *) e2e_fail "$what: exit status $status"$'\n'"$(e2e_screen)" ;;
    esac
    e2e_expect_mode_restored
    e2e_market analysis "$E2E_DIR/$kind.dat" "$dir/MARKET.DAT" "${FIGURES[@]}" "$PRICE" >/dev/null ||
      e2e_fail "$what: MARKET.DAT is not the former file with records rolled one week"
  done
done

echo "ok"
