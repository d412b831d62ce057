#!/usr/bin/env bash
# The weekly run over 32,767 records measured against its floor: what copying
# the same bytes costs with no analysis at all.
#
# MARKET.DAT holds the three market records and 32,764 stocks (names, lines
# of business, earnings, purchase prices and 41 weeks of prices from a random
# walk). BLVANALY reads its keys from a file (no backup, the four figures,
# the key after the market summaries, then a price for each stock and a SPLIT
# for every thousandth) and writes its transcript to a file. In the same run
# the script times the floor: `cp` of MARKET.DAT plus `cp` of the run's
# transcript, every byte the run reads and writes, without the computing.
# It prints the medians, the ratio of the run to the floor, and the run's
# peak memory (and that of a run over 100 records, which must be the same),
# with the part that is shared libraries.
#
#   bash bench/weekly_floor.sh              (programs from build/bin)
#   BLV_BIN=/path/to/bin RUNS=21 bash bench/weekly_floor.sh
#
# Timing by hyperfine when it is installed (apt package hyperfine), otherwise
# a loop timed with date +%s%N that takes the run and the floor in turn and
# also prints the median ratio of each run to the floor taken after it;
# medians over RUNS runs (at least 11) after a warm-up run; the data file is
# put back before every run of the analysis and of the floor, untimed. Peak
# memory from /usr/bin/time (apt package time), otherwise from wait4 through
# python (then at most python's own peak). The shared
# libraries' part is their resident pages at the program's first key wait,
# from /proc/PID/smaps.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${BLV_BIN:-$here/build/bin}
runs=${RUNS:-11}
[ "$runs" -ge 11 ] || { echo "RUNS must be at least 11" >&2; exit 1; }
[ -x "$bin/BLVANALY" ] || { echo "no BLVANALY in $bin (build first)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to write the data file" >&2; exit 1; }
# The record codec of the tests writes the data file.
export PYTHONPATH=$here/tests/e2e${PYTHONPATH:+:$PYTHONPATH}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run"
ln -s "$bin/BLVANALY" "$work/run/BLVANALY"

python3 - "$work" <<'PY'
import random, sys
from market_record import encode as record
work = sys.argv[1]
COUNT = 32767
rng = random.Random(7)
first = ["Acme", "Allied", "Atlas", "Beacon", "Central", "Delta", "Eastern", "First",
         "General", "Global", "Harbor", "Inland", "Liberty", "Midland", "National",
         "Northern", "Pacific", "Pioneer", "Southern", "Summit", "United", "Western"]
second = ["Tools", "Motors", "Foods", "Energy", "Mining", "Steel", "Textiles", "Chemical",
          "Airlines", "Railways", "Paper", "Electric", "Petroleum", "Drugs", "Radio"]
business = {"Tools": "Hand and machine tools", "Motors": "Automobiles and parts",
            "Foods": "Packaged foods", "Energy": "Electric and gas utilities",
            "Mining": "Metals and mining", "Steel": "Steel producers",
            "Textiles": "Textiles and apparel", "Chemical": "Industrial chemicals",
            "Airlines": "Air transport", "Railways": "Rail freight", "Paper": "Paper and forest products",
            "Electric": "Electrical equipment", "Petroleum": "Oil and gas", "Drugs": "Pharmaceuticals",
            "Radio": "Consumer electronics"}

def cents(x):
    return round(x * 100) / 100

def walk(start, step, count=41):
    # Most recent week first: walk back in time from this week's level.
    prices, level = [], start
    for _ in range(count):
        prices.append(cents(level))
        level = max(0.5, level * (1 + rng.uniform(-step, step)))
    return prices

keys = [b"N", b"1380\r", b"1215\r", b"3412.75\r", b"408.5\r", b" "]
with open(work + "/MARKET.DAT", "wb") as out:
    out.write(record("A/D Line", 0, "Advances less declines", 0,
                     [float(15000 - 40 * i + rng.randint(-60, 60)) for i in range(16)]))
    out.write(record("Dow Jones Ind", 0, "Index", 0, walk(3400, 0.02)))
    out.write(record("S&P 500", 0, "Index", 0, walk(405, 0.02)))
    for n in range(4, COUNT + 1):
        a, b = rng.choice(first), rng.choice(second)
        prices = walk(rng.uniform(5, 150), 0.04)
        owned = cents(prices[rng.randint(5, 40)]) if rng.random() < 0.3 else 0.0
        earnings = cents(prices[0] / rng.uniform(8, 30)) if rng.random() < 0.9 else 0.0
        out.write(record("%s %s %05d" % (a, b, n), owned, business[b], earnings, prices))
        price = b"%.2f" % cents(prices[0] * (1 + rng.uniform(-0.05, 0.05)))
        keys.append(b"SPLIT\r2\r%s\r" % price if n % 1000 == 0 else price + b"\r")
with open(work + "/keys", "wb") as k:
    k.write(b"".join(keys))
PY
mv "$work/MARKET.DAT" "$work/pristine.dat"

restore="cp $work/pristine.dat $work/run/MARKET.DAT"
weekly="cd $work/run && ./BLVANALY <$work/keys >$work/run/out"
floor="cp $work/run/MARKET.DAT $work/copy.dat && cp $work/run/out $work/out.copy"

# Once first: the run must end as it should, or its time means nothing.
eval "$restore"
eval "$weekly" || { echo "the weekly run ended with status $?" >&2; exit 1; }
[ "$(tail -n 1 "$work/run/out")" = "...End of Job..." ] || { echo "the weekly run did not finish" >&2; exit 1; }
stocks=$(grep -c '^Enter this weeks closing price' "$work/run/out")
[ "$stocks" = 32764 ] || { echo "the run priced $stocks stocks, not 32764" >&2; exit 1; }
cmp -s "$work/pristine.dat" "$work/run/MARKET.DAT" && { echo "the run left MARKET.DAT unchanged" >&2; exit 1; }

# stats NAME: median, lowest and highest of the nanoseconds in $work/NAME,
# in seconds.
stats() {
  sort -n "$work/$1" | awk '{ t[NR] = $1 } END {
    m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "%.4f %.4f %.4f\n", m / 1e9, t[1] / 1e9, t[NR] / 1e9 }'
}

# hyperfine_seconds NAME PREPARE COMMAND: median, lowest and highest.
hyperfine_seconds() {
  hyperfine --style none --warmup 1 --runs "$runs" --prepare "$2" \
    --export-json "$work/$1.json" "$3" >/dev/null 2>"$work/$1.log"
  python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print("%.4f %.4f %.4f" % (r["median"], r["min"], r["max"]))' "$work/$1.json"
}

# nanoseconds COMMAND: the time COMMAND takes.
nanoseconds() {
  local start end
  start=$(date +%s%N)
  eval "$1"
  end=$(date +%s%N)
  echo $((end - start))
}

paired=""
if command -v hyperfine >/dev/null 2>&1; then
  read -r run_median run_low run_high < <(hyperfine_seconds weekly "$restore" "$weekly")
  read -r floor_median floor_low floor_high < <(hyperfine_seconds floor "$restore" "$floor")
else
  # The run and the floor taken in turn, after a warm-up of each, so that
  # both meet the load of the same moments; the ratio of each pair too.
  eval "$restore" && eval "$weekly" && eval "$restore" && eval "$floor"
  : >"$work/weekly"
  : >"$work/floor"
  : >"$work/pairs"
  for ((i = 0; i < runs; i++)); do
    eval "$restore"
    w=$(nanoseconds "$weekly")
    eval "$restore"
    f=$(nanoseconds "$floor")
    echo "$w" >>"$work/weekly"
    echo "$f" >>"$work/floor"
    awk -v w="$w" -v f="$f" 'BEGIN { printf "%.0f\n", w / f * 1e9 }' >>"$work/pairs"
  done
  read -r run_median run_low run_high < <(stats weekly)
  read -r floor_median floor_low floor_high < <(stats floor)
  read -r pair_median pair_low pair_high < <(stats pairs)
  paired=$(printf '%.1f (%.1f to %.1f)' "$pair_median" "$pair_low" "$pair_high")
fi

# peak FOLDER KEYS: the peak resident memory of one run in KiB.
peak() {
  if [ -x /usr/bin/time ]; then
    (cd "$1" && /usr/bin/time -f %M -o "$work/peak" ./BLVANALY <"$2" >"$1/out")
    tail -n 1 "$work/peak"
  else
    python3 -c 'import os, sys
os.chdir(sys.argv[1])
actions = [(os.POSIX_SPAWN_OPEN, 0, sys.argv[2], os.O_RDONLY, 0),
           (os.POSIX_SPAWN_OPEN, 1, "out", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
pid = os.posix_spawn("./BLVANALY", ["./BLVANALY"], os.environ, file_actions=actions)
print("%d*" % os.wait4(pid, 0)[2].ru_maxrss)' "$1" "$2"
  fi
}
eval "$restore"
big_peak=$(peak "$work/run" "$work/keys")
# The same run over the first 100 records: the peak must not depend on the count.
mkdir "$work/small"
ln -s "$bin/BLVANALY" "$work/small/BLVANALY"
head -c $((100 * 232)) "$work/pristine.dat" >"$work/small/MARKET.DAT"
small_peak=$(peak "$work/small" "$work/keys" || true)

# Resident pages of the shared libraries (and of everything) at the first
# key wait: the program waits on an empty pipe while smaps is read.
libraries=$(python3 - "$work/small" <<'PY'
import os, sys, time
os.chdir(sys.argv[1])
r, w = os.pipe()
out = os.open("lib.out", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
pid = os.posix_spawn("./BLVANALY", ["./BLVANALY"], os.environ,
                     file_actions=[(os.POSIX_SPAWN_DUP2, r, 0), (os.POSIX_SPAWN_DUP2, out, 1)])
os.close(r)
total = libs = 0
for _ in range(200):
    time.sleep(0.01)
    if os.path.getsize("lib.out") > 0:
        break
name = ""
for line in open("/proc/%d/smaps" % pid):
    fields = line.split()
    if len(fields) >= 5 and "-" in fields[0]:
        name = fields[5] if len(fields) > 5 else ""
    elif fields[0] == "Rss:":
        kib = int(fields[1])
        total += kib
        if ".so" in os.path.basename(name):
            libs += kib
os.close(w)
os.waitpid(pid, 0)
print(libs, total)
PY
)
read -r lib_kib wait_kib <<<"$libraries"

if command -v hyperfine >/dev/null 2>&1; then timer="hyperfine"; else timer="date +%s%N loop"; fi
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
echo "weekly run over 32767 records ($timer, medians of $runs runs each, after a warm-up run)"
echo "  MARKET.DAT:        $(stat -c %s "$work/pristine.dat") bytes, $stocks stocks"
echo "  keys:              $(stat -c %s "$work/keys") bytes; transcript: $(stat -c %s "$work/run/out") bytes"
printf '  %-44s %8.3f s  (%.3f to %.3f)\n' "weekly run (BLVANALY), file to file" "$run_median" "$run_low" "$run_high"
printf '  %-44s %8.3f s  (%.3f to %.3f)\n' "floor: cp of MARKET.DAT + cp of the transcript" \
  "$floor_median" "$floor_low" "$floor_high"
echo "  run / floor:       $(ratio "$run_median" "$floor_median")"
[ -z "$paired" ] || echo "  each run / the floor taken after it: median $paired"
echo "  peak memory:       $big_peak KiB (a run over 100 records: $small_peak KiB)"
echo "  at the first key wait: $wait_kib KiB resident, of which $lib_kib KiB shared libraries"
[ -x /usr/bin/time ] || echo "  * peak through python (no /usr/bin/time): at most python's own peak"
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
