#!/usr/bin/env bash
# Time of belvaro backtest over 1,000 stocks and 20 years of weekly prices
# (budget: 1 s), and how the time grows with stocks x weeks.
#
# A market of WEEKS weeks (default 1043) with seeded bull and bear stretches
# and STOCKS stocks (default 1000) of seeded random walks, one row a week
# each (a million rows), are written as CSV; belvaro backtest prints its
# figures to /dev/null. The median of RUNS runs (default 11) is printed, then
# the same for a quarter, a half and twice the stocks and for half the weeks,
# with the time per stock-week: linear growth keeps it about the same. The
# last line times the run with the page (-o) and --decisions as well.
#
#   bash bench/backtest.sh              (belvaro from build/bin)
#   BLV_BIN=/path/to/bin STOCKS=2000 RUNS=5 bash bench/backtest.sh
#
# Times come from hyperfine (apt package hyperfine) when it is installed,
# else from a small python loop that starts belvaro directly.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${BLV_BIN:-$here/build/bin}
stocks=${STOCKS:-1000}
weeks=${WEEKS:-1043}
runs=${RUNS:-11}
[ -x "$bin/belvaro" ] || { echo "no belvaro in $bin (build first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# write STOCKS WEEKS NAME: NAME-market.csv and NAME-prices.csv in $work.
write() {
  python3 - "$work/$3" "$1" "$2" <<'PY'
import datetime, random, sys
base, stocks, weeks = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(20261226)
first = datetime.date(2004, 1, 2)
days = [(first + datetime.timedelta(days=7 * k)).isoformat() for k in range(weeks)]
with open(base + "-market.csv", "w") as f:
    f.write("date,advancing,declining,dow,sp500\n")
    dow, sp = 10000.0, 1100.0
    for k in range(weeks):
        drift = 0.004 if (k // 150) % 2 == 0 else -0.004
        dow *= 1 + drift + rnd.uniform(-0.02, 0.02)
        sp *= 1 + drift + rnd.uniform(-0.02, 0.02)
        advancing = rnd.randint(800, 2200) + (300 if drift > 0 else -300)
        f.write("%s,%d,%d,%.2f,%.2f\n" % (days[k], advancing, 3000 - advancing, dow, sp))
with open(base + "-prices.csv", "w") as f:
    f.write("date,name,close\n")
    for s in range(stocks):
        price = rnd.uniform(5, 200)
        name = "STOCK %d" % s
        lines = []
        for k in range(weeks):
            lines.append("%s,%s,%.2f\n" % (days[k], name, price))
            price = max(1.0, price * (1 + rnd.uniform(-0.05, 0.052)))
        f.write("".join(lines))
PY
}

# median COMMAND...: the median time of COMMAND in ms.
median() {
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/times.json" \
      --output=null "$*" >/dev/null
    python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"] * 1000)' \
      "$work/times.json"
  else
    python3 - "$runs" "$@" <<'PY'
import os, statistics, subprocess, sys, time
runs, command = int(sys.argv[1]), sys.argv[2:]
def once():
    start = time.perf_counter_ns()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return (time.perf_counter_ns() - start) / 1e6
for _ in range(2):
    once()
print(statistics.median(once() for _ in range(runs)))
PY
  fi
}
how="python loop"
command -v hyperfine >/dev/null 2>&1 && how="hyperfine"

# measure STOCKS WEEKS: one line of figures.
measure() {
  local name="s$1-w$2"
  write "$1" "$2" "$name"
  "$bin/belvaro" backtest --csv --market "$work/$name-market.csv" "$work/$name-prices.csv" \
    >"$work/$name.csv"
  local replayed
  replayed=$(awk -F, '$1 == "ALL" { print $2 }' "$work/$name.csv")
  local ms
  ms=$(median "$bin/belvaro" backtest --market "$work/$name-market.csv" "$work/$name-prices.csv")
  python3 - "$1" "$2" "$ms" "$replayed" <<'PY'
import sys
stocks, weeks, ms, replayed = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
print("%5d stocks x %4d weeks (%s replayed): %7.1f ms, %.1f ns per stock-week" %
      (stocks, weeks, replayed, ms, ms * 1e6 / (stocks * weeks)))
PY
  [ "$1" = "$stocks" ] && [ "$2" = "$weeks" ] && echo "$ms" >"$work/main.ms"
  return 0
}

echo "belvaro backtest, median of $runs runs ($how):"
measure "$stocks" "$weeks"
measure $((stocks / 4)) "$weeks"
measure $((stocks / 2)) "$weeks"
measure $((stocks * 2)) "$weeks"
measure "$stocks" $((weeks / 2))
name="s$stocks-w$weeks"
ms=$(median "$bin/belvaro" backtest --market "$work/$name-market.csv" -o "$work/page.html" \
  --decisions "$work/decisions.csv" "$work/$name-prices.csv")
printf 'with the page (%.1f MB) and --decisions (%.1f MB): %.1f ms\n' \
  "$(python3 -c "import os; print(os.path.getsize('$work/page.html') / 1e6)")" \
  "$(python3 -c "import os; print(os.path.getsize('$work/decisions.csv') / 1e6)")" "$ms"
python3 - "$(cat "$work/main.ms")" "$stocks" "$weeks" <<'PY'
import sys
ms, stocks, weeks = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
budget = 1000 * stocks * weeks / (1000 * 1043)
print("budget %.0f ms for %d stocks x %d weeks: %s" % (budget, stocks, weeks,
                                                       "met" if ms <= budget else "NOT met"))
PY
