# Two weeks of the system as a new user meets it, in a real terminal.
#
# Week 1, in an 80 x 25 window: an empty folder, the main menu, E; the
# advance/decline line, the two indexes and three stocks added; one stock's
# name changed (found by the beginning of its name) and one price corrected;
# X back to the main menu, A; the backup taken, charts on, the four market
# figures, the market summaries, a price for each stock (one a SPLIT), each
# stock's chart, "...End of Job...".
# Week 2, in an 80 x 30 window: the same file, the main menu, A, and the same
# steps with other figures (another stock split, the word in mixed case).
#
# After the editing and after each week every byte of MARKET.DAT is compared
# with the bytes that weekly_cycle_helper.py works out on its own from what
# was typed, and MARKET.BAK with the file as it stood before the run. The
# rows of the market summaries, the stock summaries above each chart, the
# chart's scale labels, legend and key prompt are compared with the helper's
# rows too.
source "$(dirname "$0")/lib.sh"
e2e_init weekly_cycle

e2e_need BLVMENU BLVCHANG BLVANALY
e2e_need_tools python3

HELPER=$(cd "$(dirname "$0")" && pwd)/weekly_cycle_helper.py
helper() {
  python3 "$HELPER" "$@"
}

DATA=$E2E_DIR/data
mkdir "$DATA"
for program in BLVMENU BLVCHANG BLVANALY; do
  ln -s "$BLV_BIN/$program" "$DATA/$program"
done

# ---- Reading the screen --------------------------------------------------------

# In a graphics mode an empty cell shows the empty braille pattern (U+2800);
# the user sees a blank there, and so do these functions.
BRAILLE_BLANK=$'\u2800'

# plain_row N: row N as the user reads it, padded with blanks to 80 columns.
plain_row() {
  local line
  line=$(e2e_tmux capture-pane -p -N -t e2e | sed -n "${1}p")
  line=${line//$BRAILLE_BLANK/ }
  printf '%-80s' "$line"
}

# row N: row N without its trailing blanks.
row() {
  local line
  line=$(plain_row "$1")
  printf '%s' "${line%"${line##*[! ]}"}"
}

# text_at ROW COLUMN LENGTH: the characters of that many cells.
text_at() {
  local line
  line=$(plain_row "$1")
  printf '%s' "${line:$(($2 - 1)):$3}"
}

# The cursor's row and column, counted from 1.
cursor_row() {
  echo $(($(e2e_tmux display-message -p -t e2e '#{cursor_y}') + 1))
}
cursor_column() {
  echo $(($(e2e_tmux display-message -p -t e2e '#{cursor_x}') + 1))
}

# before_cursor: the text of the cursor's row from column 1 up to the cursor.
before_cursor() {
  local line column
  column=$(cursor_column)
  line=$(plain_row "$(cursor_row)")
  printf '%s' "${line:0:$((column - 1))}"
}

# wait_until WHAT COMMAND...: polls COMMAND until it succeeds.
wait_until() {
  local what=$1
  shift
  e2e_poll "$E2E_TIMEOUT" "timed out waiting for $what" "$@"
}

row_is() { [ "$(row "$1")" = "$2" ]; }
row_starts() { [[ "$(plain_row "$1")" == "$2"* ]]; }
at_prompt() { [[ "$(before_cursor)" == *"$1" ]]; }
text_at_is() { [ "$(text_at "$1" "$2" "${#3}")" = "$3" ]; }

# ---- Typing --------------------------------------------------------------------

# answer PROMPT TEXT: waits until the cursor stands right after PROMPT, types
# TEXT, waits for its echo and presses Enter.
answer() {
  wait_until "the prompt \"$1\"" at_prompt "$1"
  [ -z "$2" ] || e2e_type "$2"
  wait_until "\"$2\" typed after \"$1\"" at_prompt "$1$2"
  e2e_keys Enter
}

# field ROW LABEL WIDTH TEXT: a boxed field of the editor, typed key by key.
field() {
  local box
  box="$2[█$(printf '_%.0s' $(seq $(($3 - 1))))]"
  wait_until "the empty box \"$box\" on row $1" row_starts "$1" "$box"
  e2e_type "$4"
  wait_until "\"$4\" in the box on row $1" row_starts "$1" "$2[$4█"
  e2e_keys Enter
  wait_until "the box on row $1 closed" row_starts "$1" "$2[$4 "
}

# key_at QUESTION KEY: waits for QUESTION on the screen and presses KEY.
key_at() {
  e2e_wait_for "$1"
  e2e_keys "$2"
}

# ---- Week 1: the records entered -------------------------------------------------

EDIT_SELECTION=$(e2e_framed "               Enter your selection (A,C,V,X):_")
MAIN_SELECTION=$(e2e_framed "                    Enter your selection (E,A,X):_")
PRICE_PROMPT="Input Weekly Prices for the Stock, the most recent price first (XX.XX): "
LOOKUP_PROMPT="Record Number of Stock to be examined or enter '?' for Name Search: "

e2e_start -x 80 -y 25 -C "$DATA" ./BLVMENU
wait_until "the main menu" row_is 12 "$MAIN_SELECTION"
e2e_keys E
wait_until "the Edit Menu" row_is 14 "$EDIT_SELECTION"

while IFS=$'\t' read -r number name business earnings purchase prices; do
  e2e_keys a
  field 1 "Stock's Name " 20 "$name"
  notice=" will be  $number"
  e2e_expect_equal "$(text_at 1 36 ${#notice})" "$notice" "the number of the record to be added"
  field 2 "Stock's Line of Business " 40 "$business"
  field 3 "Stock's Yearly Earnings per Share or 0 (XX.XX) " 5 "$earnings"
  field 4 "Stock's Purchase Price if Owned, or 0 (XXX.XX) " 6 "$purchase"
  for price in $prices; do
    answer "$PRICE_PROMPT" "$price"
  done
  e2e_wait_for "Record added to File"
  wait_until "the Edit Menu after adding record $number" row_is 14 "$EDIT_SELECTION"
done < <(helper records)

{ IFS=$'\t' read -r change_record change_search change_name
  IFS=$'\t' read -r verify_record verify_slot verify_price; } < <(helper edits)
mapfile -t shown_prices < <(helper shown "$verify_record")

# The name changed: the stock found by the beginning of its name.
e2e_keys c
answer "$LOOKUP_PROMPT" "?"
answer "Enter Name of Stock for search: " "$change_search"
e2e_wait_for "Is this the correct Stock? <Y/N>"
e2e_expect_equal "$(row 7)" "Found Record for $(helper name "$change_record")" "the record found"
e2e_keys y
key_at "Change Stock's Name <Y/N>?" y
field 10 "Enter Stock's Name " 20 "$change_name"
key_at "Change Line of Business <Y/N>?" n
key_at "Change Earnings <Y/N>?" n
key_at "Change Purchase Price <Y/N>?" n
key_at "Change All Weekly Closing Prices <Y/N>?" n
e2e_wait_for "Corrected Record Replaced in File"
wait_until "the Edit Menu after the change" row_is 14 "$EDIT_SELECTION"

# One price corrected; each price is shown above its question, in turn.
price_question() {
  local at
  at=$(cursor_row)
  [ "$at" -gt 2 ] && [ "$(row $((at - 1)))" = "Correct? <Y/N>" ] && [ "$(row $((at - 2)))" = "$1" ]
}
e2e_keys v
answer "$LOOKUP_PROMPT" "$verify_record"
for slot in $(seq 41); do
  wait_until "price $slot (\"${shown_prices[slot - 1]}\") and its question" price_question "${shown_prices[slot - 1]}"
  if [ "$slot" = "$verify_slot" ]; then
    e2e_keys n
    answer "? " "$verify_price"
  else
    e2e_keys y
  fi
done
e2e_wait_for "Corrected Record Replaced in File"
wait_until "the Edit Menu after the verification" row_is 14 "$EDIT_SELECTION"

e2e_keys x
wait_until "the main menu after the editor" row_is 12 "$MAIN_SELECTION"
helper check edited "$DATA/MARKET.DAT" || e2e_fail "MARKET.DAT after the editing differs (above)"

# ---- The weekly run ------------------------------------------------------------

# check_screen NAME [LAST_ROW]: the helper's rows of screen NAME; whole rows
# only down to LAST_ROW (below it a chart and its scale labels stand over the
# stock's lines).
check_screen() {
  local name=$1 last_row=${2:-99} screen line_row column text
  while IFS=$'\t' read -r screen line_row column text; do
    [ "$screen" = "$name" ] || continue
    if [ "$column" = 0 ]; then
      [ "$line_row" -le "$last_row" ] || continue
      e2e_expect_equal "$(row "$line_row")" "${text%"${text##*[! ]}"}" "$name, row $line_row"
    else
      # Text placed over a chart: its blanks show the chart's marks drawn
      # after it, its visible characters stay.
      e2e_expect_equal "$(text_at "$line_row" "$column" ${#text} | perl -CS -pe 's/[\x{2800}-\x{28FF}]/ /g')" \
        "$text" "$name, row $line_row from column $column"
    fi
  done < <(helper screen "$WEEK")
}

# figure PROMPT TEXT: a market figure, asked at row 12, column 10.
figure() {
  wait_until "the prompt \"$1\"" at_prompt "$1"
  e2e_expect_equal "$(text_at 12 10 ${#1})" "$1" "the prompt at row 12, column 10"
  answer "$1" "$2"
}

# weekly_run WEEK CHART_SIZE: from the main menu, A and the whole run, with
# charts of the size the window allows: 350 (640 x 350, 14-pixel rows) or 480
# (640 x 480, 16-pixel rows). The first scale label of a chart is on row 9,
# the chart's frame begins on row 9 or 10, so rows 1 to 8 hold the stock's
# own lines only. The frame's left edge (column 13) ends on row 21 (pixel 288)
# or row 23 (pixel 366).
weekly_run() {
  WEEK=$1
  local chart_size=$2 figures number entry
  cp "$DATA/MARKET.DAT" "$E2E_DIR/before-week$WEEK"
  e2e_keys a
  wait_until "the backup question on row 13" \
    row_is 13 "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
  e2e_keys y
  wait_until "the graph question on row 12" \
    row_is 12 "                 Want to display a graph for each stock <Y/N>?"
  cmp -s "$DATA/MARKET.BAK" "$E2E_DIR/before-week$WEEK" ||
    e2e_fail "week $WEEK: MARKET.BAK is not the file as it was before the run"
  e2e_keys y

  {
    IFS=$'\t' read -r -a figures
    figure "Please key in number of ADVANCING Stocks for week " "${figures[0]}"
    figure "Please key in number of DECLINING Stocks for week " "${figures[1]}"
    figure "Please key in Dow Jones Industrial Average closing figure " "${figures[2]}"
    figure "Please key in Standard & Poors 500 closing figure " "${figures[3]}"
    e2e_wait_for "Hit any key to continue...."
    check_screen summary
    e2e_keys Space

    while IFS=$'\t' read -r -a entry; do
      number=${entry[0]}
      answer "Enter this weeks closing price <XX.XX> " "${entry[1]}"
      if [ "${#entry[@]}" -gt 2 ]; then
        answer "Enter divisor for split " "${entry[2]}"
        answer "Enter current price " "${entry[3]}"
      fi
      wait_until "the chart of record $number" text_at_is 23 45 "Hit any key to continue...."
      check_screen "stock$number" 8
      [ "$(text_at 21 13 1)" != " " ] || e2e_fail "record $number: no chart frame at row 21, column 13"
      if [ "$chart_size" = 350 ]; then
        [ "$(text_at 23 13 1)" = " " ] || e2e_fail "record $number: the chart reaches row 23 in 80 x 25"
      else
        [ "$(text_at 23 13 1)" != " " ] || e2e_fail "record $number: the chart does not reach row 23 in 80 x 30"
      fi
      e2e_keys Space
    done
  } < <(helper week "$WEEK")

  wait_until "the end of the run" row_is 1 "...End of Job..."
  e2e_wait_exit
  e2e_expect_equal "$(e2e_status)" 0 "week $WEEK: exit status of the analysis"
  e2e_expect_mode_restored
  helper check "week$WEEK" "$DATA/MARKET.DAT" || e2e_fail "MARKET.DAT after week $WEEK differs (above)"
  cmp -s "$DATA/MARKET.BAK" "$E2E_DIR/before-week$WEEK" ||
    e2e_fail "week $WEEK: MARKET.BAK changed during the run"
}

# Week 1 goes on from the main menu the editor returned to.
[ ! -e "$DATA/MARKET.BAK" ] || e2e_fail "a MARKET.BAK before the first run"
weekly_run 1 350

# Week 2: a new session in an 80 x 30 window.
e2e_start -x 80 -y 30 -C "$DATA" ./BLVMENU
wait_until "the main menu in 80 x 30" row_is 12 "$MAIN_SELECTION"
weekly_run 2 480
echo "ok"
