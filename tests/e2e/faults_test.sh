# Faults met for real and survived with nothing lost: the disk filling
# during an add and during the weekly run (a file-size limit, so a write past
# it fails with EFBIG), a write-protected MARKET.DAT made writable again, each
# hand-over with its program missing and then put back, and the end of
# redirected input at each kind of prompt of the three programs.
source "$(dirname "$0")/lib.sh"
e2e_init faults

e2e_need BLVMENU BLVCHANG BLVANALY blvsample
e2e_need_tools python3
chmod 755 "$E2E_DIR"

DISK_FULL="Disk full. Make space, restore MARKET.DAT and start over. Program terminated."
WRITE_PROTECTED="Device write protected. Remove protection and press any key to continue."
FILE_NOT_FOUND="File not found. Insert correct disk and press any key to continue."

SAMPLE=$E2E_DIR/sample.dat
e2e_sample "$SAMPLE"

# new_folder NAME [PROGRAM...]: a data folder with links to the programs
# (all three unless named) and the sample MARKET.DAT; prints its path.
# The folder and its file are open to all: some cases run as another user.
new_folder() {
  local dir
  dir=$(e2e_data_folder "$1" "$SAMPLE" "${@:2}") || exit 1
  chmod 755 "$dir" && chmod 666 "$dir/MARKET.DAT" || e2e_fail "cannot open $dir to all"
  printf '%s' "$dir"
}

# After a report in a terminal: "Hit any key to return to system", a pause
# that discards keys typed ahead, then one key ends the program.
end_report() {
  e2e_wait_for "Hit any key to return to system"
  e2e_poll "$E2E_TIMEOUT" "the program did not end after the report" key_until_ended
}

# Presses a key; true once the program has ended.
key_until_ended() {
  [ -s "$E2E_DIR/status" ] && return 0
  e2e_keys Space
  sleep 0.05
  [ -s "$E2E_DIR/status" ]
}

# Answers N to the graph question when the terminal offers charts.
no_graphs() {
  e2e_poll "$E2E_TIMEOUT" "no graph question and no market figures" graph_question_passed
}

# True once the market figures are asked for; answers N to the graph question
# on the way.
graph_question_passed() {
  if e2e_screen_has "Want to display a graph for each stock <Y/N>?"; then
    e2e_keys n
    e2e_wait_for "Please key in number of ADVANCING Stocks for week"
  fi
  e2e_screen_has "Please key in number of ADVANCING Stocks for week"
}

# After N to the backup question: no charts, the week's figures, the market
# summaries, and the price of each of the sample's eight stocks.
run_the_week() {
  e2e_keys n
  no_graphs
  type_figures
  e2e_wait_for "Hit any key to continue...."
  e2e_keys Space
  for i in $(seq 8); do
    e2e_wait_for "Enter this weeks closing price <XX.XX>"
    e2e_line "$PRICE"
  done
}

# The week used by the analysis runs here and its reference result: the same
# week run with input from a file on a copy of the data, without any fault.
FIGURES=(10 20 3000 400)
PRICE=12.5
analysis_keys() {  # analysis_keys STOCKS: the keys of a redirected run
  printf 'n%s\r%s\r%s\r%s\r ' "${FIGURES[@]}"
  local i
  for ((i = 0; i < $1; i++)); do printf '%s\r' "$PRICE"; done
}
reference_run() {  # reference_run FOLDER: runs the week there, which must end well
  local stocks=$(($(e2e_market count "$1/MARKET.DAT") - 3))
  [ $stocks -ge 0 ] || stocks=0
  analysis_keys $stocks >"$1.keys"
  (cd "$1" && "$BLV_BIN/BLVANALY" <"$1.keys" >"$1.out" 2>&1) ||
    e2e_fail "the reference run in $1 failed: $(tail -3 "$1.out")"
  grep -qF "...End of Job..." "$1.out" || e2e_fail "the reference run did not finish"
}
type_figures() {
  local f
  for f in "${FIGURES[@]}"; do e2e_line "$f"; done
}

# ---- Disk full during an add --------------------------------------------
# limited BYTES PROGRAM: the command that starts PROGRAM with a file-size
# limit of BYTES (a multiple of 512: sh counts the limit in 512-byte blocks)
# and SIGXFSZ ignored, so that a write past the limit fails with EFBIG.
limited() {
  printf '%s\n' sh -c "ulimit -f $(($1 / 512)) && trap '' XFSZ && exec ./$2"
}
# The limit works as meant: a writer stops at exactly that many bytes.
(cd "$E2E_DIR" && sh -c "ulimit -f 5 && trap '' XFSZ && exec head -c 10000 /dev/zero >limit.probe") 2>/dev/null
[ "$(stat -c %s "$E2E_DIR/limit.probe")" = 2560 ] ||
  e2e_fail "a file-size limit of 2560 bytes does not work here (got $(stat -c %s "$E2E_DIR/limit.probe") bytes)"
# The sample's eleven records take 2,552 bytes; the limit of 2,560 lets the
# new record's first 8 bytes be written, then the write fails.
D=$(new_folder add_full) || exit 1
cp "$D/MARKET.DAT" "$E2E_DIR/add_full.before"
mapfile -t command < <(limited 2560 BLVCHANG)
e2e_start -C "$D" "${command[@]}"
e2e_wait_for "Edit Menu"
e2e_keys a
e2e_wait_for "] will be  12"
e2e_line "Full Disk Corp"
e2e_line "Storage"
e2e_line 1.5
e2e_line 20
for i in $(seq 41); do e2e_line "$((30 + i))"; done
e2e_wait_for_row 24 "$DISK_FULL"
cmp -s "$D/MARKET.DAT" "$E2E_DIR/add_full.before" ||
  e2e_fail "disk full during an add: MARKET.DAT changed ($(stat -c %s "$D/MARKET.DAT") bytes)"
e2e_keys Space
e2e_wait_for "STOP in line 0 of module BLVCHANG at address "
end_report
e2e_expect_equal "$(e2e_status)" 1 "exit status after disk full during an add"
e2e_expect_mode_restored
cmp -s "$D/MARKET.DAT" "$E2E_DIR/add_full.before" || e2e_fail "MARKET.DAT changed after the stop"

# ---- Disk full during the weekly run ------------------------------------
# Once the display probe has accepted a mode the run has no error trap, so the
# failed write ends it with the standard fatal report "Disk full".

# A file of two records: the run writes record 3 past the limit of 512 bytes.
D=$(new_folder week_grow) || exit 1
truncate -s 464 "$D/MARKET.DAT"
cp "$D/MARKET.DAT" "$E2E_DIR/week_grow.before"
mapfile -t command < <(limited 512 BLVANALY)
e2e_start -C "$D" "${command[@]}"
e2e_wait_for "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
e2e_keys n
no_graphs
type_figures
e2e_wait_for "Disk full in line 0 of module BLVANALY at address "
end_report
e2e_expect_equal "$(e2e_status)" 2 "exit status after disk full in the weekly run"
e2e_expect_mode_restored
# The week is all or nothing: the file as it was, no temporary file left.
cmp -s "$E2E_DIR/week_grow.before" "$D/MARKET.DAT" ||
  e2e_fail "disk full while the weekly run appends record 3: MARKET.DAT changed"
[ -z "$(find "$D" -name '.MARKET.DAT.new-*')" ] ||
  e2e_fail "disk full in the weekly run left a temporary file"

# ---- MARKET.DAT write-protected, then writable again --------------------
# chmod does not stop root: an immutable file where the file system has the
# attribute, otherwise the program runs as nobody on a file it may not write.
PROTECTED=()
unprotect_all() {
  local status=$? file
  for file in "${PROTECTED[@]}"; do chattr -i "$file" 2>/dev/null; done
  return $status
}
trap 'unprotect_all; e2e_cleanup' EXIT
RUN_AS=()
probe=$E2E_DIR/protect.probe
: >"$probe"
if [ "$(id -u)" != 0 ]; then
  METHOD=chmod
elif chattr +i "$probe" 2>/dev/null; then
  PROTECTED+=("$probe")
  if ! (: >>"$probe") 2>/dev/null; then METHOD=chattr; fi
  chattr -i "$probe"
fi
if [ -z "${METHOD:-}" ] && [ "$(id -u)" = 0 ]; then
  chmod 444 "$probe"
  for candidate in "setpriv --reuid=nobody --regid=nogroup --clear-groups" "runuser -u nobody --"; do
    # shellcheck disable=SC2086
    if $candidate true 2>/dev/null && ! $candidate sh -c ": >>'$probe'" 2>/dev/null; then
      METHOD=nobody
      read -r -a RUN_AS <<<"$candidate"
      break
    fi
  done
fi
[ -n "${METHOD:-}" ] ||
  e2e_fail "no way to write-protect MARKET.DAT here (chattr +i, chmod as another user, setpriv, runuser)"
echo "write protection by: $METHOD ${RUN_AS[*]}"
protect() {
  case $METHOD in
    chattr) chattr +i "$1" && PROTECTED+=("$1") ;;
    chmod | nobody) chmod 444 "$1" ;;
  esac || e2e_fail "could not protect $1"
}
unprotect() {
  case $METHOD in
    chattr) chattr -i "$1" ;;
    chmod | nobody) chmod 666 "$1" ;;
  esac || e2e_fail "could not unprotect $1"
}

# The editor: the open at its first menu pass is refused; a key with the file
# still protected tries again (and fails again); a key after the protection
# is gone opens it, and the record added is written once.
D=$(new_folder protected_editor) || exit 1
cp "$D/MARKET.DAT" "$E2E_DIR/protected_editor.before"
protect "$D/MARKET.DAT"
e2e_start -C "$D" "${RUN_AS[@]}" ./BLVCHANG
e2e_wait_for_row 24 "$WRITE_PROTECTED"
e2e_record "$E2E_DIR/protected_editor.raw"
e2e_keys Space
e2e_wait_bells "$E2E_DIR/protected_editor.raw" 1
e2e_wait_for_row 24 "$WRITE_PROTECTED"
unprotect "$D/MARKET.DAT"
e2e_keys Space
e2e_wait_for "Edit Menu"
e2e_record_stop
e2e_keys a
e2e_wait_for "] will be  12"
e2e_line "Once Only"
e2e_line "Written once"
e2e_line 2
e2e_line 0
for i in $(seq 41); do e2e_line "$i"; done
e2e_wait_for "Record added to File"
e2e_wait_for "Enter your selection (A,C,V,X):_"
e2e_keys x
e2e_wait_for "Main Menu"
e2e_keys x
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status of the editor after the protection was removed"
e2e_expect_mode_restored
e2e_market record "Once Only" "Written once" 2 0 $(seq 41) >"$E2E_DIR/once.rec"
e2e_market editor "$E2E_DIR/protected_editor.before" "$D/MARKET.DAT" "add:$E2E_DIR/once.rec" ||
  e2e_fail "write protection then an add: the record must be added exactly once"

# The analysis: its opening is refused and retried the same way; the run
# then writes every record exactly once, as the run without a fault does.
D=$(new_folder protected_analysis) || exit 1
cp -r "$D" "$E2E_DIR/protected_analysis_ref" && reference_run "$E2E_DIR/protected_analysis_ref"
protect "$D/MARKET.DAT"
e2e_start -C "$D" "${RUN_AS[@]}" ./BLVANALY
e2e_wait_for_row 24 "$WRITE_PROTECTED"
e2e_record "$E2E_DIR/protected_analysis.raw"
e2e_keys Space
e2e_wait_bells "$E2E_DIR/protected_analysis.raw" 1
e2e_wait_for_row 24 "$WRITE_PROTECTED"
unprotect "$D/MARKET.DAT"
e2e_keys Space
e2e_wait_for "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
e2e_record_stop
run_the_week
e2e_wait_for "...End of Job..."
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status of the analysis after the protection was removed"
e2e_expect_mode_restored
cmp -s "$D/MARKET.DAT" "$E2E_DIR/protected_analysis_ref/MARKET.DAT" ||
  e2e_fail "write protection then the weekly run: MARKET.DAT differs from the run without a fault"

# ---- A hand-over to a missing program, then the program put back --------
# handover_case NAME START KEY MISSING SHOWN: in a folder without MISSING,
# START gets KEY; the message appears with a bell; a key retries (another
# bell, the message again, the screen otherwise as it was); once the link is
# back a key starts MISSING, whose screen shows SHOWN.
handover_case() {
  local name=$1 start=$2 key=$3 missing=$4 shown=$5 present=() program
  for program in BLVMENU BLVCHANG BLVANALY; do
    [ "$program" = "$missing" ] || present+=("$program")
  done
  D=$(new_folder "$name" "${present[@]}") || exit 1
  # Copies, not links: the missing program is then beside neither the data
  # folder's programs nor their executables.
  for program in "${present[@]}"; do cp --remove-destination "$BLV_BIN/$program" "$D/$program"; done
  e2e_start -C "$D" "./$start"
  if [ "$start" = BLVMENU ]; then e2e_wait_for "Main Menu"; else e2e_wait_for "Edit Menu"; fi
  local row3
  row3=$(e2e_row 3)
  e2e_record "$E2E_DIR/$name.raw"
  e2e_keys "$key"
  e2e_wait_for_row 24 "$FILE_NOT_FOUND"
  e2e_wait_bells "$E2E_DIR/$name.raw" 1
  e2e_keys Space
  e2e_wait_bells "$E2E_DIR/$name.raw" 2
  e2e_wait_for_row 24 "$FILE_NOT_FOUND"
  e2e_expect_equal "$(e2e_row 3)" "$row3" "$name: the menu stays on the screen"
  ln -s "$BLV_BIN/$missing" "$D/$missing"
  e2e_keys Space
  e2e_wait_for "$shown"
  e2e_record_stop
  [ "$(e2e_bells "$E2E_DIR/$name.raw")" -eq 2 ] ||
    e2e_fail "$name: $(e2e_bells "$E2E_DIR/$name.raw") bells, expected one for each failed hand-over"
}

handover_case menu_to_editor BLVMENU e BLVCHANG "Edit Menu"
e2e_keys x
e2e_wait_for "Main Menu"
e2e_keys x
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status after the editor was put back"
e2e_expect_mode_restored

handover_case menu_to_analysis BLVMENU a BLVANALY \
  "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
cp -r "$D" "$E2E_DIR/menu_to_analysis_ref" && reference_run "$E2E_DIR/menu_to_analysis_ref"
run_the_week
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status after the analysis was put back"
e2e_expect_mode_restored
cmp -s "$D/MARKET.DAT" "$E2E_DIR/menu_to_analysis_ref/MARKET.DAT" ||
  e2e_fail "the analysis started after the retry did not run the week as usual"

handover_case editor_to_menu BLVCHANG x BLVMENU "Main Menu"
e2e_keys x
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status after the main menu was put back"
e2e_expect_mode_restored

# ---- End of redirected input ---------------------------------------------
# eof_case NAME PROGRAM MODULE KEYS [pipe|null]: PROGRAM reads KEYS (printf
# format) from a file, or through a pipe, or reads /dev/null, and ends at the
# end of its input with the fatal report, exit status 2, and no closing key
# wait.
eof_case() {
  local name=$1 program=$2 module=$3 keys=$4 how=${5:-file}
  D=$(new_folder "eof_$name") || exit 1
  cp "$D/MARKET.DAT" "$E2E_DIR/eof_$name.before"
  # shellcheck disable=SC2059
  printf "$keys" >"$E2E_DIR/eof_$name.keys"
  local status
  if [ "$how" = pipe ]; then
    (cd "$D" && cat "$E2E_DIR/eof_$name.keys" | "./$program" >"$E2E_DIR/eof_$name.out" 2>&1)
  elif [ "$how" = null ]; then
    (cd "$D" && "./$program" </dev/null >"$E2E_DIR/eof_$name.out" 2>&1)
  else
    (cd "$D" && "./$program" <"$E2E_DIR/eof_$name.keys" >"$E2E_DIR/eof_$name.out" 2>&1)
  fi
  status=$?
  e2e_expect_equal "$status" 2 "$name: exit status at the end of input"
  e2e_ends_with_report "$E2E_DIR/eof_$name.out" "Input past end of file" "$module" ||
    e2e_fail "$name: the last line is not the report of the end of input: \"$(tail -n 1 "$E2E_DIR/eof_$name.out")\""
  ! grep -qF "Hit any key to return to system" "$E2E_DIR/eof_$name.out" ||
    e2e_fail "$name: the report waits for a key although input is redirected"
}
expect_unchanged() {
  cmp -s "$E2E_DIR/eof_$1.before" "$E2E_DIR/eof_$1/MARKET.DAT" ||
    e2e_fail "$1: MARKET.DAT changed"
}

eof_case menu_null BLVMENU "BLVMENU " "" null
eof_case menu_empty BLVMENU "BLVMENU " ""
eof_case menu_key BLVMENU "BLVMENU " "q7 "
grep -c "Enter your selection (E,A,X):_" "$E2E_DIR/eof_menu_key.out" | grep -qx 4 ||
  e2e_fail "menu_key: the menu was not drawn once for each key and once more"
eof_case editor_menu BLVCHANG BLVCHANG "q"
eof_case editor_number BLVCHANG BLVCHANG "C"
eof_case editor_name_search BLVCHANG BLVCHANG "C?\r"
eof_case editor_confirm BLVCHANG BLVCHANG "C?\rAcme\r"
eof_case editor_yes_no BLVCHANG BLVCHANG "V4\rYY"
eof_case editor_field BLVCHANG BLVCHANG "AHalf Writ"
eof_case editor_prices BLVCHANG BLVCHANG "AHalf\rWritten\r1\r2\r5\r6\r"
eof_case editor_pipe BLVCHANG BLVCHANG "AHalf\rWritten\r1\r2\r5\r" pipe
for name in editor_menu editor_number editor_name_search editor_confirm editor_yes_no \
  editor_field editor_prices editor_pipe; do
  expect_unchanged $name
done
eof_case analysis_null BLVANALY BLVANALY "" null
eof_case analysis_empty BLVANALY BLVANALY ""
eof_case analysis_figure BLVANALY BLVANALY "n10\r"
eof_case analysis_key BLVANALY BLVANALY "n10\r20\r3000\r400\r"
eof_case analysis_pipe BLVANALY BLVANALY "n10\r20\r" pipe
# The first stock's price half typed: the week is not finished, so nothing
# of it is stored, not even the market records.
eof_case analysis_price BLVANALY BLVANALY "n10\r20\r3000\r400\r 12."
for name in analysis_null analysis_empty analysis_figure analysis_pipe analysis_key analysis_price; do
  expect_unchanged $name
done

# Through the hand-overs: the menu, the editor, the menu again and the editor
# again read on from one key file (and from one pipe), each where the one
# before stopped; the last one reports the end.
for how in file pipe; do
  eof_case "chain_$how" BLVMENU BLVCHANG "eqxE" $how
  out=$E2E_DIR/eof_chain_$how.out
  [ "$(grep -c "Enter your selection (E,A,X):_" "$out")" = 2 ] &&
    [ "$(grep -c "Enter your selection (A,C,V,X):_" "$out")" = 3 ] ||
    e2e_fail "chain_$how: expected the main menu twice and the Edit Menu three times"$'\n'"$(cat "$out")"
  expect_unchanged "chain_$how"
done

# ---- Disk full inside the file during the weekly run -----------------------
# The sample with a limit of 2,048 bytes, inside record 9: the backup copy
# fails and leaves the former MARKET.BAK, and the write of record 9 into the
# new week fails part-way through the record: MARKET.DAT stays as it was.
D=$(new_folder week_inside) || exit 1
cp "$D/MARKET.DAT" "$E2E_DIR/week_inside.before"
printf 'the backup of last week\n' >"$D/MARKET.BAK"
mapfile -t command < <(limited 2048 BLVANALY)
e2e_start -C "$D" "${command[@]}"
e2e_wait_for "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
e2e_keys y
no_graphs
e2e_expect_equal "$(cat "$D/MARKET.BAK")" "the backup of last week" "MARKET.BAK after a failed copy"
leftovers=$(cd "$D" && ls | grep -v -x -e BLVMENU -e BLVCHANG -e BLVANALY -e MARKET.DAT -e MARKET.BAK)
[ -z "$leftovers" ] || e2e_fail "the failed copy left files behind: $leftovers"
type_figures
e2e_wait_for "Hit any key to continue...."
e2e_keys Space
for i in $(seq 6); do
  e2e_wait_for "Enter this weeks closing price <XX.XX>"
  e2e_line "$PRICE"
done
e2e_wait_for "Disk full in line 0 of module BLVANALY at address "
end_report
cmp -s "$E2E_DIR/week_inside.before" "$D/MARKET.DAT" ||
  e2e_fail "disk full while the weekly run writes record 9 (limit at byte 2048): MARKET.DAT changed"
[ -z "$(find "$D" -name '.MARKET.DAT.new-*')" ] || e2e_fail "disk full inside the file left a temporary file"
e2e_expect_equal "$(e2e_status)" 2 "exit status after disk full inside the file"
e2e_expect_mode_restored

echo "ok"
