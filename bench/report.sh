#!/usr/bin/env bash
# belvaro report over the largest MARKET.DAT (32,767 records: three market
# records and 32,764 stocks with 41 weeks of seeded random prices, half of
# them owned), and over a quarter of it: the time a stock stays the same,
# and memory grows only by MARKET.DAT's bytes (232 a record), read once as a
# snapshot and held while the page is written. Goal on the largest file: <= 0.5 s and
# <= 32 MB peak.
#
# Each run writes report.html in the data folder (the page made durable and
# renamed into place, as a user's run does). Times and peaks come from
# /usr/bin/time -f '%e %M'; the median time and the largest peak of RUNS
# runs (default 11) are printed, with the page's size.
#
#   bash bench/report.sh              (belvaro from build/bin)
#   BLV_BIN=/path/to/bin RUNS=21 bash bench/report.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${BLV_BIN:-$here/build/bin}
runs=${RUNS:-11}
[ -x "$bin/belvaro" ] || { echo "no belvaro in $bin (build first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time (apt package time) is needed" >&2; exit 1; }

# The record codec of the tests writes the data file.
export PYTHONPATH=$here/tests/e2e${PYTHONPATH:+:$PYTHONPATH}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# market FOLDER STOCKS: a MARKET.DAT of the market records and STOCKS stocks.
market() {
  mkdir -p "$1"
  python3 - "$1/MARKET.DAT" "$2" <<'PY'
import random, sys
from market_record import encode as record
path, stocks = sys.argv[1], int(sys.argv[2])
rnd = random.Random(20261223)
def walk(start, step):
    prices, p = [], start
    for _ in range(41):
        prices.append(round(p, 2))
        p = max(1.0, p * (1 + rnd.uniform(-step, step)))
    return prices
with open(path, "wb") as f:
    f.write(record("ADVANCE/DECLINE", 0, "", 0, [rnd.uniform(1500, 2500) for _ in range(41)]))
    f.write(record("DOW JONES", 0, "Dow Jones Industrial Average", 0, walk(3000, 0.02)))
    f.write(record("S&P 500", 0, "Standard & Poors 500", 0, walk(400, 0.02)))
    for k in range(stocks):
        prices = walk(rnd.uniform(5, 200), 0.05)
        owned = round(prices[0] * rnd.uniform(0.8, 1.2), 2) if k % 2 else 0
        f.write(record("STOCK %d" % k, owned, "Line of business %d" % k,
                       round(prices[0] / rnd.uniform(5, 25), 2), prices))
PY
}

# measure FOLDER STOCKS: "median-seconds peak-KiB page-bytes" of RUNS runs.
measure() {
  local folder=$1 stocks=$2 i
  "$bin/belvaro" -d "$folder" report 2>/dev/null
  local sections
  sections=$(grep -c '<article class="stock"' "$folder/report.html")
  [ "$sections" = "$stocks" ] || { echo "the page has $sections stock sections, not $stocks" >&2; exit 1; }
  : >"$work/times"
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%e %M' -a -o "$work/times" "$bin/belvaro" -d "$folder" report 2>/dev/null
  done
  python3 - "$work/times" "$(stat -c %s "$folder/report.html")" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
print("%.3f %d %s" % (statistics.median(float(r[0]) for r in rows), max(int(r[1]) for r in rows),
                      sys.argv[2]))
PY
}

market "$work/large" 32764
market "$work/quarter" 8191
read -r large_s large_k large_bytes < <(measure "$work/large" 32764)
read -r quarter_s quarter_k quarter_bytes < <(measure "$work/quarter" 8191)

python3 - "$runs" "$large_s" "$large_k" "$large_bytes" "$quarter_s" "$quarter_k" "$quarter_bytes" <<'PY'
import sys
runs = int(sys.argv[1])
large_s, large_k, large_b, quarter_s, quarter_k, quarter_b = map(float, sys.argv[2:])
print("belvaro report, %d runs each (median time, largest peak), /usr/bin/time" % runs)
print("  32,767 records: %.3f s  %6.1f MB peak  page %.1f MB  (%.1f us a stock)" %
      (large_s, large_k / 1024, large_b / 1e6, large_s / 32764 * 1e6))
print("   8,194 records: %.3f s  %6.1f MB peak  page %.1f MB  (%.1f us a stock)" %
      (quarter_s, quarter_k / 1024, quarter_b / 1e6, quarter_s / 8191 * 1e6))
met = large_s <= 0.5 and large_k <= 32 * 1024
print("goal <= 0.5 s and <= 32 MB on 32,767 records: %s" % ("met" if met else "NOT met"))
PY
