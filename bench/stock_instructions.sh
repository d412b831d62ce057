#!/usr/bin/env bash
# What one stock of the weekly run costs the processor, in instructions
# counted by callgrind (valgrind), which do not depend on the machine's load:
# two runs of BLVANALY on one thread (fewer stocks than the stock loop needs
# for its workers), over 300 and 500 records of bench/bench_market.py, and
# the difference of their counts divided by the 200 stocks between them, so
# that the start-up and the end of the run drop out (both transcripts are
# long enough to have started what a long transcript starts once).
#
#   bash bench/stock_instructions.sh      (programs from build/bin)
#   BLV_BIN=/path/to/bin bash bench/stock_instructions.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${BLV_BIN:-$here/build/bin}
program=$bin/BLVANALY
[ -x "$program" ] || { echo "no BLVANALY in $bin (build first)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed to count instructions" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to write the data file" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the instructions of a run over $1 records.
count() {
  local folder=$work/$1
  mkdir -p "$folder"
  python3 "$here/bench/bench_market.py" "$folder" "$1"
  ln -s "$program" "$folder/BLVANALY"
  (cd "$folder" && valgrind --tool=callgrind --callgrind-out-file=/dev/null ./BLVANALY \
    < keys > out 2> callgrind.txt)
  tail -n 1 "$folder/out" | grep -qx '...End of Job...' || { echo "run of $1 did not finish" >&2; exit 1; }
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$folder/callgrind.txt"
}

small=$(count 300)
large=$(count 500)
echo "instructions, 300 records: $small"
echo "instructions, 500 records: $large"
echo "instructions a stock:      $(( (large - small) / 200 ))"
