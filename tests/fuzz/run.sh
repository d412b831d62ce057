#!/usr/bin/env bash
# tests/fuzz/run.sh BUILD SECONDS JOBS: runs every fuzz target built in BUILD
# (BUILD/bin/fuzz_NAME, from make fuzz) for SECONDS on JOBS processes at once
# (libFuzzer's fork mode), one target after the other, from the checked-in
# seeds (tests/fuzz/corpus/NAME) and the corpus earlier runs grew
# (BUILD/fuzz-corpus/NAME), with the target's dictionary. Then prints per
# target the executions, the coverage (edges and features reached) and the
# findings, whose inputs are kept in BUILD/fuzz-findings/NAME/. Exits 1 when
# anything was found.
set -uo pipefail
build=${1:?usage: run.sh BUILD SECONDS JOBS}
seconds=${2:?}
jobs=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)

shopt -s nullglob
targets=("$build"/bin/fuzz_*)
[ ${#targets[@]} -gt 0 ] || { echo "run.sh: no fuzz targets in $build/bin" >&2; exit 1; }

# The terminal capabilities' target writes its terminfo entries below TMPDIR.
export TMPDIR="$build/fuzz-tmp"
mkdir -p "$TMPDIR"

summary=()
found=0
for program in "${targets[@]}"; do
  name=${program##*/fuzz_}
  corpus="$build/fuzz-corpus/$name"
  findings="$build/fuzz-findings/$name"
  log="$build/fuzz-logs/$name.log"
  mkdir -p "$corpus" "$findings" "${log%/*}"
  options=(-fork="$jobs" -max_total_time="$seconds" -ignore_crashes=1 -timeout=10
           -artifact_prefix="$findings/" -print_final_stats=1)
  dict="$here/$name.dict"
  [ -f "$dict" ] && options+=(-dict="$dict")
  echo "fuzz: $name for ${seconds}s on $jobs processes"
  (cd "$findings" && "$program" "${options[@]}" "$corpus" "$here/corpus/$name") >"$log" 2>&1
  status=$?
  # Fork mode reports "#EXECUTIONS: cov: N ft: N corp: N exec/s N
  # oom/timeout/crash: A/B/C time: Ns ..."; the last such line is the total.
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1)
  executions=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$last")
  coverage=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  features=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  rate=$(( ${executions:-0} / seconds ))
  files=("$findings"/*)
  if [ ${#files[@]} -gt 0 ] || { [ $status -ne 0 ] && [ -z "$last" ]; }; then
    found=1
  fi
  summary+=("$(printf '%-16s %12s %9s %9s %9s %9s' "$name" "${executions:-?}" "${rate:-?}" \
                 "${coverage:-?}" "${features:-?}" "${#files[@]}")")
done

echo
printf '%-16s %12s %9s %9s %9s %9s\n' target executions exec/s edges features findings
printf '%s\n' "${summary[@]}"
if [ $found -ne 0 ]; then
  echo "fuzz: findings in $build/fuzz-findings (logs in $build/fuzz-logs): mend each, then add its input to tests/fuzz/corpus/NAME/"
  exit 1
fi
echo "fuzz: every promise kept"
