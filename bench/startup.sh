#!/usr/bin/env bash
# Start-up time and peak memory of each program, and the cost of a hand-over.
#
# Each program runs with its input redirected, so that it ends as soon as it
# starts: BLVMENU reads X and ends; BLVCHANG and BLVANALY read from /dev/null
# and end with the "Input past end of file" report at their first key wait.
# A hand-over is timed from the key to the next program's first screen:
# BLVMENU runs on pipes, shows its menu, gets E (or A) and replaces itself
# with BLVCHANG (or BLVANALY); the clock runs from writing the key to reading
# the first prompt of the new program (each program writes its screen out at
# every key wait when its input is a pipe).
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

# time_ms NAME: prints "median min max" in milliseconds over $runs runs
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
print("%.3f %.3f %.3f" % (statistics.median(times), min(times), max(times)))
PY
}

# handover_ms KEY TEXT: "median min max" in milliseconds over $runs runs (after
# 10 warm-up runs) from the key written to BLVMENU to TEXT read from the
# program it hands over to.
handover_ms() {
  python3 - "$work" "$1" "$2" "$runs" <<'PY'
import os, statistics, sys, time
folder, key, text, runs = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode(), int(sys.argv[4])
os.chdir(folder)
MENU = b"Enter your selection (E,A,X):_"
def read_until(fd, buffer, wanted):
    while wanted not in buffer:
        chunk = os.read(fd, 65536)
        if not chunk:
            sys.exit("the output ended before %r" % wanted)
        buffer += chunk
    return buffer[buffer.index(wanted) + len(wanted):]
def once():
    keys_r, keys_w = os.pipe()
    out_r, out_w = os.pipe()
    pid = os.posix_spawn("./BLVMENU", ["./BLVMENU"], os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, keys_r, 0),
                                       (os.POSIX_SPAWN_DUP2, out_w, 1)])
    os.close(keys_r)
    os.close(out_w)
    rest = read_until(out_r, b"", MENU)
    start = time.perf_counter_ns()
    os.write(keys_w, key)
    read_until(out_r, rest, text)
    elapsed = (time.perf_counter_ns() - start) / 1e6
    os.close(keys_w)
    while os.read(out_r, 65536):
        pass
    os.close(out_r)
    os.waitpid(pid, 0)
    return elapsed
for _ in range(10):
    once()
times = [once() for _ in range(runs)]
print("%.3f %.3f %.3f" % (statistics.median(times), min(times), max(times)))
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

command[spawn]='/bin/true </dev/null >/dev/null'
echo "start-up ($runs runs each after 10 warm-up runs, from spawn to exit)"
printf '  %-40s %10s %10s %10s %10s\n' "" "median ms" "min ms" "max ms" "peak KiB"
read -r m low high < <(time_ms spawn)
printf '  %-40s %10s %10s %10s %10s\n' "/bin/true (the cost of any start)" "$m" "$low" "$high" "$(peak_kib spawn)"
for name in "${names[@]}"; do
  read -r m low high < <(time_ms "$name")
  case $name in
    menu) label="BLVMENU (keys: X)" ;;
    editor) label="BLVCHANG (no input)" ;;
    analysis) label="BLVANALY (no input)" ;;
    menu-editor) label="BLVMENU, E, BLVCHANG (no more input)" ;;
    menu-analysis) label="BLVMENU, A, BLVANALY (no more input)" ;;
  esac
  printf '  %-40s %10s %10s %10s %10s\n' "$label" "$m" "$low" "$high" "$(peak_kib "$name")"
done
echo "hand-over, from the key to the next program's first screen (pipes)"
read -r m low high < <(handover_ms E 'Enter your selection (A,C,V,X):_')
printf '  %-40s %10s %10s %10s\n' "BLVMENU -> BLVCHANG" "$m" "$low" "$high"
read -r m low high < <(handover_ms A 'Want to make a BackUp copy of MARKET.DAT')
printf '  %-40s %10s %10s %10s\n' "BLVMENU -> BLVANALY" "$m" "$low" "$high"
[ -x /usr/bin/time ] ||
  echo "  * peak through python (no /usr/bin/time): the /bin/true row shows the floor it adds"
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')"
