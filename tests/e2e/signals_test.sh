# SIGINT, SIGTERM and SIGHUP at each kind of prompt of the three programs: a
# menu key, a line entry, a Y/N question, a boxed field of the editor, the
# analysis' key waits. Each time the program ends by the signal, the terminal
# mode is the one it had before the program started, and MARKET.DAT holds
# whole records, each as it was or as the program wrote it: exactly the
# records written before the signal, nothing of the entry in progress; an
# unfinished week leaves the file as it was.
source "$(dirname "$0")/lib.sh"
e2e_init signals

e2e_need BLVMENU BLVCHANG BLVANALY blvsample
e2e_need_tools python3

SAMPLE=$E2E_DIR/sample.dat
e2e_sample "$SAMPLE"

# The week keyed in and its result without any signal (input from a file).
FIGURES=(10 20 3000 400)
PRICE=12.5
REFERENCE=$E2E_DIR/reference
mkdir "$REFERENCE" && cp "$SAMPLE" "$REFERENCE/MARKET.DAT"
{
  printf 'n%s\r%s\r%s\r%s\r ' "${FIGURES[@]}"
  for i in $(seq 8); do printf '%s\r' "$PRICE"; done
} >"$E2E_DIR/reference.keys"
(cd "$REFERENCE" && "$BLV_BIN/BLVANALY" <"$E2E_DIR/reference.keys" >"$E2E_DIR/reference.out" 2>&1) ||
  e2e_fail "the run without a signal failed: $(tail -3 "$E2E_DIR/reference.out")"

# The record that the editor cases add.
ADDED=$E2E_DIR/added.rec
e2e_market record "Signal Safe" "Whole records" 1 2 $(seq 41) >"$ADDED"

# ---- Ways to each prompt: each leaves the program waiting there and prints
# what MARKET.DAT must then hold: "same", "added" or "rolled K" (records 1
# to K of the week written).

menu_key() {
  e2e_start -C "$DATA" ./BLVMENU
  e2e_wait_for "Enter your selection (E,A,X):_"
  echo same
}

editor_menu_after_add() {
  e2e_start -C "$DATA" ./BLVCHANG
  e2e_wait_for "Enter your selection (A,C,V,X):_"
  e2e_keys a
  e2e_wait_for "] will be  12"
  e2e_line "Signal Safe"
  e2e_line "Whole records"
  e2e_line 1
  e2e_line 2
  for i in $(seq 41); do e2e_line "$i"; done
  e2e_wait_for "Record added to File"
  e2e_wait_for "Enter your selection (A,C,V,X):_"
  echo added
}

editor_number_line() {
  e2e_start -C "$DATA" ./BLVCHANG
  e2e_wait_for "Enter your selection (A,C,V,X):_"
  e2e_keys c
  e2e_wait_for "Record Number of Stock to be examined or enter '?' for Name Search:"
  e2e_type "4"
  e2e_wait_for "Name Search: 4"
  echo same
}

editor_yes_no() {
  e2e_start -C "$DATA" ./BLVCHANG
  e2e_wait_for "Enter your selection (A,C,V,X):_"
  e2e_keys c
  e2e_wait_for "Record Number of Stock to be examined or enter '?' for Name Search:"
  e2e_line 4
  e2e_wait_for "Change Stock's Name <Y/N>?"
  echo same
}

editor_field() {
  e2e_start -C "$DATA" ./BLVCHANG
  e2e_wait_for "Enter your selection (A,C,V,X):_"
  e2e_keys a
  e2e_wait_for "] will be  12"
  e2e_type "Half"
  e2e_wait_for "Stock's Name [Half"
  echo same
}

editor_price_line() {
  e2e_start -C "$DATA" ./BLVCHANG
  e2e_wait_for "Enter your selection (A,C,V,X):_"
  e2e_keys a
  e2e_wait_for "] will be  12"
  e2e_line "Half Done"
  e2e_line "Prices to come"
  e2e_line 1
  e2e_line 2
  for i in $(seq 10); do e2e_line "$i"; done
  e2e_type "77"
  e2e_wait_for "(XX.XX): 77"
  echo same
}

analysis_start() {
  e2e_start -C "$DATA" ./BLVANALY
  e2e_wait_for "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
}

analysis_backup_yes_no() {
  analysis_start
  echo same
}

analysis_graph_yes_no() {
  analysis_start
  e2e_keys n
  e2e_wait_for "Want to display a graph for each stock <Y/N>?"
  echo same
}

analysis_figure_line() {
  analysis_start
  e2e_keys n
  e2e_wait_for "Want to display a graph for each stock <Y/N>?"
  e2e_keys n
  e2e_wait_for "Please key in number of ADVANCING Stocks for week"
  e2e_type "12"
  e2e_wait_for "for week 12"
  echo same
}

analysis_market_key() {
  analysis_start
  e2e_keys n
  e2e_wait_for "Want to display a graph for each stock <Y/N>?"
  e2e_keys n
  local f
  for f in "${FIGURES[@]}"; do e2e_line "$f"; done
  e2e_wait_for "Hit any key to continue...."
  echo same  # the week is stored only whole
}

# With charts the screen is cleared after each stock, so the prompt of the
# second stock stands alone on the screen.
analysis_chart_key() {
  analysis_start
  e2e_keys n
  e2e_wait_for "Want to display a graph for each stock <Y/N>?"
  e2e_keys y
  local f
  for f in "${FIGURES[@]}"; do e2e_line "$f"; done
  e2e_wait_for "Hit any key to continue...."
  e2e_keys Space
  e2e_wait_for "Enter this weeks closing price <XX.XX>"
  e2e_line "$PRICE"
  e2e_wait_for_row 23 "$(printf '%44s' '')Hit any key to continue...."
  echo same  # the week is stored only whole
}

analysis_price_line() {
  analysis_chart_key >/dev/null
  e2e_keys Space
  e2e_wait_for_row 3 "Enter this weeks closing price <XX.XX>"
  e2e_type "3"
  e2e_wait_for "<XX.XX> 3"
  echo same  # the week is stored only whole
}

# ---- The cases -----------------------------------------------------------

# signal_case WAY SIGNAL: a fresh data folder, the program brought to its
# prompt by WAY, the signal sent to it, then the checks.
signal_case() {
  local way=$1 signal=$2 number expected
  number=$(kill -l "$signal") || e2e_fail "no signal $signal"
  DATA=$E2E_DIR/$way.$signal
  mkdir "$DATA"
  cp "$SAMPLE" "$DATA/MARKET.DAT"
  for program in BLVMENU BLVCHANG BLVANALY; do ln -s "$BLV_BIN/$program" "$DATA/$program"; done
  expected=$($way) || exit 1
  kill "-$signal" "$(e2e_pid)"
  e2e_wait_exit
  e2e_expect_equal "$(e2e_status)" "$((128 + number))" "$way, SIG$signal: exit status"
  e2e_expect_mode_restored
  e2e_wait_for 'e2e$'
  e2e_screen | grep -q '^e2e\$' ||
    e2e_fail "$way, SIG$signal: the shell's line does not start at column 1:"$'\n'"$(e2e_screen)"

  local written=$REFERENCE/MARKET.DAT
  [ "$expected" != added ] || { cat "$SAMPLE" "$ADDED" >"$E2E_DIR/with_added.dat"; written=$E2E_DIR/with_added.dat; }
  e2e_market whole "$SAMPLE" "$written" "$DATA/MARKET.DAT" ||
    e2e_fail "$way, SIG$signal: MARKET.DAT does not hold whole records as before or as written"
  case $expected in
    same) cmp -s "$SAMPLE" "$DATA/MARKET.DAT" || e2e_fail "$way, SIG$signal: MARKET.DAT changed" ;;
    added) cmp -s "$written" "$DATA/MARKET.DAT" ||
      e2e_fail "$way, SIG$signal: MARKET.DAT is not the former file and the record added" ;;
    rolled*) e2e_market prefix "$SAMPLE" "$written" "$DATA/MARKET.DAT" "${expected#rolled }" ||
      e2e_fail "$way, SIG$signal: MARKET.DAT is not the records written so far and the rest as before" ;;
    *) e2e_fail "$way: bad expectation \"$expected\"" ;;
  esac
}

WAYS=(menu_key editor_menu_after_add editor_number_line editor_yes_no editor_field
  editor_price_line analysis_backup_yes_no analysis_graph_yes_no analysis_figure_line
  analysis_market_key analysis_chart_key analysis_price_line)
for way in "${WAYS[@]}"; do
  for signal in INT TERM HUP; do
    signal_case "$way" "$signal"
  done
done

# Ctrl-C typed at the keyboard is SIGINT from the terminal itself.
for way in menu_key editor_field analysis_figure_line; do
  DATA=$E2E_DIR/$way.ctrl-c
  mkdir "$DATA"
  cp "$SAMPLE" "$DATA/MARKET.DAT"
  for program in BLVMENU BLVCHANG BLVANALY; do ln -s "$BLV_BIN/$program" "$DATA/$program"; done
  $way >/dev/null
  e2e_keys C-c
  e2e_wait_exit
  e2e_expect_equal "$(e2e_status)" 130 "$way, Ctrl-C: exit status"
  e2e_expect_mode_restored
  cmp -s "$SAMPLE" "$DATA/MARKET.DAT" || e2e_fail "$way, Ctrl-C: MARKET.DAT changed"
done

echo "ok"
