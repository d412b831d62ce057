#!/usr/bin/env bash
# The I/O-error sweep: every command that changes the data folder is run
# once for each call of each file system call it makes, with that one call
# failing (strace -e inject=CALL:error=ERR:when=N, counted per process and
# thread, so BLVANALY under `week` meets the fault at its own N-th call too).
# `undo` is swept too, from a folder where a week has just been run. After
# each run the outcome must be one of the two honest ones:
#
#   done    status 0, MARKET.DAT the new file and the journal saying what
#           it said after an undisturbed run (a warning may say what failed
#           after the change was stored)
#   failed  status 1 to 3, MARKET.DAT exactly the old file and the journal
#           saying what it said before (a row the run left does not count),
#           or 127, the loader's, when the fault keeps belvaro from
#           starting at all
#
# What the journal says is `belvaro weeks --json` and its standard error,
# without the times of the rows: the calendar, the changes that count, a
# change from outside. Anything else is counted and printed: "lie" (status
# 0 with the old file, or a failure status with the new one), "broken"
# (neither file), "journal" (the right file, the journal at odds with it)
# and "left" (a temporary file still in the folder after the run and after
# the next program that locks MARKET.DAT, which removes what a run could
# not). The journal's own calls (MARKET.JNL's open, write, sync ...) are
# among those swept: each line names their numbers, and a command that
# makes no write or fsync of the journal fails the sweep. The script prints
# one line per command and call, and a total; it exits 1 when any run was
# not honest.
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
[ -x "$bin/belvaro" ] && [ -x "$bin/BLVANALY" ] && [ -x "$bin/BLVCHANG" ] && [ -x "$bin/blvsample" ] ||
  { echo "no belvaro, BLVANALY, BLVCHANG or blvsample in $bin (build first)" >&2; exit 1; }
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
    undo) args=(undo) ;;
  esac
}
# A fresh data folder: the sample, and for undo the files a week left.
fresh() {
  rm -rf "$work/f" "$work"/t*.txt
  cp -r "$work/start" "$work/f"
}
# The next program to lock MARKET.DAT, which removes the temporary files a
# run left: the record editor, its input at its end before its first key
# (belvaro's commands that only read take no lock).
lock_once() {
  (cd "$work/f" && "$bin/BLVCHANG" </dev/null >/dev/null 2>&1)
}
# What the journal says of the folder, without the times of its rows.
journal_says() {
  "$belvaro" -d "$work/f" weeks --json 2>&1 | grep -v '"run_at"'
}

total_runs=0 total_bad=0
for name in ${COMMANDS:-import history week week-backup undo}; do
  rm -rf "$work/start"
  mkdir "$work/start"
  cp "$work/sample.dat" "$work/start/MARKET.DAT"
  if [ "$name" = undo ]; then
    arguments week
    "$belvaro" -d "$work/start" "${args[@]}" >/dev/null 2>&1 || { echo "week fails without a fault" >&2; exit 1; }
    rm -f "$work"/t*.txt
  fi
  arguments "$name"
  cp "$work/start/MARKET.DAT" "$work/old.dat"
  fresh
  journal_says >"$work/old.journal"
  "$belvaro" -d "$work/f" "${args[@]}" >/dev/null 2>&1 || { echo "$name fails without a fault" >&2; exit 1; }
  cp "$work/f/MARKET.DAT" "$work/new.dat"
  journal_says >"$work/new.journal"
  cmp -s "$work/old.journal" "$work/new.journal" && { echo "$name: the journal says nothing new" >&2; exit 1; }
  for call in $calls; do
    # The most calls any one process or thread makes, and the numbers of
    # those of the journal (-y names each descriptor's file).
    fresh
    strace -f -qq -y -o "$work/trace" -e trace="$call" "$belvaro" -d "$work/f" "${args[@]}" >/dev/null 2>&1
    most=$(awk '$2 !~ /resumed>/ { n[$1]++ } END { m = 0; for (p in n) if (n[p] > m) m = n[p]; print m }' "$work/trace")
    journal=$(awk '$2 !~ /resumed>/ { n[$1]++; if (/MARKET\.JNL/) j = j (j ? "," : "") "#" n[$1] } END { print j }' "$work/trace")
    if [ -z "$journal" ] && { [ "$call" = write ] || [ "$call" = fsync ]; }; then
      echo "  not swept: $name makes no $call of the journal"
      total_bad=$((total_bad + 1))
    fi
    [ "$most" -gt 0 ] || continue
    for error in $errors; do
      runs=0 done=0 failed=0 lie=0 broken=0 disagree=0 left=0
      for n in $(seq 1 "$most"); do
        fresh
        strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:error=$error:when=$n" \
          "$belvaro" -d "$work/f" "${args[@]}" >/dev/null 2>"$work/err"
        status=$?
        runs=$((runs + 1))
        if cmp -s "$work/f/MARKET.DAT" "$work/new.dat"; then state=new
        elif cmp -s "$work/f/MARKET.DAT" "$work/old.dat"; then state=old
        else state=broken; fi
        if [ "$state" != broken ] && ! journal_says | cmp -s - "$work/$state.journal"; then
          disagree=$((disagree + 1))
          echo "  journal: $name, $call #$n $error: status $status, $state file: $(journal_says | diff "$work/$state.journal" - | grep '^[<>]' | head -4 | tr '\n' ' ')"
        fi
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
          lock_once
          if ls -A "$work/f" | grep -q '^\.'; then
            left=$((left + 1)); echo "  left: $name, $call #$n $error: $(ls -A "$work/f" | grep '^\.' | head -3)"
          fi
        fi
      done
      printf '%-12s %-10s %-7s runs %5d  done %5d  failed %5d  lie %d  broken %d  journal %d  left %d%s\n' \
        "$name" "$call" "$error" "$runs" "$done" "$failed" "$lie" "$broken" "$disagree" "$left" \
        "${journal:+  (journal calls $journal)}"
      total_runs=$((total_runs + runs))
      total_bad=$((total_bad + lie + broken + disagree + left))
    done
  done
done
echo "total: $total_runs runs, $total_bad not honest"
[ "$total_bad" -eq 0 ]
