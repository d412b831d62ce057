#!/usr/bin/env bash
# Long keystroke storms: the storms of tests/e2e/storm_test.sh with new seeds
# and more input, for as long as asked. Each seed is run on each program, with
# its input from a file and through a pipe, on the normal build and, when it
# is there, the sanitizer build. Every run must end cleanly (its own exit, or
# exit status 2 with a standard fatal report), with no crash, no sanitizer
# finding, a readable transcript and MARKET.DAT still whole records. A failing
# run is kept in a folder with its keys and the command that repeats it.
#
#   bash bench/storm.sh [SECONDS [FIRST_SEED [PIECES]]]   (default 600 1000 20000)
#   BLV_BIN=/path/to/bin BLV_ASAN_BIN=/path/to/asan/bin bash bench/storm.sh
set -u

here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
seed=${2:-1000}
pieces=${3:-20000}
bin=${BLV_BIN:-$here/build/bin}
helpers=$here/tests/e2e
export BLV_BIN=$bin BLV_SOURCE_DIR=$here
source "$helpers/lib.sh" || exit 1
for program in BLVMENU BLVCHANG BLVANALY blvsample; do
  [ -x "$bin/$program" ] || { echo "no $program in $bin (build first)" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "python3 is needed for the storm generator" >&2; exit 1; }
e2e_builds
builds=("${E2E_BUILDS[@]}")

work=$(mktemp -d "${TMPDIR:-/tmp}/blv-storm.XXXXXX")
data=$work/storm.dat
"$bin/blvsample" "$data" || exit 1
e2e_market longer "$data" "$data" $(($(e2e_market count "$data") + 1500)) || exit 1

runs=0
failures=0
declare -A endings
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
  python3 "$helpers/storm_helper.py" keys "$seed" "$pieces" >"$work/keys"
  for b in "${builds[@]}"; do
    for program in BLVMENU BLVCHANG BLVANALY; do
      for how in file pipe; do
        dir=$work/run
        rm -rf "$dir" && mkdir "$dir"
        for p in BLVMENU BLVCHANG BLVANALY; do ln -s "$b/$p" "$dir/$p"; done
        cp "$data" "$dir/MARKET.DAT"
        if [ "$how" = pipe ]; then
          (cd "$dir" && cat "$work/keys" | "./$program" >"$work/out" 2>"$work/err")
        else
          (cd "$dir" && "./$program" <"$work/keys" >"$work/out" 2>"$work/err")
        fi
        status=$?
        runs=$((runs + 1))
        problem=""
        if [ $status -gt 128 ]; then
          problem="ended by signal $((status - 128))"
        elif grep -qE "runtime error:|AddressSanitizer|LeakSanitizer" "$work/err"; then
          problem="sanitizer finding"
        elif ! ending=$(python3 "$helpers/storm_helper.py" ending "$status" "$work/out" 2>&1); then
          problem=$ending
        elif ! e2e_market readable "$work/out" 2>"$work/readable"; then
          problem=$(cat "$work/readable")
        elif [ $(($(stat -c %s "$dir/MARKET.DAT") % 232)) != 0 ]; then
          problem="MARKET.DAT is not whole records"
        fi
        if [ -n "$problem" ]; then
          failures=$((failures + 1))
          kept=$work/failure-$failures
          mkdir "$kept" && cp "$work/keys" "$work/out" "$work/err" "$kept/" && cp -P "$dir"/* "$kept/"
          echo "FAIL seed $seed, $program from a $how, $b: $problem"
          echo "  again: python3 $helpers/storm_helper.py keys $seed $pieces > keys; (a copy of $data as MARKET.DAT) ./$program < keys"
          echo "  kept in $kept"
        else
          endings["$ending"]=$((${endings["$ending"]:-0} + 1))
        fi
      done
    done
  done
  seed=$((seed + 1))
done

echo "$runs runs, seeds up to $((seed - 1)), $pieces pieces each, $failures failed"
for e in "${!endings[@]}"; do echo "  ${endings[$e]} ended: $e"; done
if [ $failures -eq 0 ]; then rm -rf "$work"; else echo "failures kept in $work"; exit 1; fi
