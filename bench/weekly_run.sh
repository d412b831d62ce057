#!/usr/bin/env bash
# Weekly analysis run over a large MARKET.DAT: builds a file of 32,767
# records (three market records and 32,764 stocks), runs BLVANALY over it
# with its keys from a file and its output to a file, and reports the time
# and the peak memory. A second, small run shows that the peak memory does
# not grow with the number of records.
#
#   bash bench/weekly_run.sh            (programs from build/bin)
#   BLV_BIN=/path/to/bin bash bench/weekly_run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${BLV_BIN:-$here/build/bin}
program=$bin/BLVANALY
[ -x "$program" ] || { echo "no BLVANALY in $bin (build first)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to write the data file" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Writes MARKET.DAT with $2 records and the keys of a whole run into folder $1.
make_run() {
  mkdir -p "$1"
  python3 "$here/bench/bench_market.py" "$1" "$2"
  ln -s "$program" "$1/BLVANALY"
}

# Runs the analysis in folder $1; prints "seconds peak-KiB".
measure() {
  local folder=$1
  if [ -x /usr/bin/time ]; then
    (cd "$folder" && /usr/bin/time -f '%e %M' -o time.txt ./BLVANALY < keys > out)
    cat "$folder/time.txt"
  else
    # No time(1): the shell's own clock and the child's peak from getrusage,
    # which also counts the launcher's pages copied before the program starts:
    # an upper bound.
    python3 - "$folder" <<'PY'
import resource, subprocess, sys, time
folder = sys.argv[1]
start = time.monotonic()
with open(folder + '/keys', 'rb') as keys, open(folder + '/out', 'wb') as out:
    subprocess.run(['./BLVANALY'], cwd=folder, stdin=keys, stdout=out, check=True)
print('%.2f %d' % (time.monotonic() - start, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
PY
  fi
  tail -n 1 "$folder/out" | grep -qx '...End of Job...' || { echo "run in $folder did not finish" >&2; exit 1; }
}

make_run "$work/big" 32767
make_run "$work/small" 100
read -r big_seconds big_kib < <(measure "$work/big")
read -r small_seconds small_kib < <(measure "$work/small")
stocks=$(grep -c '^Enter this weeks closing price' "$work/big/out")

echo "records:      32767 ($stocks stocks, $(stat -c %s "$work/big/MARKET.DAT") bytes)"
echo "elapsed:      ${big_seconds} s"
bound=""
[ -x /usr/bin/time ] || bound=" (upper bound: install time(1) for the exact figure)"
echo "peak memory:  ${big_kib} KiB (a run of 100 records: ${small_kib} KiB)$bound"
