#!/usr/bin/env bash
# Time to write the HTML report of 1,000 stocks (budget: 1 s).
#
# MARKET.DAT holds the three market records and STOCKS stocks (default 1000)
# with 41 weeks of seeded random prices, half of them owned. belvaro report
# writes the page to a file; the median of RUNS runs (default 21) is printed,
# with the page's size and the time per stock.
#
#   bash bench/report.sh              (belvaro from build/bin)
#   BLV_BIN=/path/to/bin STOCKS=5000 RUNS=11 bash bench/report.sh
#
# Times come from hyperfine (apt package hyperfine) when it is installed,
# else from a small python loop that starts belvaro directly.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${BLV_BIN:-$here/build/bin}
stocks=${STOCKS:-1000}
runs=${RUNS:-21}
[ -x "$bin/belvaro" ] || { echo "no belvaro in $bin (build first)" >&2; exit 1; }

# The record codec of the tests writes the data file.
export PYTHONPATH=$here/tests/e2e${PYTHONPATH:+:$PYTHONPATH}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/MARKET.DAT" "$stocks" <<'PY'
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

command=("$bin/belvaro" -d "$work" report -o "$work/report.html")
"${command[@]}"
sections=$(grep -c '<article class="stock"' "$work/report.html")
[ "$sections" = "$stocks" ] || { echo "the page has $sections stock sections, not $stocks" >&2; exit 1; }
size=$(stat -c %s "$work/report.html")

if command -v hyperfine >/dev/null 2>&1; then
  hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/times.json" "${command[*]}" >/dev/null
  median=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"] * 1000)' "$work/times.json")
  how="hyperfine, median of $runs runs"
else
  median=$(python3 - "$runs" "${command[@]}" <<'PY'
import os, statistics, sys, time
runs, command = int(sys.argv[1]), sys.argv[2:]
def once():
    start = time.perf_counter_ns()
    pid = os.posix_spawn(command[0], command, os.environ)
    os.waitpid(pid, 0)
    return (time.perf_counter_ns() - start) / 1e6
for _ in range(3):
    once()
print(statistics.median(once() for _ in range(runs)))
PY
)
  how="python loop, median of $runs runs"
fi

python3 - "$median" "$stocks" "$size" "$how" <<'PY'
import sys
median, stocks, size, how = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
print("report of %d stocks: %.1f ms (%s), %.3f ms per stock, page %.1f MB" %
      (stocks, median, how, median / stocks, size / 1e6))
print("budget 1000 ms for 1,000 stocks: %s" %
      ("met" if median * 1000 / stocks <= 1000 else "NOT met"))
PY
