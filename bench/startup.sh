#!/usr/bin/env bash
# Start-up time and peak memory of each program, and the cost of a hand-over.
#
# Each program runs with its input redirected, so that it ends as soon as it
# starts: BLVMENU reads X and ends; BLVCHANG and BLVANALY read from /dev/null
# and end with the "Input past end of file" report at their first key wait.
# A hand-over is BLVMENU reading E (or A) and replacing itself with BLVCHANG
# (or BLVANALY), which then ends at the end of the input; the hand-over's own
# cost is that pair less the second program alone.
#
#   bash bench/startup.sh              (programs from build/bin)
#   BLV_BIN=/path/to/bin RUNS=500 bash bench/startup.sh
#
# Times are taken by a small python loop (see time_ms); peak memory from
# /usr/bin/time (apt package time), otherwise from getrusage in python.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bin=${BLV_BIN:-$here/build/bin}
runs=${RUNS:-1000}
for program in BLVMENU BLVCHANG BLVANALY; do
  [ -x "$bin/$program" ] || { echo "no $program in $bin (build first)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for program in BLVMENU BLVCHANG BLVANALY; do
  ln -s "$bin/$program" "$work/$program"
done
printf 'X' >"$work/keys.x"
printf 'E' >"$work/keys.e"
printf 'A' >"$work/keys.a"
: >"$work/MARKET.DAT"

# The cases: name, command line (run in $work), expected exit status, a text
# the output must hold.
names=(menu editor analysis menu-editor menu-analysis)
declare -A command status text
command[menu]='./BLVMENU <keys.x >/dev/null'
command[editor]='./BLVCHANG </dev/null >/dev/null'
command[analysis]='./BLVANALY </dev/null >/dev/null'
command[menu-editor]='./BLVMENU <keys.e >/dev/null'
command[menu-analysis]='./BLVMENU <keys.a >/dev/null'
status=([menu]=0 [editor]=2 [analysis]=2 [menu-editor]=2 [menu-analysis]=2)
text=([menu]='Enter your selection (E,A,X):_' [editor]='Edit Menu'
  [analysis]='Want to make a BackUp copy of MARKET.DAT'
  [menu-editor]='Edit Menu' [menu-analysis]='Want to make a BackUp copy of MARKET.DAT')

# Each case once first: it must end as expected, or its figure means nothing.
for name in "${names[@]}"; do
  set +e
  (cd "$work" && eval "${command[$name]/>\/dev\/null/>out.$name}")
  got=$?
  set -e
  [ "$got" = "${status[$name]}" ] || { echo "$name: exit status $got, expected ${status[$name]}" >&2; exit 1; }
  grep -qF "${text[$name]}" "$work/out.$name" || { echo "$name: \"${text[$name]}\" not in its output" >&2; exit 1; }
done

# time_ms NAME: prints "mean stddev min" in milliseconds over $runs runs
# (after 10 warm-up runs). The program is started directly, with no shell
# between, by posix_spawn with its input and output redirected, and timed from
# the spawn to the end of its wait. (hyperfine cannot time these: a run of 1
# to 3 ms is below what it can calibrate a shell's start against, and the
# hyperfine of Debian 12 cannot redirect input without a shell.)
time_ms() {
  python3 - "$work" "${command[$1]}" "$runs" <<'PY'
import os, shlex, statistics, sys, time
folder, line, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
words = shlex.split(line)
program = words[0]
stdin = next(w[1:] for w in words if w.startswith("<"))
stdout = next(w[1:] for w in words if w.startswith(">"))
os.chdir(folder)
def once():
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY, 0)]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(program, [program], os.environ, file_actions=actions)
    os.waitpid(pid, 0)
    return (time.perf_counter_ns() - start) / 1e6
for _ in range(10):
    once()
times = [once() for _ in range(runs)]
print("%.3f %.3f %.3f" % (statistics.mean(times), statistics.stdev(times), min(times)))
PY
}

# peak_kib NAME: the peak resident memory of one run, in KiB.
peak_kib() {
  if [ -x /usr/bin/time ]; then
    (cd "$work" && eval "/usr/bin/time -f %M -o peak.$1 ${command[$1]}" || true)
    tail -n 1 "$work/peak.$1"
  else
    # A child's peak counts the pages it had before its exec, and a child of
    # python starts with python's: these figures are at most python's peak.
    python3 - "$work" "${command[$1]}" <<'PY'
import os, shlex, sys
folder, words = sys.argv[1], shlex.split(sys.argv[2])
os.chdir(folder)
actions = [(os.POSIX_SPAWN_OPEN, 0, next(w[1:] for w in words if w.startswith("<")), os.O_RDONLY, 0),
           (os.POSIX_SPAWN_OPEN, 1, next(w[1:] for w in words if w.startswith(">")), os.O_WRONLY, 0)]
pid = os.posix_spawn(words[0], [words[0]], os.environ, file_actions=actions)
print("%d*" % os.wait4(pid, 0)[2].ru_maxrss)
PY
  fi
}

declare -A mean
command[spawn]='/bin/true </dev/null >/dev/null'
echo "start-up ($runs runs each after 10 warm-up runs, from spawn to exit)"
printf '  %-36s %10s %10s %10s %10s\n' "" "mean ms" "stddev ms" "min ms" "peak KiB"
read -r m sd low < <(time_ms spawn)
printf '  %-36s %10s %10s %10s %10s\n' "/bin/true (the cost of any start)" "$m" "$sd" "$low" "$(peak_kib spawn)"
for name in "${names[@]}"; do
  read -r m sd low < <(time_ms "$name")
  mean[$name]=$m
  case $name in
    menu) label="BLVMENU (keys: X)" ;;
    editor) label="BLVCHANG (no input)" ;;
    analysis) label="BLVANALY (no input)" ;;
    menu-editor) label="BLVMENU, E, BLVCHANG (no more input)" ;;
    menu-analysis) label="BLVMENU, A, BLVANALY (no more input)" ;;
  esac
  printf '  %-36s %10s %10s %10s %10s\n' "$label" "$m" "$sd" "$low" "$(peak_kib "$name")"
done
printf '  %-36s %10s\n' "hand-over BLVMENU -> BLVCHANG" \
  "$(awk -v a="${mean[menu-editor]}" -v b="${mean[editor]}" 'BEGIN { printf "%.3f", a - b }')"
printf '  %-36s %10s\n' "hand-over BLVMENU -> BLVANALY" \
  "$(awk -v a="${mean[menu-analysis]}" -v b="${mean[analysis]}" 'BEGIN { printf "%.3f", a - b }')"
[ -x /usr/bin/time ] ||
  echo "  * peak through python (no /usr/bin/time): the /bin/true row shows the floor it adds"
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
