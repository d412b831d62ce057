#!/usr/bin/env bash
# belvaro's commands over the largest MARKET.DAT (32,767 records: three
# market records and 32,764 stocks), each against the run or peer it serves,
# with its goal:
#   week, CSV by record / by name   the BLVANALY run it wraps (same keys)   <= 1.3 x
#   export --long                   -                                       <= 0.3 s
#   signals --json                  export (the wide CSV)                   <= 1.2 x
#   import (the wide CSV of export) a Python csv + struct script            <= 0.5 x, <= 16 MB
#   --version                       /bin/true                               <= 1.5 x
# The run and the two weeks are taken in turn, and so are export, export
# --long and the signals (bench/in_turn.py: the ratio is the median of each
# command's time over that of the first of the same round); the others are
# medians of RUNS runs each (bench/median_time.py). The folder is written
# once and put back before each run that changes it. Peaks are from
# /usr/bin/time -f %M where in_turn.py times a command and for import, else
# the largest wait4 peak of the runs (which counts the timing script's own
# pages).
#
#   bash bench/belvaro_commands.sh            (programs from build/bin)
#   BLV_BIN=/path/to/bin RUNS=21 bash bench/belvaro_commands.sh
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${BLV_BIN:-$here/build/bin}
runs=${RUNS:-11}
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
in_turn() { python3 "$here/bench/in_turn.py" "$runs" "$@"; }
week="$bin/belvaro -d $market week --advancing 500 --declining 200 --dow 30100 --sp500 4010 -o $work/transcript.txt"
reset_week="$reset; rm -f '$work/transcript.txt'"
{
  read -r run_s _ _ _ run_k
  read -r byrec_s _ _ byrec_x byrec_k
  read -r byname_s _ _ byname_x byname_k
} < <(in_turn "$reset" "cd $market && ./BLVANALY < keys > $work/out" \
  "$reset_week" "$week $work/by_record.csv" "$reset_week" "$week $work/by_name.csv")
# The whole-market commands read the folder after a week: a calendar, a table heading.
eval "$reset_week"
$week "$work/by_record.csv" >/dev/null
{
  read -r export_s _ _ _ export_k
  read -r long_s _ _ long_x long_k
  read -r json_s _ _ json_x json_k
  read -r table_s _ _ table_x table_k
} < <(in_turn '' "$bin/belvaro -d $market export > $work/export.csv" \
  '' "$bin/belvaro -d $market export --long > $work/long.csv" \
  '' "$bin/belvaro -d $market signals --json > $work/signals.json" \
  '' "$bin/belvaro -d $market signals > $work/signals.txt")
"$bin/belvaro" -d "$market" export -o "$work/wide.csv"
mkdir "$work/imported"
read -r import_s import_k < <(time_of "rm -f '$work'/imported/MARKET.*" "$bin/belvaro" -d "$work/imported" import "$work/wide.csv")
read -r peer_s peer_k < <(time_of "rm -f '$work/peer.dat'" python3 "$here/bench/import_peer.py" "$work/wide.csv" "$work/peer.dat")
# The import's own peak where /usr/bin/time is there: the timing script's
# wait4 peak counts the interpreter's pages (some 14 MB), near import's goal.
if [ -x /usr/bin/time ]; then
  rm -f "$work"/imported/MARKET.*
  /usr/bin/time -f %M -o "$work/import.peak" "$bin/belvaro" -d "$work/imported" import "$work/wide.csv" >/dev/null 2>&1
  import_k=$(tail -n 1 "$work/import.peak")
fi
cmp -s "$work/peer.dat" "$work/imported/MARKET.DAT" || { echo "import and its peer differ" >&2; exit 1; }
read -r true_s _ < <(time_many '' /bin/true)
read -r version_s _ < <(time_many '' "$bin/belvaro" --version)

echo "records: 32767 (32764 stocks), $runs runs each, medians; ratios of runs taken in turn"
row "BLVANALY weekly run" "$run_s" "$run_k" "1.00" "-"
row "belvaro week, CSV by record" "$byrec_s" "$byrec_k" "$byrec_x" "<= 1.3 x the run"
row "belvaro week, CSV by name" "$byname_s" "$byname_k" "$byname_x" "<= 1.3 x the run"
row "belvaro export ($(($(stat -c %s "$work/export.csv") / 1000)) kB)" "$export_s" "$export_k" "1.00" "-"
row "belvaro export --long ($(($(stat -c %s "$work/long.csv") / 1000000)) MB)" "$long_s" "$long_k" "$long_x" "<= 0.3 s"
row "belvaro signals --json" "$json_s" "$json_k" "$json_x" "<= 1.2 x export"
row "belvaro signals (the table)" "$table_s" "$table_k" "$table_x" "-"
row "python3 csv + struct import" "$peer_s" "$peer_k" "1.00" "-"
row "belvaro import ($(($(stat -c %s "$work/wide.csv") / 1000)) kB CSV)" "$import_s" "$import_k" "$(ratio "$import_s" "$peer_s")" "<= 0.5 x the script, <= 16384 KiB"
row "/bin/true" "$true_s" "-" "1.00" "-"
row "belvaro --version" "$version_s" "-" "$(ratio "$version_s" "$true_s")" "<= 1.5 x /bin/true"
