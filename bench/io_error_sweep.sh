#!/usr/bin/env bash
# The I/O-error sweep: every command that changes the data folder is run
# once for each call of each file system call it makes, with that one call
# failing (strace -e inject=CALL:error=ERR:when=N, counted per process and
# thread, so BLVANALY under `week` meets the fault at its own N-th call too).
# After each run the outcome must be one of the two honest ones:
#
#   done    status 0 and MARKET.DAT the new file (a warning may say what
#           failed after it was stored)
#   failed  status 1 to 3 and MARKET.DAT exactly the old file (or 127, the
#           loader's, when the fault keeps belvaro from starting at all)
#
# Anything else is counted and printed: "lie" (status 0 with the old file,
# or a failure status with the new one), "broken" (neither file), and
# "left" (a temporary file still in the folder after the run and after the
# next program that locks MARKET.DAT, which removes what a run could not). The script prints one line per command and call, and a total;
# it exits 1 when any run was not honest.
#
#   bash bench/io_error_sweep.sh                      (build/bin; a few minutes)
#   CALLS="write fsync" ERRORS=ENOSPC COMMANDS=import bash bench/io_error_sweep.sh
set -uo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${BLV_BIN:-$here/build/bin}
calls=${CALLS:-"openat read pread64 write pwrite64 lseek fsync fdatasync ftruncate fchmod fchown rename unlink unlinkat close flock fcntl dup2 fstat newfstatat statx getdents64 mkdir"}
errors=${ERRORS:-"EIO ENOSPC"}
for tool in strace python3 cmp; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ -x "$bin/belvaro" ] && [ -x "$bin/BLVANALY" ] && [ -x "$bin/blvsample" ] ||
  { echo "no belvaro, BLVANALY or blvsample in $bin (build first)" >&2; exit 1; }
belvaro=$bin/belvaro

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/blvsample" "$work/sample.dat"
mkdir "$work/f"
cp "$work/sample.dat" "$work/f/MARKET.DAT"
"$belvaro" -d "$work/f" export -o "$work/market.csv"
# An import that changes every record: the prices one cent up.
python3 "$here/bench/sweep_inputs.py" "$work/market.csv" "$work/import.csv" "$work/prices.csv" "$work/daily.csv"
stock=$(sed -n 5p "$work/market.csv" | cut -d, -f2)

# The commands, each with the arguments after -d DIR.
week=(week --advancing 900 --declining 700 --dow 3020 --sp500 402.5 -o "$work/t.txt")
arguments() {
  case $1 in
    import) args=(import "$work/import.csv") ;;
    history) args=(history "$stock" "$work/daily.csv") ;;
    week) args=("${week[@]}" "$work/prices.csv") ;;
    week-backup) args=("${week[@]}" --backup "$work/prices.csv") ;;
  esac
}
# A fresh data folder holding the sample.
fresh() {
  rm -rf "$work/f" "$work"/t*.txt
  mkdir "$work/f"
  cp "$work/sample.dat" "$work/f/MARKET.DAT"
}

total_runs=0 total_bad=0
for name in ${COMMANDS:-import history week week-backup}; do
  arguments "$name"
  fresh
  "$belvaro" -d "$work/f" "${args[@]}" >/dev/null 2>&1 || { echo "$name fails without a fault" >&2; exit 1; }
  cp "$work/f/MARKET.DAT" "$work/new.dat"
  for call in $calls; do
    # The most calls any one process or thread makes.
    fresh
    strace -f -qq -o "$work/trace" -e trace="$call" "$belvaro" -d "$work/f" "${args[@]}" >/dev/null 2>&1
    most=$(awk '$2 !~ /resumed>/ { n[$1]++ } END { m = 0; for (p in n) if (n[p] > m) m = n[p]; print m }' "$work/trace")
    [ "$most" -gt 0 ] || continue
    for error in $errors; do
      runs=0 done=0 failed=0 lie=0 broken=0 left=0
      for n in $(seq 1 "$most"); do
        fresh
        strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:error=$error:when=$n" \
          "$belvaro" -d "$work/f" "${args[@]}" >/dev/null 2>"$work/err"
        status=$?
        runs=$((runs + 1))
        if cmp -s "$work/f/MARKET.DAT" "$work/new.dat"; then state=new
        elif cmp -s "$work/f/MARKET.DAT" "$work/sample.dat"; then state=old
        else state=broken; fi
        case $status:$state in
          0:new) done=$((done + 1)) ;;
          0:old) lie=$((lie + 1)); echo "  lie: $name, $call #$n $error: status 0, old file: $(head -c 200 "$work/err")" ;;
          *:old) failed=$((failed + 1)) ;;
          *:broken) broken=$((broken + 1)); echo "  broken: $name, $call #$n $error: status $status: $(head -c 200 "$work/err")" ;;
          *) lie=$((lie + 1)); echo "  lie: $name, $call #$n $error: status $status, $state file: $(head -c 200 "$work/err")" ;;
        esac
        # A temporary file may stay only when the fault kept it from being
        # removed; the next program that locks MARKET.DAT removes it.
        if [ "$status" -le 3 ] && ls -A "$work/f" | grep -q '^\.'; then
          "$belvaro" -d "$work/f" export >/dev/null 2>&1
          if ls -A "$work/f" | grep -q '^\.'; then
            left=$((left + 1)); echo "  left: $name, $call #$n $error: $(ls -A "$work/f" | grep '^\.' | head -3)"
          fi
        fi
      done
      printf '%-14s %-10s %-7s runs %5d  done %5d  failed %5d  lie %d  broken %d  left %d\n' \
        "$name" "$call" "$error" "$runs" "$done" "$failed" "$lie" "$broken" "$left"
      total_runs=$((total_runs + runs))
      total_bad=$((total_bad + lie + broken + left))
    done
  done
done
echo "total: $total_runs runs, $total_bad not honest"
[ "$total_bad" -eq 0 ]
