#!/usr/bin/env bash
# tools/check-builds.sh: builds every program and test with GCC and with Clang
# in the Debug, RelWithDebInfo and Release configurations, warnings as errors,
# in build-matrix/ (not part of `make test`; .ci/run builds three of the six).
# Prints one line per build; the exit status is the number of failed builds.
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-6}
failures=0
mkdir -p build-matrix
for compiler in g++ clang++; do
  for type in Debug RelWithDebInfo Release; do
    dir=build-matrix/$compiler-$type
    if cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=$compiler -DCMAKE_BUILD_TYPE=$type \
         -DBUILD_TESTING=ON -DBLV_WERROR=ON >"$dir.log" 2>&1 &&
       cmake --build "$dir" -j "$JOBS" >>"$dir.log" 2>&1; then
      echo "PASS: $compiler $type"
    else
      echo "FAIL: $compiler $type (see $dir.log)"; grep -m5 'error' "$dir.log"
      failures=$((failures + 1))
    fi
  done
done
exit "$failures"
