# The terminal device in a real terminal (a tmux pane), driven through
# blvtermcheck: glyphs and colours on the screen, no control byte of the
# data reaching the terminal, keys through a real terminal (the key table
# itself is tested in-process), the bell, the window-size notice, hand-over
# and the terminal mode given back on every way out; then the terminal's
# kind (TERM) and the locale's character set, and keys read raw while the
# output goes to a file.
source "${BASH_SOURCE[0]%/*}/lib.sh" || exit 1
e2e_init terminal_device

CHECK=$BLV_BIN/blvtermcheck
[ -x "$CHECK" ] || e2e_fail "$CHECK is not built"

# e2e_cell_style ROW COLUMN: the cell's colours as the pane holds them:
# "FG BG" as SGR numbers (30-37, 90-97; 40-47), then "bold", "blink" and
# "reverse" when the cell has them.
e2e_cell_style() {
  e2e_screen_attributes | ROW=$1 COLUMN=$2 perl -CS -ne '
    BEGIN { ($fg, $bg, $blink, $bold, $reverse) = ("default", "default", 0, 0, 0); $row = 0; }
    $row++; chomp; my $column = 0;
    while (length) {
      if (s/^\e\[([0-9;]*)m//) {
        my @p = split /;/, $1; @p = (0) unless @p;
        while (@p) {
          my $n = shift @p;
          if ($n == 0) { ($fg, $bg, $blink, $bold, $reverse) = ("default", "default", 0, 0, 0) }
          elsif ($n == 5) { $blink = 1 } elsif ($n == 25) { $blink = 0 }
          elsif ($n == 1) { $bold = 1 } elsif ($n == 7) { $reverse = 1 }
          elsif (($n >= 30 && $n <= 37) || ($n >= 90 && $n <= 97)) { $fg = $n }
          elsif ($n == 39) { $fg = "default" } elsif ($n == 49) { $bg = "default" }
          elsif (($n >= 40 && $n <= 47) || ($n >= 100 && $n <= 107)) { $bg = $n }
          elsif ($n == 38 || $n == 48) { my $k = shift @p; splice(@p, 0, $k == 5 ? 1 : 3); }
        }
      } elsif (s/^\e[^a-zA-Z]*[a-zA-Z]//) {
      } else {
        s/^(.)//; $column++;
        if ($row == $ENV{ROW} && $column == $ENV{COLUMN}) {
          print "$fg $bg", ($bold ? " bold" : ""), ($blink ? " blink" : ""),
            ($reverse ? " reverse" : ""), "\n"; exit;
        }
      }
    }'
}

# Waits for the key display of the count-th key and checks its codes (the
# last six keys are shown on rows 15 to 20).
expect_key() {
  local count=$1 codes=$2 what=$3
  e2e_wait_for "key $count: "
  e2e_expect_equal "$(e2e_screen | sed -n '15,20p' | grep "^key $count: ")" "key $count: $codes" "$what"
}

# ---- The test screen: glyphs, colours, no alternate screen, cursor ----------

e2e_start "$CHECK"
e2e_wait_for "Terminal check"

e2e_expect_equal "$(e2e_row 1)" "╔$(printf '═%.0s' $(seq 78))╗" "top border (201, 205, 187)"
e2e_expect_equal "$(e2e_row 2)" "║ Terminal check$(printf ' %.0s' $(seq 63))║" "side bars (186)"
e2e_expect_equal "$(e2e_row 3)" "╚$(printf '═%.0s' $(seq 78))╝" "bottom border (200, 188)"
e2e_expect_equal "$(e2e_row 5)" "ctl:☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂:end" \
  "codes 1-31 and 127 as glyphs"
# The data's escape and bell bytes are glyphs too: none of the sequences took effect.
e2e_expect_equal "$(e2e_row 6)" "esc:←[2J←]0;title•←[31m:end" "escape bytes in a text"
e2e_expect_equal "$(e2e_row 8)" \
  "hi1:ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐" "codes 128-191"
e2e_expect_equal "$(e2e_row 9)" \
  "hi2:└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■"$'\u00a0' "codes 192-255 (255 a no-break space)"

# Colours: attribute 7, 15, 31; foregrounds 0-15 in PC order; 14 on 1.
struct_cases=(
  "1 1|37 40|attribute 7"
  "5 1|97 40|attribute 15"
  "7 5|30 47|foreground 0 (black) on 7"
  "7 6|34 40|foreground 1 (blue)"
  "7 7|32 40|foreground 2 (green)"
  "7 8|36 40|foreground 3 (cyan)"
  "7 9|31 40|foreground 4 (red)"
  "7 10|35 40|foreground 5 (magenta)"
  "7 11|33 40|foreground 6 (brown)"
  "7 12|37 40|foreground 7 (light grey)"
  "7 13|90 40|foreground 8 (dark grey)"
  "7 14|94 40|foreground 9 (light blue)"
  "7 20|97 40|foreground 15 (white)"
  "7 22|97 40 blink|attribute 31 (blinking white)"
  "7 28|93 44|yellow on blue"
)
for c in "${struct_cases[@]}"; do
  IFS='|' read -r cell style what <<<"$c"
  e2e_expect_equal "$(e2e_cell_style $cell)" "$style" "$what at $cell"
done

e2e_expect_equal "$(e2e_tmux display -p -t e2e '#{alternate_on}')" 0 "alternate screen"
e2e_expect_equal "$(e2e_tmux display -p -t e2e '#{cursor_y} #{cursor_x} #{cursor_flag}')" \
  "21 0 0" "cursor at row 22, column 1, hidden"

# ---- No control byte of the data reaches the terminal -----------------------

# Record what the device writes while it draws rows 5 and 6 again ("d"
# changes their attribute), then take out the device's own sequences (cursor
# position, SGR, erase, cursor visibility): no control byte may remain.
e2e_record "$E2E_DIR/output"
e2e_keys d
expect_key 1 "100" "d"
e2e_wait_for_file_text() {
  local tries=$((E2E_TIMEOUT * 20))
  until grep -qF -- "$2" "$1"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || e2e_fail "\"$2\" was not written to the terminal"
    sleep 0.05
  done
}
e2e_wait_for_file_text "$E2E_DIR/output" "key 1: 100"
e2e_record_stop
grep -qF "esc:←[2J←]0;title•←[31m:end" "$E2E_DIR/output" ||
  e2e_fail "rows 5 and 6 were not drawn again"
stray=$(perl -0777 -ne 's/\e\[[0-9;]*[HJKmCDr]//g; s/\e\[\?25[hl]//g; s/\e\[34h//g;
                       print join(" ", map { sprintf "%02x", ord } /([\x00-\x1f\x7f])/g)' \
  "$E2E_DIR/output")
e2e_expect_equal "$stray" "" "control bytes outside the device's own sequences"

# ---- The bell --------------------------------------------------------------

e2e_expect_equal "$(e2e_tmux display -p -t e2e '#{window_bell_flag}')" 0 "bell before b"
e2e_keys b
expect_key 2 "98" "b"
e2e_expect_equal "$(e2e_tmux display -p -t e2e '#{window_bell_flag}')" 1 "bell after b"

# ---- Keys ------------------------------------------------------------------

# Keys through a real terminal: how the key is sent (tmux key name, raw
# bytes in hex, or text) and the codes the device gives for it. The decoding
# of every sequence is tested in-process (key_decoder_test.cpp).
key_cases=(
  "name|Up|0 72"
  "name|F1|0 59"
  "name|Escape|27"
  "name|Enter|13"
  "name|BSpace|8"
  "name|C-z|26"
  "hex|1b 4f 4d|13"
  "text|é|130"
)
count=2
for c in "${key_cases[@]}"; do
  IFS='|' read -r how key codes <<<"$c"
  count=$((count + 1))
  case $how in
    name) e2e_keys "$key" ;;
    hex) e2e_bytes $key ;;
    text) e2e_type "$key" ;;
  esac
  expect_key $count "$codes" "key $how $key"
done

# An arrow key whose bytes arrive 80 ms apart (a slow link) is still one
# key: the pause makes the split, the wait for the key is a poll.
e2e_bytes 1b
sleep 0.08
e2e_bytes 5b 41
count=$((count + 1))
expect_key $count "0 72" "Up split over 80 ms"
# A terminal's report (here a title OSC) types nothing.
e2e_bytes 1b 5d 30 3b 37 37 07 78
count=$((count + 1))
expect_key $count "120" "key after an OSC report"
# Esc alone is decided by the wait, and Esc twice makes two keys.
e2e_bytes 1b 1b
count=$((count + 1))
expect_key $count "27" "first of two Esc"
count=$((count + 1))
expect_key $count "27" "second of two Esc"

# Waiting for a key sleeps in the operating system.
state=$(sed 's/.*) //' "/proc/$(e2e_pid)/stat" | cut -d' ' -f1)
e2e_expect_equal "$state" S "process state while waiting for a key"

# Keys read by polling decode alike.
e2e_keys p
count=$((count + 1))
expect_key $count "112" "p"
e2e_wait_for_row 21 "polling"
e2e_keys Up
count=$((count + 1))
expect_key $count "0 72" "Up while polling"
e2e_keys Escape
count=$((count + 1))
expect_key $count "27" "Esc while polling"
e2e_type "k"
count=$((count + 1))
expect_key $count "107" "k while polling"

# ---- Normal end: the screen stays, the prompt comes at the cursor ----------

e2e_keys q
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status after q"
e2e_expect_mode_restored
e2e_expect_equal "$(e2e_row 1)" "╔$(printf '═%.0s' $(seq 78))╗" "frame after the end"
e2e_expect_equal "$(e2e_row 22)" 'e2e$' "prompt row after the end"
e2e_expect_equal "$(e2e_tmux display -p -t e2e '#{cursor_flag}')" 1 "cursor shown after the end"

# ---- Signals give the terminal back; the status tells the signal -----------

signal_cases=(
  "key|C-c|130|SIGINT from Ctrl-C"
  "kill|TERM|143|SIGTERM"
  "kill|HUP|129|SIGHUP"
  "kill|QUIT|131|SIGQUIT"
  "kill|USR1|138|SIGUSR1"
  "kill|USR2|140|SIGUSR2"
  "kill|ALRM|142|SIGALRM"
  "kill|VTALRM|154|SIGVTALRM"
  "kill|PROF|155|SIGPROF"
  "kill|XCPU|152|SIGXCPU"
)
for c in "${signal_cases[@]}"; do
  IFS='|' read -r how what status description <<<"$c"
  e2e_start "$CHECK"
  e2e_wait_for "Terminal check"
  e2e_keys Up
  expect_key 1 "0 72" "Up before $description"
  case $how in
    key) e2e_keys "$what" ;;
    kill) kill -s "$what" "$(e2e_pid)" ;;
  esac
  e2e_wait_exit
  e2e_expect_equal "$(e2e_status)" "$status" "exit status after $description"
  e2e_expect_mode_restored
  e2e_expect_equal "$(e2e_row 22)" "" "row 22 (the cursor row) after $description"
  e2e_expect_equal "$(e2e_row 23)" 'e2e$' "prompt below the cursor row after $description"
  e2e_expect_equal "$(e2e_row 5)" "ctl:☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂:end" \
    "screen kept after $description"
done

# ---- Window size: the notice, keys kept, the redraw ------------------------

e2e_start "$CHECK"
e2e_wait_for "Terminal check"
# The notice fits the window: shorter words, never without the size.
size_cases=(
  "79 25|Please enlarge the window to 80 x 25"
  "80 24|Please enlarge the window to 80 x 25"
  "40 10|Please enlarge the window to 80 x 25"
  "20 10|Enlarge to 80 x 25"
  "8 10|80 x 25"
)
count=0
for c in "${size_cases[@]}"; do
  IFS='|' read -r size notice <<<"$c"
  read -r columns rows <<<"$size"
  e2e_resize "$columns" "$rows"
  e2e_wait_for "$notice"
  e2e_expect_equal "$(e2e_row 1)" "$notice" "notice in a $columns x $rows window"
  ! e2e_screen | grep -qF "Terminal check" || e2e_fail "screen shown in a $columns x $rows window"
  # A key typed meanwhile is kept and shown once the window is large again.
  e2e_keys Down
  e2e_resize 80 25
  count=$((count + 1))
  expect_key $count "0 80" "Down typed in a $columns x $rows window"
  e2e_expect_equal "$(e2e_row 1)" "╔$(printf '═%.0s' $(seq 78))╗" "frame redrawn after $columns x $rows"
  e2e_expect_equal "$(e2e_row 6)" "esc:←[2J←]0;title•←[31m:end" "row 6 redrawn after $columns x $rows"
done
# A larger window shows the screen at its top left.
e2e_resize 100 30
e2e_keys Up
count=$((count + 1))
expect_key $count "0 72" "Up in a 100 x 30 window"
e2e_expect_equal "$(e2e_row 3)" "╚$(printf '═%.0s' $(seq 78))╝" "bottom border in 100 x 30"
e2e_keys q
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status after resizing"
e2e_expect_mode_restored

# A window too small from the start shows only the notice.
e2e_start -x 60 -y 20 "$CHECK"
e2e_wait_for "Please enlarge the window to 80 x 25"
e2e_resize 80 25
e2e_wait_for "Terminal check"
e2e_keys q
e2e_wait_exit
e2e_expect_mode_restored

# ---- Hand-over --------------------------------------------------------------

# The next program finds the terminal mode as it was and the keys typed
# ahead: "h" is read, "hello" is left for the next program, first those the
# program had read (handed over as hex text), then those still queued in the
# terminal.
e2e_start env BLV_HANDOVER='stty -g > handover.stty; stty -icanon min 1
  printf %s "$BELVARO_TYPE_AHEAD" | perl -ne "print pack q(H*), \$_" > handover.txt
  left=$((5 - $(wc -c < handover.txt))); if [ $left -gt 0 ]; then head -c $left >> handover.txt; fi' \
  "$CHECK"
e2e_wait_for "Terminal check"
e2e_type "hhello"
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status of the hand-over"
cmp -s "$E2E_DIR/handover.stty" "$E2E_DIR/stty.before" ||
  e2e_fail "terminal mode at hand-over: $(cat "$E2E_DIR/handover.stty"), before: $(cat "$E2E_DIR/stty.before")"
e2e_expect_equal "$(cat "$E2E_DIR/handover.txt")" "hello" "keys typed ahead of the hand-over"

# A failed hand-over takes the terminal again: keys are still raw and
# unechoed, the screen is drawn again.
e2e_start "$CHECK"
e2e_wait_for "Terminal check"
e2e_keys f
e2e_wait_for_row 21 "reacquired"
e2e_keys Up
expect_key 2 "0 72" "Up after a failed hand-over"
e2e_expect_equal "$(e2e_row 22)" "" "nothing echoed after a failed hand-over"
e2e_expect_equal "$(e2e_row 1)" "╔$(printf '═%.0s' $(seq 78))╗" "frame after a failed hand-over"
e2e_keys q
e2e_wait_exit
e2e_expect_mode_restored

# ---- The terminal's kind and the locale ------------------------------------

# Colours follow terminfo: 8 colours give bold for the bright ones; without
# colours bold and reverse video stand in.
kind_cases=(
  "linux|5 1|37 40 bold|attribute 15"
  "linux|7 22|37 40 bold blink|attribute 31"
  "linux|7 28|33 44 bold|yellow on blue"
  "vt100|5 1|default default bold|attribute 15"
  "vt100|7 28|default default bold reverse|yellow on blue"
)
for c in "${kind_cases[@]}"; do
  IFS='|' read -r term cell style what <<<"$c"
  e2e_start env TERM="$term" "$CHECK"
  e2e_wait_for "Terminal check"
  e2e_expect_equal "$(e2e_cell_style $cell)" "$style" "TERM=$term: $what at $cell"
  e2e_keys q
  e2e_wait_exit
  e2e_expect_mode_restored
done

# A locale without UTF-8: ASCII forms and the terminal's own line drawing,
# never a byte beyond ASCII.
e2e_start env LC_ALL=C "$CHECK"
e2e_wait_for "Terminal check"
# Recorded: rows 5 and 6 drawn again, then the whole screen after a resize.
e2e_record "$E2E_DIR/ascii"
e2e_keys d
expect_key 1 "100" "d in the C locale"
e2e_resize 79 25
e2e_wait_for "Please enlarge"
e2e_resize 80 25
e2e_wait_for "Terminal check"
e2e_record_stop
# The pane holds line-drawing cells as the bytes of that set.
e2e_expect_equal "$(e2e_row 1)" "l$(printf 'q%.0s' $(seq 78))k" "line-drawing frame in the C locale"
# The set is entered by the terminal's own sequence (SO for tmux, Esc ( 0
# for xterm).
grep -qaP '\x0e|\e\(0' "$E2E_DIR/ascii" || e2e_fail "the line-drawing set was not entered"
e2e_expect_equal "$(e2e_row 5)" "ctl:ooo*+*.oOo??dd*><|!PS-|^v><L-^v^:end" "codes 1-31 and 127 in ASCII"
high=$(perl -0777 -ne 'print scalar(() = /[\x80-\xff]/g)' "$E2E_DIR/ascii")
e2e_expect_equal "$high" 0 "bytes beyond ASCII written in the C locale"
e2e_keys q
e2e_wait_exit
e2e_expect_mode_restored

# ---- Keys raw whatever the output ------------------------------------------

DATA=$E2E_DIR/data
mkdir -p "$DATA"
ln -sf "$BLV_BIN/BLVMENU" "$DATA/BLVMENU"
# Output to a file: the key is taken without Enter and not echoed.
e2e_start -C "$DATA" sh -c './BLVMENU > menu.out'
e2e_wait_file "$DATA/menu.out"
e2e_poll "$E2E_TIMEOUT" "the menu was not written to the file" grep -q "Enter your selection" "$DATA/menu.out"
e2e_keys x
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status after x with the output in a file"
e2e_expect_equal "$(e2e_row 1)" 'e2e$' "nothing echoed with the output in a file"
e2e_expect_mode_restored
# A dumb terminal gets the plain transcript; keys are raw too.
e2e_start -C "$DATA" env TERM=dumb ./BLVMENU
e2e_wait_for "Enter your selection"
e2e_expect_equal "$(e2e_screen_attributes | grep -c $'\e\[')" 0 "rows with colours on a dumb terminal"
e2e_keys x
e2e_wait_exit
e2e_expect_equal "$(e2e_status)" 0 "exit status after x on a dumb terminal"
e2e_expect_mode_restored

echo "PASS"
