# The main menu as a user meets it in an 80 x 25 terminal: the framed menu,
# a wrong key beeping and redrawing, E with the editor missing (the message
# on row 24, retried after each key until the program is there), the editor
# started once it is put back, and X ending with status 0 and the frame left
# on the screen, the terminal mode as it was. Then the built programs run
# from a data folder that holds none of them: the hand-over finds the editor
# beside the menu's own executable.
source "$(dirname "$0")/lib.sh"
e2e_init menu

e2e_need BLVMENU BLVCHANG

DATA=$E2E_DIR/data
mkdir "$DATA"
# A copy, not a link: the editor is then missing both from the data folder
# and from beside the menu's executable.
cp "$BLV_BIN/BLVMENU" "$DATA/BLVMENU"

TOP="╔$(printf '═%.0s' $(seq 78))╗"
BOTTOM="╚$(printf '═%.0s' $(seq 78))╝"
MISSING="File not found. Insert correct disk and press any key to continue."

expect_menu() {
  e2e_wait_for_row 12 "$(e2e_framed "                    Enter your selection (E,A,X):_")"
  e2e_expect_equal "$(e2e_row 1)" "$TOP" "row 1"
  e2e_expect_equal "$(e2e_row 2)" "$(e2e_framed "                    BELVARO")" "row 2"
  e2e_expect_equal "$(e2e_row 3)" "$(e2e_framed "                         Main Menu")" "row 3"
  e2e_expect_equal "$(e2e_row 6)" "$(e2e_framed "               <E>  Edit Stock Record")" "row 6"
  e2e_expect_equal "$(e2e_row 8)" "$(e2e_framed "               <A>  Stock Analysis")" "row 8"
  e2e_expect_equal "$(e2e_row 10)" "$(e2e_framed "               <X>  Exit")" "row 10"
  e2e_expect_equal "$(e2e_row 20)" "$BOTTOM" "row 20"
}

e2e_start -C "$DATA" ./BLVMENU
e2e_record "$E2E_DIR/raw"
expect_menu

# A wrong key: the bell, the same menu drawn again.
e2e_keys 7
e2e_wait_bells "$E2E_DIR/raw" 1
expect_menu

# E while BLVCHANG is missing: the bell and the message on row 24; each key
# blanks it and tries again, which fails again.
e2e_keys e
e2e_wait_bells "$E2E_DIR/raw" 2
e2e_wait_for_row 24 "$MISSING"
e2e_keys x
e2e_wait_bells "$E2E_DIR/raw" 3
e2e_wait_for_row 24 "$MISSING"
expect_menu

# The editor put back: the next key starts it.
ln -s "$BLV_BIN/BLVCHANG" "$DATA/BLVCHANG"
e2e_keys Space
e2e_wait_for "Edit Menu"
e2e_wait_for_row 14 "$(e2e_framed "               Enter your selection (A,C,V,X):_")"

# X in the editor comes back to the main menu; X there ends the system.
e2e_keys x
expect_menu
e2e_keys X
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status after X"
e2e_expect_equal "$(e2e_row 20)" "$BOTTOM" "the frame left on the screen"
e2e_wait_for_row 21 "e2e\$"
e2e_expect_mode_restored

# Input from a file: a wrong key, then X; the transcript holds the menu text
# and no escape sequence. From /dev/null: the end-of-input report, status 2.
cd "$DATA" || e2e_fail "no data folder"
printf 'qX' >keys
./BLVMENU <keys >out 2>&1
e2e_expect_equal "$?" 0 "exit status with keys from a file"
grep -qF "Enter your selection (E,A,X):_" out || e2e_fail "no menu in the transcript: $(cat out)"
[ "$(grep -c 'Main Menu' out)" -eq 2 ] || e2e_fail "the menu was not drawn twice: $(cat out)"
! grep -q $'\e' out || e2e_fail "an escape sequence in the transcript"
./BLVMENU </dev/null >out 2>&1
e2e_expect_equal "$?" 2 "exit status with input from /dev/null"
grep -q "^Input past end of file in line 0 of module BLVMENU  at address [0-9A-F]\{4\}:[0-9A-F]\{4\}$" out ||
  e2e_fail "no end-of-input report: $(cat out)"
grep -q "Hit any key" out && e2e_fail "the closing key wait in a redirected run"
echo "menu: ok"

# The built programs used from a folder without them: E starts the editor
# that lies beside BLVMENU, and it works on this folder's MARKET.DAT.
PLAIN=$E2E_DIR/plain
mkdir "$PLAIN"
e2e_start -C "$PLAIN" "$BLV_BIN/BLVMENU"
expect_menu
e2e_keys e
e2e_wait_for "Edit Menu"
e2e_wait_for_row 14 "$(e2e_framed "               Enter your selection (A,C,V,X):_")"
[ -f "$PLAIN/MARKET.DAT" ] || e2e_fail "the editor did not open MARKET.DAT in the data folder"
e2e_keys x
expect_menu
e2e_keys X
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status after X from a folder without the programs"
