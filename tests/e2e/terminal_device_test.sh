# The terminal device in a real terminal (a tmux pane), driven through
# blvtermcheck: glyphs and colours on the screen, no control byte of the
# data reaching the terminal, key decoding, the bell, the window-size notice,
# hand-over and the terminal mode given back on every way out.
source "${BASH_SOURCE[0]%/*}/lib.sh" || exit 1
e2e_init terminal_device

CHECK=$BLV_BIN/blvtermcheck
[ -x "$CHECK" ] || e2e_fail "$CHECK is not built"

# e2e_cell_style ROW COLUMN: the cell's colours as the pane holds them:
# "FG BG" as SGR numbers (30-37, 90-97; 40-47), then "blink" when blinking.
e2e_cell_style() {
  e2e_screen_attributes | ROW=$1 COLUMN=$2 perl -CS -ne '
    BEGIN { ($fg, $bg, $blink) = ("default", "default", 0); $row = 0; }
    $row++; chomp; my $column = 0;
    while (length) {
      if (s/^\e\[([0-9;]*)m//) {
        my @p = split /;/, $1; @p = (0) unless @p;
        while (@p) {
          my $n = shift @p;
          if ($n == 0) { ($fg, $bg, $blink) = ("default", "default", 0) }
          elsif ($n == 5) { $blink = 1 } elsif ($n == 25) { $blink = 0 }
          elsif (($n >= 30 && $n <= 37) || ($n >= 90 && $n <= 97)) { $fg = $n }
          elsif ($n == 39) { $fg = "default" } elsif ($n == 49) { $bg = "default" }
          elsif (($n >= 40 && $n <= 47) || ($n >= 100 && $n <= 107)) { $bg = $n }
          elsif ($n == 38 || $n == 48) { my $k = shift @p; splice(@p, 0, $k == 5 ? 1 : 3); }
        }
      } elsif (s/^\e[^a-zA-Z]*[a-zA-Z]//) {
      } else {
        s/^(.)//; $column++;
        if ($row == $ENV{ROW} && $column == $ENV{COLUMN}) {
          print "$fg $bg", ($blink ? " blink" : ""), "\n"; exit;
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
stray=$(perl -0777 -ne 's/\e\[[0-9;]*[HJm]//g; s/\e\[\?25[hl]//g;
                       print join(" ", map { sprintf "%02x", ord } /([\x00-\x1f\x7f])/g)' \
  "$E2E_DIR/output")
e2e_expect_equal "$stray" "" "control bytes outside the device's own sequences"

# ---- The bell --------------------------------------------------------------

e2e_expect_equal "$(e2e_tmux display -p -t e2e '#{window_bell_flag}')" 0 "bell before b"
e2e_keys b
expect_key 2 "98" "b"
e2e_expect_equal "$(e2e_tmux display -p -t e2e '#{window_bell_flag}')" 1 "bell after b"

# ---- Keys ------------------------------------------------------------------

# keys: how the key is sent (tmux key name, raw bytes in hex, or text) and
# the codes the device gives for it.
key_cases=(
  "name|Up|0 72"
  "name|Down|0 80"
  "name|Left|0 75"
  "name|Right|0 77"
  "name|Home|0 71"
  "name|End|0 79"
  "name|PPage|0 73"
  "name|NPage|0 81"
  "name|IC|0 82"
  "name|DC|0 83"
  "name|F1|0 59"
  "name|F4|0 62"
  "name|F5|0 63"
  "name|F10|0 68"
  "name|F11|0 133"
  "name|F12|0 134"
  "name|BTab|0 15"
  "name|Escape|27"
  "name|Enter|13"
  "name|BSpace|8"
  "name|C-h|8"
  "name|Tab|9"
  "name|C-a|1"
  "name|C-z|26"
  "name|a|97"
  "hex|1b 4f 41|0 72"
  "hex|1b 5b 41|0 72"
  "hex|1b 4f 48|0 71"
  "hex|1b 5b 48|0 71"
  "hex|1b 5b 31 7e|0 71"
  "hex|1b 5b 37 7e|0 71"
  "hex|1b 5b 34 7e|0 79"
  "hex|1b 5b 38 7e|0 79"
  "hex|1b 5b 31 3b 32 41|0 72"
  "hex|1b 5b 31 3b 35 44|0 75"
  "hex|1b 5b 33 3b 32 7e|0 83"
  "hex|1b 4f 50|0 59"
  "hex|1b 4f 53|0 62"
  "hex|1b 5b 31 3b 32 50|0 59"
  "hex|1b 5b 31 31 7e|0 59"
  "hex|1b 5b 31 35 7e|0 63"
  "hex|1b 5b 31 37 3b 35 7e|0 64"
  "hex|1b 5b 32 31 7e|0 68"
  "hex|1b 5b 5b 41|0 59"
  "hex|1b 5b 5b 45|0 63"
  "hex|1b 5b 5a|0 15"
  "hex|1b 5b 39 39 7a|0 0"
  "hex|1b 5b 3f 31 3b 32 63|0 0"
  "hex|1b 4f 7a|0 0"
  "hex|1b 78|0 0"
  "hex|7f|8"
  "hex|08|8"
  "hex|0d|13"
  "hex|0a|13"
  "hex|09|9"
  "hex|00|0 0"
  "text|é|130"
  "text|═|205"
  "text|█|219"
  "text|ÿ|152"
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

# An unknown sequence is taken whole: the key after it arrives intact.
e2e_bytes 1b 5b 39 39 3b 31 32 7a 7a
count=$((count + 1))
expect_key $count "0 0" "unknown sequence"
count=$((count + 1))
expect_key $count "122" "key after an unknown sequence"
# A character outside the PC character set makes no key.
e2e_type "€x"
count=$((count + 1))
expect_key $count "120" "key after a character with no PC code"
# Esc twice, then Esc and a letter typed apart: each Esc alone.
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
size_cases=(
  "79 25"
  "80 24"
  "40 10"
)
count=0
for c in "${size_cases[@]}"; do
  read -r columns rows <<<"$c"
  e2e_resize "$columns" "$rows"
  e2e_wait_for "Please enlarge the window to 80 x 25"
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
# ahead still queued: "h" is read, "hello" is left for the next program.
e2e_start env BLV_HANDOVER='stty -g > handover.stty; stty -icanon min 1; head -c 5 > handover.txt' \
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

echo "PASS"
