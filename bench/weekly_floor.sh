#!/usr/bin/env bash
# The weekly run over 32,767 records measured against two floors: what moving
# the same bytes costs with no analysis at all.
#
# MARKET.DAT holds the three market records and 32,764 stocks (names, lines
# of business, earnings, purchase prices and 41 weeks of prices from a random
# walk). BLVANALY reads its keys from a file (no backup, the four figures,
# the key after the market summaries, then a price for each stock and a SPLIT
# for every thousandth) and writes its transcript to a file. Its floors:
#   floor A  `cp` of MARKET.DAT plus `cp` of the run's transcript: every
#            byte the run reads and writes, without the computing;
#   floor B  bench/floor_b.c: reads the keys and MARKET.DAT, writes a
#            same-size temporary file, syncs it, renames it over MARKET.DAT,
#            syncs the folder and writes a same-size transcript: the least a
#            durable week can cost.
# The run, floor A and floor B are taken in turn, RUNS times (at least 21)
# after a warm-up of each, so that all three meet the load of the same
# moments; the script prints the medians, the ratio of the medians, and the
# median ratio of each run to the floors taken right after it. Each is
# timed from its spawn to its end by a python loop (posix_spawn and wait4);
# the data file is put back before every run of each, untimed. Peak memory
# of each from /usr/bin/time -f %M (apt package time), taken after the
# timing; the run's also over 100 records, which must be the same; with the
# part of the run that is shared libraries (their resident pages at its
# first key wait, from /proc/PID/smaps).
#
#   bash bench/weekly_floor.sh              (programs from build/bin)
#   BLV_BIN=/path/to/bin RUNS=31 bash bench/weekly_floor.sh
#   CC=clang bash bench/weekly_floor.sh     (the compiler of floor B; cc unless told)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${BLV_BIN:-$here/build/bin}
runs=${RUNS:-21}
[ "$runs" -ge 21 ] || { echo "RUNS must be at least 21" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed for the peaks (apt package time)" >&2; exit 1; }
[ -x "$bin/BLVANALY" ] || { echo "no BLVANALY in $bin (build first)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to write the data file" >&2; exit 1; }
# The record codec of the tests writes the data file.
export PYTHONPATH=$here/tests/e2e${PYTHONPATH:+:$PYTHONPATH}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/floor"
ln -s "$bin/BLVANALY" "$work/run/BLVANALY"
${CC:-cc} -O2 -o "$work/floor/floor_b" "$here/bench/floor_b.c" || { echo "floor_b did not build" >&2; exit 1; }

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

restore="cp $work/pristine.dat $work/run/MARKET.DAT && rm -f $work/run/MARKET.PRV $work/run/MARKET.JNL"

# Once first: the run must end as it should, or its time means nothing.
eval "$restore"
(cd "$work/run" && ./BLVANALY <"$work/keys" >"$work/run/out") || { echo "the weekly run ended with status $?" >&2; exit 1; }
[ "$(tail -n 1 "$work/run/out")" = "...End of Job..." ] || { echo "the weekly run did not finish" >&2; exit 1; }
stocks=$(grep -c '^Enter this weeks closing price' "$work/run/out")
[ "$stocks" = 32764 ] || { echo "the run priced $stocks stocks, not 32764" >&2; exit 1; }
cmp -s "$work/pristine.dat" "$work/run/MARKET.DAT" && { echo "the run left MARKET.DAT unchanged" >&2; exit 1; }
transcript=$(stat -c %s "$work/run/out")
cp "$work/pristine.dat" "$work/floor/MARKET.DAT"
(cd "$work/floor" && ./floor_b "$transcript" <"$work/keys" >"$work/floor/out") || { echo "floor B failed" >&2; exit 1; }
cmp -s "$work/pristine.dat" "$work/floor/MARKET.DAT" || { echo "floor B did not keep MARKET.DAT" >&2; exit 1; }
[ "$(stat -c %s "$work/floor/out")" = "$transcript" ] || { echo "floor B wrote a transcript of another size" >&2; exit 1; }

# The three in turn; prints "median low high" in seconds for the run, floor
# A and floor B, then "median low high" of the run over each floor taken
# right after it.
python3 - "$work" "$runs" "$transcript" >"$work/times" <<'PY'
import os, shutil, sys, time
work, runs, transcript = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def spawn(folder, argv, stdin, stdout):
    os.chdir(folder)
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("%s ended with status %d" % (argv[0], status))
    return seconds

def weekly():
    shutil.copyfile(work + "/pristine.dat", work + "/run/MARKET.DAT")
    for name in ("MARKET.PRV", "MARKET.JNL"):
        if os.path.exists(work + "/run/" + name):
            os.unlink(work + "/run/" + name)
    return spawn(work + "/run", ["./BLVANALY"], work + "/keys", work + "/run/out")

def floorA():
    shutil.copyfile(work + "/pristine.dat", work + "/run/MARKET.DAT")
    return (spawn(work, ["/bin/cp", work + "/run/MARKET.DAT", work + "/copy.dat"], os.devnull, os.devnull) +
            spawn(work, ["/bin/cp", work + "/run/out", work + "/out.copy"], os.devnull, os.devnull))

def floorB():
    shutil.copyfile(work + "/pristine.dat", work + "/floor/MARKET.DAT")
    return spawn(work + "/floor", ["./floor_b", transcript], work + "/keys", work + "/floor/out")

weekly(); floorA(); floorB()
times = {"run": [], "A": [], "B": [], "runA": [], "runB": []}
for _ in range(runs):
    w, a, b = weekly(), floorA(), floorB()
    times["run"].append(w); times["A"].append(a); times["B"].append(b)
    times["runA"].append(w / a); times["runB"].append(w / b)

def stats(values):
    values = sorted(values)
    n = len(values)
    median = values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2
    return "%.4f %.4f %.4f" % (median, values[0], values[-1])

for key in ("run", "A", "B", "runA", "runB"):
    print(stats(times[key]))
PY
{
  read -r run_median run_low run_high
  read -r a_median a_low a_high
  read -r b_median b_low b_high
  read -r runa_median runa_low runa_high
  read -r runb_median runb_low runb_high
} <"$work/times"

# peak FOLDER COMMAND...: the peak resident memory of COMMAND run in FOLDER,
# keys on its standard input and the transcript out, in KiB.
peak() {
  local folder=$1
  shift
  (cd "$folder" && /usr/bin/time -f %M -o "$work/peak" "$@" <"$work/keys" >"$folder/out")
  tail -n 1 "$work/peak"
}
eval "$restore"
run_peak=$(peak "$work/run" ./BLVANALY)
cp "$work/pristine.dat" "$work/floor/MARKET.DAT"
b_peak=$(peak "$work/floor" ./floor_b "$transcript")
a_peak=$(peak "$work" cp "$work/run/MARKET.DAT" "$work/copy.dat")
a_peak2=$(peak "$work" cp "$work/run/out" "$work/out.copy")
[ "$a_peak2" -le "$a_peak" ] || a_peak=$a_peak2
# The same run over the first 100 records: the peak must not depend on the count.
mkdir "$work/small"
ln -s "$bin/BLVANALY" "$work/small/BLVANALY"
head -c $((100 * 232)) "$work/pristine.dat" >"$work/small/MARKET.DAT"
small_peak=$(peak "$work/small" ./BLVANALY || true)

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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
line() { printf '  %-52s %7.4f s  (%.4f to %.4f)  %6s KiB peak\n' "$@"; }
echo "weekly run over 32767 records (the run, floor A and floor B in turn, medians of $runs runs each, after a warm-up)"
echo "  MARKET.DAT:  $(stat -c %s "$work/pristine.dat") bytes, $stocks stocks"
echo "  keys:        $(stat -c %s "$work/keys") bytes; transcript: $transcript bytes"
line "weekly run (BLVANALY), file to file" "$run_median" "$run_low" "$run_high" "$run_peak"
line "floor A: cp of MARKET.DAT + cp of the transcript" "$a_median" "$a_low" "$a_high" "$a_peak"
line "floor B: read, write, fsync, rename, fsync folder" "$b_median" "$b_low" "$b_high" "$b_peak"
printf '  run / floor A:  %s (medians); each run over the floor A after it: median %.2f (%.2f to %.2f)\n' \
  "$(ratio "$run_median" "$a_median")" "$runa_median" "$runa_low" "$runa_high"
printf '  run / floor B:  %s (medians); each run over the floor B after it: median %.2f (%.2f to %.2f)\n' \
  "$(ratio "$run_median" "$b_median")" "$runb_median" "$runb_low" "$runb_high"
echo "  peak memory of the run over 100 records: $small_peak KiB"
echo "  at the run's first key wait: $wait_kib KiB resident, of which $lib_kib KiB shared libraries"
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
