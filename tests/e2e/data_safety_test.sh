# MARKET.DAT kept whole in the situations a user meets: two programs at once
# (two tmux windows: one keeps the other out with its message until it lets
# go), a weekly run killed at random points (the file is always exactly the
# old week or the new one, and the next run removes the temporary file), a
# full disk, a data file that is /dev/null or a FIFO, a MARKET.DAT and a
# MARKET.BAK that are symlinks, and a read-only MARKET.BAK. (More records
# than a record number can name: damaged_files_test.sh.)
source "$(dirname "$0")/lib.sh"
e2e_init data_safety

e2e_need BLVMENU BLVCHANG BLVANALY blvsample
e2e_need_tools python3
chmod 755 "$E2E_DIR"

IN_USE="MARKET.DAT is in use by another program. Press any key to try again."
NOT_A_FILE="MARKET.DAT is not a file. Replace it and press any key to try again."
FIGURES=(10 20 3000 400)
PRICE=12.5

SAMPLE=$E2E_DIR/sample.dat
e2e_sample "$SAMPLE"

# new_folder NAME: a data folder with links to the three programs and the
# sample MARKET.DAT; prints its path.
new_folder() { e2e_data_folder "$1" "$SAMPLE"; }

# week_keys STOCKS [BACKUP]: the keys of a whole week from a file.
week_keys() {
  printf '%s%s\r%s\r%s\r%s\r ' "${2:-n}" "${FIGURES[@]}"
  local i
  for ((i = 0; i < $1; i++)); do printf '%s\r' "$PRICE"; done
}

# run_week DIR [BACKUP]: the week in DIR with input from a file; it must end well.
run_week() {
  local stocks=$(($(e2e_market count "$1/MARKET.DAT") - 3))
  [ $stocks -ge 0 ] || stocks=0
  week_keys $stocks "${2:-n}" >"$1.keys"
  (cd "$1" && ./BLVANALY <"$1.keys" >"$1.out" 2>&1) || e2e_fail "the week in $1 failed: $(tail -3 "$1.out")"
  grep -qxF "...End of Job..." "$1.out" || e2e_fail "the week in $1 did not finish"
}

# no_temporary DIR WHAT: no temporary file of a week is left in DIR.
no_temporary() {
  [ -z "$(find "$1" -maxdepth 1 -name '.MARKET.DAT.new-*')" ] ||
    e2e_fail "$2: a temporary file is left: $(ls -a "$1")"
}

# ---- Windows: several programs at once in one tmux server -----------------
# window_start NAME DIR PROGRAM: PROGRAM in a window of its own, with its
# status written to $E2E_DIR/NAME.status when it ends.
window_start() {
  local name=$1 dir=$2 program=$3
  rm -f "$E2E_DIR/$name.status"
  cat >"$E2E_DIR/$name.sh" <<EOF
cd $(printf '%q' "$dir") || exit 1
./$program 2>>$(printf '%q' "$E2E_DIR/$name.err")
echo \$? >$(printf '%q' "$E2E_DIR/$name.status")
exec sleep 100000
EOF
  if e2e_tmux has-session -t e2e 2>/dev/null; then
    e2e_tmux new-window -d -t e2e -n "$name" "bash $(printf '%q' "$E2E_DIR/$name.sh")"
  else
    e2e_tmux start-server \; set-option -g status off \; set-option -g history-limit 0 \; \
      new-session -d -s e2e -n "$name" -x 80 -y 25 "bash $(printf '%q' "$E2E_DIR/$name.sh")"
  fi || e2e_fail "tmux could not start $program in window $name"
}
w_screen() { e2e_tmux capture-pane -p -t "e2e:$1" 2>/dev/null; }
w_has() { w_screen "$1" | grep -qF -- "$2"; }
w_row_is() { [ "$(w_screen "$1" | sed -n "${2}p")" = "$3" ]; }
w_keys() { e2e_tmux send-keys -t "e2e:$1" "${@:2}"; }
w_line() { e2e_tmux send-keys -t "e2e:$1" -l "$2" && e2e_tmux send-keys -t "e2e:$1" Enter; }
w_fail() { e2e_fail "$2; window $1:"$'\n'"$(w_screen "$1")"; }
w_wait_for() {
  local tries=$((E2E_TIMEOUT * 20))
  until w_has "$1" "$2"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || w_fail "$1" "timed out waiting for \"$2\""
    sleep 0.05
  done
}
w_wait_row() {
  local tries=$((E2E_TIMEOUT * 20))
  until w_row_is "$1" "$2" "$3"; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || w_fail "$1" "timed out waiting for row $2 to be \"$3\""
    sleep 0.05
  done
}
w_wait_exit() {
  e2e_poll "$E2E_TIMEOUT" "window $1: the program did not end" test -s "$E2E_DIR/$1.status"
}
# w_week NAME: from the backup question of an analysis to its end, charts off.
w_week() {
  w_keys "$1" n
  local tries=$((E2E_TIMEOUT * 20))
  until w_has "$1" "Please key in number of ADVANCING Stocks for week"; do
    w_has "$1" "Want to display a graph for each stock <Y/N>?" && w_keys "$1" n
    tries=$((tries - 1))
    [ $tries -gt 0 ] || w_fail "$1" "no market figures asked for"
    sleep 0.05
  done
  local f i
  for f in "${FIGURES[@]}"; do w_line "$1" "$f"; done
  w_wait_for "$1" "Hit any key to continue...."
  w_keys "$1" Space
  for ((i = 4; i <= 11; i++)); do
    w_wait_for "$1" "Enter this weeks closing price <XX.XX>"
    w_line "$1" "$PRICE"
  done
  w_wait_exit "$1"
  grep -qx 0 "$E2E_DIR/$1.status" || w_fail "$1" "the analysis ended with status $(cat "$E2E_DIR/$1.status")"
}

# The week as it must come out, run alone.
REFERENCE=$(new_folder reference) || exit 1
run_week "$REFERENCE"
cmp -s "$SAMPLE" "$REFERENCE/MARKET.DAT" && e2e_fail "the reference week changed nothing"

# An editor at its menu keeps the analysis out; each key in the analysis
# tries again; leaving the editor lets the analysis in at the next key.
D=$(new_folder two) || exit 1
window_start editor "$D" BLVCHANG
w_wait_for editor "Enter your selection (A,C,V,X):_"
# From a key file the message is in the transcript, each key tries again,
# and the end of the input ends the program with its report.
week_keys 8 >"$D.keys"
(cd "$D" && ./BLVANALY <"$D.keys" >"$D.out" 2>&1)
e2e_expect_equal "$?" 2 "an analysis from a file while the editor runs: exit status"
# Once at the start, once more after each key.
[ "$(grep -cxF "$IN_USE" "$D.out")" = "$(($(wc -c <"$D.keys") + 1))" ] ||
  e2e_fail "an analysis from a file while the editor runs: not one message per key: $(head -5 "$D.out")"
grep -q "^Input past end of file in line 0 of module BLVANALY" "$D.out" ||
  e2e_fail "an analysis from a file while the editor runs: no end-of-input report"
cmp -s "$SAMPLE" "$D/MARKET.DAT" || e2e_fail "an analysis kept out changed MARKET.DAT"
window_start analysis "$D" BLVANALY
w_wait_row analysis 24 "$IN_USE"
w_keys analysis Space
w_wait_row analysis 24 "$IN_USE"
w_has analysis "Want to make a BackUp copy" && w_fail analysis "the analysis went on while the editor holds MARKET.DAT"
w_keys editor x
w_wait_for editor "Enter your selection (E,A,X):_"
w_keys analysis Space
w_wait_for analysis "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
# Now the analysis holds the file: the editor started from the menu waits,
# and so does a second analysis.
w_keys editor e
w_wait_row editor 24 "$IN_USE"
window_start second "$D" BLVANALY
w_wait_row second 24 "$IN_USE"
w_week analysis
cmp -s "$REFERENCE/MARKET.DAT" "$D/MARKET.DAT" || e2e_fail "two programs at once: the week is not the week run alone"
w_keys editor Space
w_wait_for editor "Enter your selection (A,C,V,X):_"
w_keys editor x
w_wait_for editor "Enter your selection (E,A,X):_"
w_keys second Space
w_wait_for second "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
e2e_tmux kill-server >/dev/null 2>&1
cmp -s "$REFERENCE/MARKET.DAT" "$D/MARKET.DAT" || e2e_fail "the waiting programs changed MARKET.DAT"

# ---- kill -9 at random points of a 3,000-record week -----------------------
BIG=$E2E_DIR/big.dat
e2e_market longer "$SAMPLE" "$BIG" 3000 || e2e_fail "no 3,000-record file"
K=$(new_folder kill_ref) || exit 1
cp "$BIG" "$K/MARKET.DAT"
run_week "$K"
NEW=$K/MARKET.DAT
week_keys 2997 >"$E2E_DIR/big.keys"
# How long the week takes the way it is killed below.
cp "$BIG" "$K/MARKET.DAT"
start=$(date +%s%N)
(cd "$K" && ./BLVANALY <"$E2E_DIR/big.keys" >/dev/null 2>&1) || e2e_fail "the timed week failed"
RUN_MS=$((($(date +%s%N) - start) / 1000000))
cmp -s "$NEW" "$K/MARKET.DAT" || e2e_fail "the week from big.keys is not the week run alone"
old_seen=0 new_seen=0 stale_seen=0
for attempt in $(seq 10); do
  D=$E2E_DIR/kill.$attempt
  mkdir "$D" && ln -s "$BLV_BIN/BLVANALY" "$D/BLVANALY" && cp "$BIG" "$D/MARKET.DAT"
  # Killed somewhere between its start and a little after a whole run.
  delay_ms=$((RANDOM % (RUN_MS + RUN_MS / 10 + 1)))
  (cd "$D" && exec ./BLVANALY <"$E2E_DIR/big.keys" >/dev/null 2>&1) &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  kill -9 $pid 2>/dev/null
  wait $pid 2>/dev/null
  if cmp -s "$BIG" "$D/MARKET.DAT"; then
    old_seen=$((old_seen + 1))
  elif cmp -s "$NEW" "$D/MARKET.DAT"; then
    new_seen=$((new_seen + 1))
  else
    e2e_fail "kill -9 after $delay_ms ms: MARKET.DAT is neither the old week nor the new one"
  fi
  if [ -n "$(find "$D" -maxdepth 1 -name '.MARKET.DAT.new-*')" ]; then
    stale_seen=$((stale_seen + 1))
    # The next run, even one that ends at once, removes it.
    before=$(cksum <"$D/MARKET.DAT")
    (cd "$D" && ./BLVANALY </dev/null >/dev/null 2>&1)
    no_temporary "$D" "the run after a kill -9"
    [ "$(cksum <"$D/MARKET.DAT")" = "$before" ] || e2e_fail "the run after a kill -9 changed MARKET.DAT"
  fi
done
echo "kill -9 at random points (a week takes $RUN_MS ms): $old_seen old, $new_seen new, $stale_seen temporary files removed"
[ $stale_seen -gt 0 ] || echo "NOTE: no kill -9 landed inside the week this time"

# ---- A full disk ---------------------------------------------------------
# A tmpfs too small for a second copy of the file: the new week cannot be
# written, the old one stays whole.
T=$E2E_DIR/tmpfs
mkdir "$T"
if mount -t tmpfs -o size=1m tmpfs "$T" 2>/dev/null; then
  trap 'umount "$T" 2>/dev/null; e2e_cleanup' EXIT
  for program in BLVMENU BLVCHANG BLVANALY; do ln -s "$BLV_BIN/$program" "$T/$program"; done
  cp "$BIG" "$T/MARKET.DAT"
  (cd "$T" && ./BLVANALY <"$E2E_DIR/big.keys" >"$E2E_DIR/tmpfs.out" 2>&1)
  status=$?
  e2e_expect_equal "$status" 2 "a full tmpfs: exit status"
  grep -q "^Disk full in line 0 of module BLVANALY at address " "$E2E_DIR/tmpfs.out" ||
    e2e_fail "a full tmpfs: no \"Disk full\" report: $(tail -3 "$E2E_DIR/tmpfs.out")"
  cmp -s "$BIG" "$T/MARKET.DAT" || e2e_fail "a full tmpfs: MARKET.DAT changed"
  no_temporary "$T" "a full tmpfs"
  umount "$T" || e2e_fail "the tmpfs could not be unmounted"
  trap e2e_cleanup EXIT
else
  echo "SKIP: full disk: mount -t tmpfs failed here (not root or no permission)"
fi

# ---- /dev/null and a FIFO are not data files -------------------------------
for kind in devnull fifo; do
  D=$(new_folder "$kind") || exit 1
  rm "$D/MARKET.DAT"
  if [ $kind = devnull ]; then ln -s /dev/null "$D/MARKET.DAT"; else mkfifo "$D/MARKET.DAT"; fi
  # An add from a key file: every key only tries the open again.
  printf 'A%s\r' "Null Corp" "Nothing" 1 2 $(seq 41) >"$D.keys"
  for program in BLVCHANG BLVANALY; do
    (cd "$D" && timeout 20 ./$program <"$D.keys" >"$D.$program.out" 2>&1)
    status=$?
    [ $status != 124 ] || e2e_fail "$kind: $program waited on its data file"
    [ $status != 0 ] || e2e_fail "$kind: $program ended with status 0"
    grep -qxF "$NOT_A_FILE" "$D.$program.out" || e2e_fail "$kind: $program did not refuse the file"
    ! grep -qF "Record added to File" "$D.$program.out" || e2e_fail "$kind: an add was reported as done"
  done
  if [ $kind = devnull ]; then
    [ -c /dev/null ] && [ -L "$D/MARKET.DAT" ] || e2e_fail "$kind: the link or /dev/null was changed"
  else
    [ -p "$D/MARKET.DAT" ] || e2e_fail "$kind: the FIFO was replaced"
  fi
  # On the screen: the message on row 24; putting a file in its place and
  # pressing a key lets the editor in.
  e2e_start -C "$D" ./BLVCHANG
  e2e_wait_for_row 24 "$NOT_A_FILE"
  rm "$D/MARKET.DAT" && cp "$SAMPLE" "$D/MARKET.DAT"
  e2e_keys Space
  e2e_wait_for "Enter your selection (A,C,V,X):_"
  e2e_keys x
  e2e_wait_for "Enter your selection (E,A,X):_"
  e2e_tmux kill-server >/dev/null 2>&1
done

# ---- Symlinked MARKET.DAT and MARKET.BAK; a read-only MARKET.BAK ----------
D=$(new_folder links) || exit 1
mkdir "$D/store"
mv "$D/MARKET.DAT" "$D/store/week.dat"
ln -s store/week.dat "$D/MARKET.DAT"
ln -s store/backup.bak "$D/MARKET.BAK"
run_week "$D" y
[ -L "$D/MARKET.DAT" ] && [ -L "$D/MARKET.BAK" ] || e2e_fail "symlinks: a link was replaced by a file"
cmp -s "$REFERENCE/MARKET.DAT" "$D/store/week.dat" || e2e_fail "symlinks: the week is not in the link's target"
cmp -s "$SAMPLE" "$D/store/backup.bak" || e2e_fail "symlinks: the backup is not in the link's target"
grep -qxF "        1 file(s) copied" "$D.out" || e2e_fail "symlinks: the copy was not reported"
no_temporary "$D" "symlinks"
no_temporary "$D/store" "symlinks"
# The journal and the file before the week live beside the week's file.
[ "$(ls -A "$D/store")" = "$(printf 'MARKET.JNL\nMARKET.PRV\nbackup.bak\nweek.dat')" ] ||
  e2e_fail "symlinks: files left beside the targets: $(ls -A "$D/store")"

D=$(new_folder read_only_backup) || exit 1
printf 'last week, kept read-only\n' >"$D/MARKET.BAK"
chmod 444 "$D/MARKET.BAK"
run_week "$D" y
grep -qxF "Cannot write MARKET.BAK: Permission denied" "$D.out" ||
  e2e_fail "read-only MARKET.BAK: no refusal: $(grep -i -A1 copying "$D.out")"
e2e_expect_equal "$(cat "$D/MARKET.BAK")" "last week, kept read-only" "read-only MARKET.BAK"
cmp -s "$REFERENCE/MARKET.DAT" "$D/MARKET.DAT" || e2e_fail "read-only MARKET.BAK: the week is not as run alone"
[ "$(ls -A "$D" | grep -v -x -e BLVMENU -e BLVCHANG -e BLVANALY -e MARKET.DAT -e MARKET.BAK -e MARKET.JNL -e MARKET.PRV)" = "" ] ||
  e2e_fail "read-only MARKET.BAK: files left behind: $(ls -A "$D")"

echo "ok"
