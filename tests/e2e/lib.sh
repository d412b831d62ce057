# Shell functions for the end-to-end tests: a program runs in a pane of a
# private tmux server, keys are sent to it, and the test waits for texts to
# appear on the pane's screen (polling, never a fixed sleep).
#
# Usage, in a tests/e2e/*_test.sh script run by bash:
#   source "${BASH_SOURCE[0]%/*}/lib.sh" || exit 1
#   e2e_init my_name                       # private server, work folder, cleanup
#   e2e_start -C "$dir" "$BLV_BIN/BLVMENU" # the program with its arguments
#   e2e_wait_for "Main Menu"
#   e2e_keys e                             # tmux key names: Up F1 Escape Enter C-c
#   e2e_wait_exit; [ "$(e2e_status)" = 0 ] || e2e_fail "..."
#   e2e_expect_mode_restored
#
# The program runs under a small bash wrapper that saves the terminal mode
# (stty -g) before it and after it, records the program's pid and its exit
# status, and then prints the marker "e2e$ " where a shell prompt would
# appear. Ctrl-C reaches the program; the wrapper outlives it and reports
# nothing of its own.
#
# Environment: BLV_BIN (the built programs), BLV_SOURCE_DIR (source root).
# A missing tmux fails the test.

set -u

# This folder. It holds the MARKET.DAT helpers in Python (market_record.py,
# the record codec, and market_helper.py), which the tests' own inline
# Python imports from PYTHONPATH.
E2E_LIB_DIR=$(cd "${BASH_SOURCE[0]%/*}" && pwd)
export PYTHONPATH=$E2E_LIB_DIR${PYTHONPATH:+:$PYTHONPATH}

# The pane's screen is UTF-8 (code page 437 glyphs); the tmux client needs it
# to print them and bash to count characters, not bytes.
export LC_ALL=C.UTF-8

# belvaro's tables fit $COLUMNS and leave out colour for $NO_COLOR; the tests
# choose both themselves, never the caller's shell.
unset COLUMNS NO_COLOR

E2E_TIMEOUT=${E2E_TIMEOUT:-10}

e2e_fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# tmux on the test's private server.
e2e_tmux() {
  tmux -u -L "$E2E_SOCKET" -f /dev/null "$@"
}

e2e_cleanup() {
  local status=$?
  if [ -n "${E2E_SOCKET:-}" ]; then
    e2e_tmux kill-server >/dev/null 2>&1
    # tmux leaves the socket file behind.
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$E2E_SOCKET"
  fi
  if [ -n "${E2E_DIR:-}" ] && [ -d "$E2E_DIR" ]; then
    if [ "$status" -eq 0 ]; then
      rm -rf "$E2E_DIR"
    else
      echo "work folder kept: $E2E_DIR" >&2
    fi
  fi
}

# e2e_init NAME: checks the tools, makes the work folder $E2E_DIR and the
# private server name, and arranges the cleanup.
e2e_init() {
  E2E_NAME=$1
  command -v tmux >/dev/null 2>&1 || e2e_fail "tmux is not installed; the end-to-end tests need it"
  [ -n "${BLV_BIN:-}" ] || e2e_fail "BLV_BIN is not set"
  E2E_SOCKET="blv$$-$E2E_NAME"
  E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/blv-e2e-$E2E_NAME.XXXXXX") || e2e_fail "no work folder"
  trap e2e_cleanup EXIT
  trap 'exit 1' INT TERM HUP
}

# e2e_start [-x COLUMNS] [-y ROWS] [-C DIR] PROGRAM [ARGUMENT...]
# Starts PROGRAM in a new pane of the given size (default 80 x 25) with DIR
# (default $E2E_DIR) as its current directory. Any earlier pane is ended.
e2e_start() {
  local columns=80 rows=25 dir=$E2E_DIR
  while [ $# -gt 0 ]; do
    case $1 in
      -x) columns=$2; shift 2 ;;
      -y) rows=$2; shift 2 ;;
      -C) dir=$2; shift 2 ;;
      *) break ;;
    esac
  done
  [ $# -gt 0 ] || e2e_fail "e2e_start: no program"
  e2e_tmux kill-server >/dev/null 2>&1
  rm -f "$E2E_DIR/pid" "$E2E_DIR/status" "$E2E_DIR/stty.before" "$E2E_DIR/stty.after"
  local program
  printf -v program '%q ' "$@"
  cat >"$E2E_DIR/run.sh" <<EOF
# The program gets the pane as its standard error; the wrapper's own
# messages (its report of a signal that ended the program) go to a file, so
# the screen shows only the program's output and the marker.
exec 3>&2 2>>$(printf '%q' "$E2E_DIR/wrapper.log")
cd $(printf '%q' "$dir") || exit 1
trap ':' INT
stty -g > $(printf '%q' "$E2E_DIR/stty.before")
( echo \$BASHPID > $(printf '%q' "$E2E_DIR/pid"); exec 2>&3 3>&-; exec $program )
status=\$?
stty -g > $(printf '%q' "$E2E_DIR/stty.after")
echo "\$status" > $(printf '%q' "$E2E_DIR/status.new")
mv $(printf '%q' "$E2E_DIR/status.new") $(printf '%q' "$E2E_DIR/status")
printf 'e2e$ '
exec sleep 100000
EOF
  e2e_tmux start-server \; set-option -g status off \; set-option -g history-limit 0 \; \
    new-session -d -s e2e -x "$columns" -y "$rows" "bash $(printf '%q' "$E2E_DIR/run.sh")" ||
    e2e_fail "tmux could not start the program"
  e2e_wait_file "$E2E_DIR/pid"
}

# e2e_poll SECONDS MESSAGE COMMAND...: runs COMMAND every 50 ms until it
# succeeds; fails with MESSAGE and the screen when SECONDS have passed. Every
# wait of the tests is made of this, never of a fixed sleep.
e2e_poll() {
  local tries=$(($1 * 20)) message=$2
  shift 2
  until "$@"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || e2e_fail "$message; the screen:"$'\n'"$(e2e_screen)"
    sleep 0.05
  done
}

# e2e_wait_file FILE: waits until FILE exists and is not empty.
e2e_wait_file() {
  e2e_poll "$E2E_TIMEOUT" "timed out waiting for $1" test -s "$1"
}

# The program's process id.
e2e_pid() {
  cat "$E2E_DIR/pid"
}

# e2e_keys KEY...: tmux key names (a, Enter, Escape, Up, F1, C-c ...).
e2e_keys() {
  e2e_tmux send-keys -t e2e "$@"
}

# e2e_type TEXT: the characters of TEXT, each one key.
e2e_type() {
  e2e_tmux send-keys -t e2e -l "$1"
}

# e2e_line TEXT: TEXT typed and Enter, an answer at a line prompt.
e2e_line() {
  e2e_type "$1"
  e2e_keys Enter
}

# e2e_bytes HEX...: raw input bytes, given in hexadecimal (1b 5b 41).
e2e_bytes() {
  e2e_tmux send-keys -t e2e -H "$@"
}

# The pane's screen as text, one line per row, trailing blanks removed.
e2e_screen() {
  e2e_tmux capture-pane -p -t e2e 2>/dev/null
}

# The pane's screen with its attributes as escape sequences (tmux's own).
e2e_screen_attributes() {
  e2e_tmux capture-pane -p -e -t e2e
}

# e2e_row N: row N of the screen (from 1), trailing blanks removed.
e2e_row() {
  e2e_screen | sed -n "${1}p"
}

# e2e_cell ROW COLUMN: the character shown in that cell.
e2e_cell() {
  local line
  line=$(e2e_tmux capture-pane -p -N -t e2e | sed -n "${1}p")
  printf '%s' "${line:$(($2 - 1)):1}"
}

# e2e_wait_for TEXT [SECONDS]: waits until TEXT appears on the screen;
# fails with the screen shown when it does not.
e2e_wait_for() {
  e2e_poll "${2:-$E2E_TIMEOUT}" "timed out waiting for \"$1\"" e2e_screen_has "$1"
}

# e2e_screen_has TEXT: true when TEXT stands somewhere on the screen.
e2e_screen_has() {
  e2e_screen | grep -qF -- "$1"
}

# e2e_wait_for_row N TEXT [SECONDS]: waits until row N is exactly TEXT
# (trailing blanks aside).
e2e_wait_for_row() {
  e2e_poll "${3:-$E2E_TIMEOUT}" "timed out waiting for row $1 to be \"$2\"" e2e_row_is "$1" "$2"
}

# e2e_row_is N TEXT: true when row N is exactly TEXT (trailing blanks aside).
e2e_row_is() {
  [ "$(e2e_row "$1")" = "$2" ]
}

# e2e_wait_exit [SECONDS]: waits until the program has ended.
e2e_wait_exit() {
  e2e_poll "${1:-$E2E_TIMEOUT}" "the program did not end" test -s "$E2E_DIR/status"
}

# The program's exit status (128 + n after signal n); empty while it runs.
e2e_status() {
  cat "$E2E_DIR/status" 2>/dev/null
}

# Fails unless the terminal mode after the program equals the one before it.
e2e_expect_mode_restored() {
  [ -s "$E2E_DIR/stty.before" ] && [ -s "$E2E_DIR/stty.after" ] ||
    e2e_fail "the terminal mode was not recorded"
  cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after" ||
    e2e_fail "terminal mode not restored: before $(cat "$E2E_DIR/stty.before"), after $(cat "$E2E_DIR/stty.after")"
}

# e2e_resize COLUMNS ROWS: changes the pane's window size.
e2e_resize() {
  e2e_tmux resize-window -t e2e -x "$1" -y "$2"
}

# e2e_record FILE: from now on every byte the program writes to the pane is
# appended to FILE. e2e_record_stop ends it.
e2e_record() {
  : >"$1"
  e2e_tmux pipe-pane -o -t e2e "cat >> $(printf '%q' "$1")"
}

e2e_record_stop() {
  e2e_tmux pipe-pane -t e2e
}

# e2e_bells FILE: the number of bells in a recording of the terminal's bytes.
e2e_bells() {
  tr -cd '\007' <"$1" | wc -c
}

# e2e_wait_bells FILE N: waits until the recording holds at least N bells.
e2e_wait_bells() {
  e2e_poll "$E2E_TIMEOUT" "timed out waiting for bell $2 (got $(e2e_bells "$1"))" \
    e2e_bells_at_least "$1" "$2"
}

e2e_bells_at_least() {
  [ "$(e2e_bells "$1")" -ge "$2" ]
}

# e2e_need PROGRAM...: each program is built in $BLV_BIN, or the test fails.
e2e_need() {
  local program
  for program in "$@"; do
    [ -x "$BLV_BIN/$program" ] || e2e_fail "$BLV_BIN/$program is not built"
  done
}

# e2e_need_tools TOOL...: each tool is installed, or the test fails.
e2e_need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || e2e_fail "$tool is not installed; this test needs it"
  done
}

# e2e_need_chromium: CHROMIUM is the browser the pages are checked in, or
# the test fails.
e2e_need_chromium() {
  CHROMIUM=$(command -v chromium || command -v chromium-browser) ||
    e2e_fail "chromium is not installed; this test needs it"
}

# e2e_chromium PAGE OUT [FLAG...]: renders PAGE in headless Chromium with a
# fresh profile, no network of its own; its log goes to OUT.log and its net
# log to OUT.net (report_check.py reads both).
e2e_chromium() {
  local page=$1 out=$2
  shift 2
  local profile
  profile=$(mktemp -d "$E2E_DIR/profile.XXXXXX")
  local sandbox=()
  [ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
  timeout 120 "$CHROMIUM" --headless --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" "${sandbox[@]}" --enable-logging=stderr --v=0 \
    --log-net-log="$out.net" "$@" "file://$page" 2>"$out.log"
}

# e2e_sample FILE: the sample market (blvsample) written to FILE.
e2e_sample() {
  "$BLV_BIN/blvsample" "$1" || e2e_fail "blvsample failed"
}

# e2e_week_prices MARKET_CSV FILE: a week's prices CSV (record,price) giving
# every stock of MARKET_CSV (a market as export writes it) the price 12.5.
e2e_week_prices() {
  python3 - "$1" >"$2" <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))
print("record,price")
for row in rows[4:]:
    print(row[0] + ",12.5")
PY
}

# e2e_framed TEXT: a menu row inside the frame, the bars in columns 1 and 80
# and TEXT from column 2 on (its first character stands under the bar).
e2e_framed() {
  printf '║%-78s║' "${1:1}"
}

# e2e_data_folder NAME SAMPLE [PROGRAM...]: a data folder $E2E_DIR/NAME with
# links to the programs (all three unless named) and a copy of the market
# file SAMPLE; prints its path.
e2e_data_folder() {
  local dir=$E2E_DIR/$1 sample=$2 program
  shift 2
  mkdir "$dir" || e2e_fail "no folder $dir"
  [ $# -gt 0 ] || set -- BLVMENU BLVCHANG BLVANALY
  for program in "$@"; do ln -s "$BLV_BIN/$program" "$dir/$program"; done
  cp "$sample" "$dir/MARKET.DAT" || e2e_fail "no MARKET.DAT in $dir"
  printf '%s' "$dir"
}

# e2e_ends_with_report FILE TEXT MODULE: true when the last line of FILE is
# the standard fatal report of TEXT in MODULE, with its address.
e2e_ends_with_report() {
  local last
  last=$(tail -n 1 "$1")
  [[ $last =~ ^"$2 in line 0 of module $3 at address "[0-9A-F]{4}:[0-9A-F]{4}$ ]]
}

# e2e_market COMMAND ARGUMENT...: market_helper.py, which writes damaged and
# longer market files and checks what a run left in MARKET.DAT (its commands
# are listed at its top).
e2e_market() {
  python3 "$E2E_LIB_DIR/market_helper.py" "$@"
}

# e2e_builds: E2E_BUILDS lists the folders of programs to run: the normal
# build, and the sanitizer build too when its programs are there (BLV_ASAN_BIN,
# or build-asan/bin of the source folder), with sanitizer findings fatal.
e2e_builds() {
  E2E_BUILDS=("$BLV_BIN")
  local asan=${BLV_ASAN_BIN:-${BLV_SOURCE_DIR:-}/build-asan/bin}
  if [ -x "$asan/BLVMENU" ] && [ -x "$asan/BLVCHANG" ] && [ -x "$asan/BLVANALY" ]; then
    E2E_BUILDS+=("$asan")
  else
    echo "NOTE: no sanitizer build of the programs in $asan; the normal build only"
  fi
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
}

# e2e_expect_equal ACTUAL EXPECTED WHAT
e2e_expect_equal() {
  [ "$1" = "$2" ] || e2e_fail "$3: expected \"$2\", got \"$1\""$'\n'"$(e2e_screen)"
}

# e2e_kill_group_after PID MS: after MS milliseconds, SIGKILL to the process
# group that PID (started in the background by setsid) leads, and waits until
# every process of it has ended, so that no lock is still held. The group
# exists once setsid has run; until then the kill is tried again.
e2e_kill_group_after() {
  local pid=$1 ms=$2
  sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
  until kill -9 -- -"$pid" 2>/dev/null; do kill -0 "$pid" 2>/dev/null || break; done
  wait "$pid" 2>/dev/null
  while kill -0 -- -"$pid" 2>/dev/null; do sleep 0.01; done
}
