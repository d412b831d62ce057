#!/usr/bin/env bash
# belvaro's commands over the largest MARKET.DAT (32,767 records: three
# market records and 32,764 stocks), each against the run or peer it serves,
# with its goal:
#   week, CSV by record / by name   the BLVANALY run it wraps (same keys)   <= 1.3 x
#   import (the wide CSV of export) a Python csv + struct script            <= 0.5 x, <= 16 MB
#   --version                       /bin/true                               <= 1.5 x
# Each figure is the median of RUNS runs (bench/median_time.py); the folder
# is written once and put back before each run that changes it.
#
#   bash bench/belvaro_commands.sh            (programs from build/bin)
#   BLV_BIN=/path/to/bin RUNS=9 bash bench/belvaro_commands.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${BLV_BIN:-$here/build/bin}
runs=${RUNS:-7}
for program in belvaro BLVANALY; do
  [ -x "$bin/$program" ] || { echo "no $program in $bin (build first)" >&2; exit 1; }
done
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
market=$work/market
python3 "$here/bench/bench_market.py" "$market" 32767
cp "$market/MARKET.DAT" "$work/MARKET.ORIG"
# The week's CSVs: the same prices and splits as the run's keys.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
with open(work + '/by_record.csv', 'w') as r, open(work + '/by_name.csv', 'w') as n:
    r.write('record,price,split\n')
    n.write('name,price,split\n')
    for k in range(4, 32768):
        price, split = ('12.5', '2') if k % 1000 == 0 else ('%d.5' % (10 + k % 90), '')
        r.write('%d,%s,%s\n' % (k, price, split))
        n.write('STOCK %05d,%s,%s\n' % (k, price, split))
PY
reset="cp '$work/MARKET.ORIG' '$market/MARKET.DAT'; rm -f '$market'/week-*.txt '$market'/MARKET.BAK '$market'/MARKET.JNL* '$market'/MARKET.PRV"
time_of() { python3 "$here/bench/median_time.py" "$runs" "$@"; }
time_many() { python3 "$here/bench/median_time.py" $((runs * 5)) "$@"; }
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
row() { printf '%-34s %9s s %9s KiB   %6s x   goal %s\n' "$1" "$2" "$3" "$4" "$5"; }

ln -s "$bin/BLVANALY" "$market/BLVANALY"
read -r run_s run_k < <(time_of "$reset" bash -c "cd '$market' && ./BLVANALY < keys > '$work/out'")
week="$bin/belvaro -d $market week --advancing 500 --declining 200 --dow 30100 --sp500 4010 -o $work/transcript.txt"
read -r byrec_s byrec_k < <(time_of "$reset; rm -f '$work/transcript.txt'" $week "$work/by_record.csv")
read -r byname_s byname_k < <(time_of "$reset; rm -f '$work/transcript.txt'" $week "$work/by_name.csv")
"$bin/belvaro" -d "$market" export -o "$work/wide.csv"
mkdir "$work/imported"
read -r import_s import_k < <(time_of "rm -f '$work'/imported/MARKET.*" "$bin/belvaro" -d "$work/imported" import "$work/wide.csv")
read -r peer_s peer_k < <(time_of "rm -f '$work/peer.dat'" python3 "$here/bench/import_peer.py" "$work/wide.csv" "$work/peer.dat")
cmp -s "$work/peer.dat" "$work/imported/MARKET.DAT" || { echo "import and its peer differ" >&2; exit 1; }
read -r true_s _ < <(time_many '' /bin/true)
read -r version_s _ < <(time_many '' "$bin/belvaro" --version)

echo "records: 32767 (32764 stocks), $runs runs each, medians"
row "BLVANALY weekly run" "$run_s" "$run_k" "1.00" "-"
row "belvaro week, CSV by record" "$byrec_s" "$byrec_k" "$(ratio "$byrec_s" "$run_s")" "<= 1.3 x the run"
row "belvaro week, CSV by name" "$byname_s" "$byname_k" "$(ratio "$byname_s" "$run_s")" "<= 1.3 x the run"
row "python3 csv + struct import" "$peer_s" "$peer_k" "1.00" "-"
row "belvaro import ($(($(stat -c %s "$work/wide.csv") / 1000)) kB CSV)" "$import_s" "$import_k" "$(ratio "$import_s" "$peer_s")" "<= 0.5 x the script, <= 16384 KiB"
row "/bin/true" "$true_s" "-" "1.00" "-"
row "belvaro --version" "$version_s" "-" "$(ratio "$version_s" "$true_s")" "<= 1.5 x /bin/true"
