#!/usr/bin/env bash
# The kill sweep: `belvaro week`, `belvaro import` and `belvaro undo` (of a
# week just run) on a market of COUNT records (12,000 unless told) killed
# with SIGKILL, process group and all (BLVANALY under `week` too), at RUNS
# moments spread over the length of an undisturbed run. After each kill:
#
#   - MARKET.DAT must be exactly the old file or exactly the new one;
#   - the journal must agree with it: `belvaro weeks --json` and its
#     standard error, the times of the rows aside, say what they said
#     before the run for the old file and after an undisturbed run for the
#     new one (a MARKET.DAT that matches neither end of the journal's last
#     change would be reported on standard error);
#   - the next program that locks MARKET.DAT (the record editor) leaves no
#     temporary file in the folder.
#
# It prints one line per command and a total, and exits 1 when any run broke
# one of these.
#
#   bash bench/kill_sweep.sh                 (build/bin; a minute or two)
#   RUNS=500 COUNT=32767 COMMANDS="week undo" bash bench/kill_sweep.sh
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${BLV_BIN:-$here/build/bin}
runs=${RUNS:-100}
count=${COUNT:-12000}
for tool in python3 cmp setsid; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ -x "$bin/belvaro" ] && [ -x "$bin/BLVANALY" ] && [ -x "$bin/BLVCHANG" ] && [ -x "$bin/blvsample" ] ||
  { echo "no belvaro, BLVANALY, BLVCHANG or blvsample in $bin (build first)" >&2; exit 1; }
belvaro=$bin/belvaro
export PYTHONPATH=$here/tests/e2e${PYTHONPATH:+:$PYTHONPATH}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/blvsample" "$work/sample.dat"
python3 "$here/tests/e2e/market_helper.py" longer "$work/sample.dat" "$work/market.dat" "$count"
mkdir "$work/f"
cp "$work/market.dat" "$work/f/MARKET.DAT"
"$belvaro" -d "$work/f" export -o "$work/market.csv" 2>/dev/null
# An import that changes every record, and a price for every stock.
python3 "$here/bench/sweep_inputs.py" "$work/market.csv" "$work/import.csv" "$work/prices.csv"

arguments() {
  case $1 in
    import) args=(import "$work/import.csv") ;;
    week) args=(week --advancing 900 --declining 700 --dow 3020 --sp500 402.5
                -o "$work/t.txt" "$work/prices.csv") ;;
    undo) args=(undo) ;;
  esac
}
# A fresh data folder: the market, and for undo the files a week left.
fresh() {
  rm -rf "$work/f" "$work/t.txt"
  cp -r "$work/start" "$work/f"
}
# What the journal says of the folder, without the times of its rows.
journal_says() {
  "$belvaro" -d "$work/f" weeks --json 2>&1 | grep -v '"run_at"'
}
# The next program to lock MARKET.DAT, which removes the temporary files a
# run left: the record editor, its input at its end before its first key
# (belvaro's commands that only read take no lock).
lock_once() {
  (cd "$work/f" && "$bin/BLVCHANG" </dev/null >/dev/null 2>&1)
}
now_us() { date +%s%6N; }

total=0 bad=0
for name in ${COMMANDS:-week import undo}; do
  rm -rf "$work/start"
  mkdir "$work/start"
  cp "$work/market.dat" "$work/start/MARKET.DAT"
  if [ "$name" = undo ]; then
    arguments week
    "$belvaro" -d "$work/start" "${args[@]}" >/dev/null 2>&1 || { echo "week fails without a kill" >&2; exit 1; }
    rm -f "$work/t.txt"
  fi
  arguments "$name"
  cp "$work/start/MARKET.DAT" "$work/old.dat"
  fresh
  journal_says >"$work/old.journal"
  start=$(now_us)
  "$belvaro" -d "$work/f" "${args[@]}" >/dev/null 2>&1 || { echo "$name fails without a kill" >&2; exit 1; }
  length=$(( $(now_us) - start ))
  cp "$work/f/MARKET.DAT" "$work/new.dat"
  journal_says >"$work/new.journal"
  old=0 new=0 broken=0 disagree=0 left=0
  for n in $(seq 1 "$runs"); do
    fresh
    # Moments from the start to a little past the undisturbed run's end.
    delay=$(( length * (n - 1) * 11 / (10 * runs) ))
    setsid "$belvaro" -d "$work/f" "${args[@]}" >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
    # The group exists once setsid has run; until then the kill is tried again.
    until kill -9 -- -"$pid" 2>/dev/null; do kill -0 "$pid" 2>/dev/null || break; done
    wait "$pid" 2>/dev/null
    # BLVANALY may still be ending: it is in the same group.
    while kill -0 -- -"$pid" 2>/dev/null; do sleep 0.01; done
    if cmp -s "$work/f/MARKET.DAT" "$work/new.dat"; then new=$((new + 1)) state=new
    elif cmp -s "$work/f/MARKET.DAT" "$work/old.dat"; then old=$((old + 1)) state=old
    else broken=$((broken + 1)) state=; echo "  broken: $name killed after ${delay} us"; fi
    if [ -n "$state" ] && ! journal_says | cmp -s - "$work/$state.journal"; then
      disagree=$((disagree + 1))
      echo "  journal: $name killed after ${delay} us, $state file: $(journal_says | diff "$work/$state.journal" - | grep '^[<>]' | head -4 | tr '\n' ' ')"
    fi
    lock_once
    if ls -A "$work/f" | grep -q '^\.'; then
      left=$((left + 1)); echo "  left: $name killed after ${delay} us: $(ls -A "$work/f" | grep '^\.' | head -3)"
    fi
  done
  printf '%-7s %d records, run %d ms: kills %d  old %d  new %d  broken %d  journal disagrees %d  left %d\n' \
    "$name" "$count" $((length / 1000)) "$runs" "$old" "$new" "$broken" "$disagree" "$left"
  total=$((total + runs))
  bad=$((bad + broken + disagree + left))
done
echo "total: $total kills, $bad not sound"
[ "$bad" -eq 0 ]
