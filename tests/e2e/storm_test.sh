# Keystroke storms: a seeded generator (storm_helper.py) feeds thousands of
# keys and lines to each program, from a file and through a pipe; the menu
# hands over to the editor and the analysis, the editor back to the menu, all
# reading on from the same input. Each run ends cleanly: by its own exit, or
# at the end of input (or on an entry it cannot go on from) with a standard
# fatal report and exit status 2; no crash, no sanitizer finding, a readable
# transcript, and MARKET.DAT still whole records. Then a shorter storm of
# raw bytes on the terminal device in a real terminal, whose decoding of
# keys and escape sequences must hold as well.
#
# The seeds are fixed; bench/storm.sh runs longer storms with other seeds.
# The runs are repeated with the sanitizer build's programs when it is there:
# BLV_ASAN_BIN, or build-asan/bin under the source root.
source "$(dirname "$0")/lib.sh"
e2e_init storm

e2e_need BLVMENU BLVCHANG BLVANALY blvsample
e2e_need_tools python3
HELPERS=$(dirname "$0")
STORM="python3 $HELPERS/storm_helper.py"

e2e_builds

SEEDS=${STORM_SEEDS:-"1 2 3 4"}
PIECES=${STORM_PIECES:-2500}

# The data: the sample and then 1,500 more stocks (copies of its stocks), so
# that the weekly run goes on asking for prices to the end of the storm.
DATA=$E2E_DIR/storm.dat
e2e_sample "$DATA"
e2e_market longer "$DATA" "$DATA" $(($(e2e_market count "$DATA") + 1500)) || e2e_fail "no longer market file"

# storm_run WHAT BIN PROGRAM SEED HOW: one storm; fails on anything unclean.
storm_run() {
  local what=$1 bin=$2 program=$3 seed=$4 how=$5 dir status ending
  dir=$E2E_DIR/run
  rm -rf "$dir" && mkdir "$dir"
  for p in BLVMENU BLVCHANG BLVANALY; do ln -s "$bin/$p" "$dir/$p"; done
  cp "$DATA" "$dir/MARKET.DAT"
  $STORM keys "$seed" "$PIECES" >"$E2E_DIR/keys" || e2e_fail "the storm generator failed"
  if [ "$how" = pipe ]; then
    (cd "$dir" && cat "$E2E_DIR/keys" | "./$program" >"$E2E_DIR/out" 2>"$E2E_DIR/err")
  else
    (cd "$dir" && "./$program" <"$E2E_DIR/keys" >"$E2E_DIR/out" 2>"$E2E_DIR/err")
  fi
  status=$?
  local again="(seed $seed, $PIECES pieces: $STORM keys $seed $PIECES | $program in a copy of the data)"
  [ $status -le 128 ] || e2e_fail "$what: ended by signal $((status - 128)) $again"$'\n'"$(tail -5 "$E2E_DIR/err")"
  ! grep -qE "runtime error:|AddressSanitizer|LeakSanitizer" "$E2E_DIR/err" ||
    e2e_fail "$what: sanitizer finding $again"$'\n'"$(head -30 "$E2E_DIR/err")"
  ending=$($STORM ending "$status" "$E2E_DIR/out") || e2e_fail "$what: unclean end $again"
  e2e_market readable "$E2E_DIR/out" || e2e_fail "$what: the transcript is not readable text $again"
  local length
  length=$(stat -c %s "$dir/MARKET.DAT")
  [ $((length % 232)) = 0 ] || e2e_fail "$what: MARKET.DAT is $length bytes, not whole records $again"
  ENDINGS+=("$program/$how/$seed: $ending")
}

ENDINGS=()
for bin in "${E2E_BUILDS[@]}"; do
  tag=$([ "$bin" = "$BLV_BIN" ] && echo normal || echo sanitizer)
  for program in BLVMENU BLVCHANG BLVANALY; do
    for how in file pipe; do
      for seed in $SEEDS; do
        storm_run "storm on $program from a $how ($tag build)" "$bin" "$program" "$seed" "$how"
      done
    done
  done
done
printf '%s\n' "${ENDINGS[@]}" | sort | uniq -c | sed 's/^/ends: /' | head -40

# ---- Raw bytes on the terminal device -------------------------------------
# Every byte but those the terminal itself turns into signals or flow control
# (Ctrl-C, Ctrl-Z, Ctrl-\, Ctrl-S, Ctrl-Q), sent in chunks. The program is
# then given time to take them all (until the screen stays the same), and
# ended with SIGTERM unless it ended by itself; either way cleanly.
terminal_storm() {  # terminal_storm BIN PROGRAM SEED
  local bin=$1 program=$2 seed=$3 dir what
  what="terminal storm on $program (seed $seed, $([ "$bin" = "$BLV_BIN" ] && echo normal || echo sanitizer) build)"
  dir=$E2E_DIR/terminal
  rm -rf "$dir" "$E2E_DIR"/terminal.asan* "$E2E_DIR"/terminal.ubsan* && mkdir "$dir"
  for p in BLVMENU BLVCHANG BLVANALY; do ln -s "$bin/$p" "$dir/$p"; done
  cp "$DATA" "$dir/MARKET.DAT"
  e2e_start -C "$dir" env "ASAN_OPTIONS=$ASAN_OPTIONS:log_path=$E2E_DIR/terminal.asan" \
    "UBSAN_OPTIONS=$UBSAN_OPTIONS:log_path=$E2E_DIR/terminal.ubsan" "./$program"
  case $program in
    BLVMENU) e2e_wait_for "Main Menu" ;;
    BLVCHANG) e2e_wait_for "Edit Menu" ;;
    BLVANALY) e2e_wait_for "<Y/N>" ;;
  esac
  local chunk
  python3 - "$seed" <<'PY' >"$E2E_DIR/terminal.keys"
import random, sys
rng = random.Random(int(sys.argv[1]))
keep = [b for b in range(256) if b not in (0x03, 0x1A, 0x1C, 0x13, 0x11)]
out = []
for _ in range(300):
    piece = rng.random()
    if piece < 0.3:
        out += [rng.choice(keep) for _ in range(rng.randint(1, 8))]
    elif piece < 0.6:
        out += list(rng.choice([b"y", b"n", b"a", b"c", b"v", b"e", b"12.5\r", b"?\r", b"4\r",
                                b"\r", b"\x1b", b"\x7f", b"\x08", b"\x1b[A", b"\x1bOP"]))
    else:
        out += list(rng.choice([b"\x1b[", b"\x1b[1;", b"\x1bO", b"\x1b[200~", b"\x1b[<0;1;1M",
                                b"\xc3\xa9", b"\xe2\x82\xac", b"\xff\xfe", b"\x1b\x1b[B"]))
print(" ".join("%02x" % b for b in out))
PY
  for chunk in $(fold -w 240 "$E2E_DIR/terminal.keys" | tr ' ' ','); do
    e2e_tmux send-keys -t e2e -H ${chunk//,/ } || e2e_fail "$what: tmux could not send the keys"
  done
  # Wait until the screen has not changed for a second (or the program ended).
  local before="" now stable=0 tries=$((E2E_TIMEOUT * 10))
  while [ $stable -lt 10 ] && [ ! -s "$E2E_DIR/status" ]; do
    now=$(e2e_screen)
    if [ "$now" = "$before" ]; then stable=$((stable + 1)); else stable=0; before=$now; fi
    tries=$((tries - 1))
    [ $tries -gt 0 ] || break
    sleep 0.1
  done
  [ -s "$E2E_DIR/status" ] || kill -TERM "$(e2e_pid)"
  e2e_wait_exit
  local status
  status=$(e2e_status)
  case $status in
    0 | 2 | 143) ;;
    *) e2e_fail "$what: exit status $status"$'\n'"$(e2e_screen)" ;;
  esac
  if ls "$E2E_DIR"/terminal.asan* "$E2E_DIR"/terminal.ubsan* >/dev/null 2>&1; then
    e2e_fail "$what: sanitizer finding:"$'\n'"$(head -30 "$E2E_DIR"/terminal.asan* "$E2E_DIR"/terminal.ubsan* 2>/dev/null)"
  fi
  e2e_expect_mode_restored
  local length
  length=$(stat -c %s "$dir/MARKET.DAT")
  [ $((length % 232)) = 0 ] || e2e_fail "$what: MARKET.DAT is $length bytes, not whole records"
}

for bin in "${E2E_BUILDS[@]}"; do
  seed=7
  for program in BLVMENU BLVCHANG BLVANALY; do
    terminal_storm "$bin" "$program" $seed
    seed=$((seed + 1))
  done
done

echo "ok"
