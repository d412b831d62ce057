#!/usr/bin/env bash
# tools/setup-packages.sh GROUP...: installs the Debian packages that a group
# needs and that are not installed yet, and only those.
#   build  what the programs need to build (make run, make install)
#   test   build, plus what the tests use (make test, .ci/run)
#   deb    build, plus what `make deb` uses
# Installs through sudo when not root. Without root or sudo it prints the one
# apt-get line to run and exits 1. On a system without dpkg it says so and
# leaves the packages to the user (exit 0).
set -euo pipefail

build=(cmake g++ make libncurses-dev libcli11-dev nlohmann-json3-dev libcsv-dev libxxhash-dev)
# GoogleTest, the terminal and helper scripts of the end-to-end tests, the
# Clang build and its run-time libraries (libFuzzer and the sanitizers, for
# make fuzz), the format check, the manual page check, the browser check
# of the HTML report (Chromium, tidy; poppler-utils reads its printed PDF)
# and strace, which injects the I/O faults of the end-to-end tests.
test=(libgtest-dev libgmock-dev tmux python3 clang libclang-rt-14-dev clang-format groff-base
      chromium tidy poppler-utils strace)
deb=(dpkg-dev file)

[ $# -gt 0 ] || { echo "usage: $0 build|test|deb..." >&2; exit 2; }
wanted=()
for group in "$@"; do
  case $group in
    build) wanted+=("${build[@]}") ;;
    test) wanted+=("${build[@]}" "${test[@]}") ;;
    deb) wanted+=("${build[@]}" "${deb[@]}") ;;
    *) echo "$0: unknown group '$group' (build, test, deb)" >&2; exit 2 ;;
  esac
done

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: not a Debian system; make sure these are installed: ${wanted[*]}"
  exit 0
fi

# One dpkg-query for all: a package it does not list as installed is missing.
mapfile -t installed < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${wanted[@]}" 2>/dev/null |
                           awk '$1 == "ii" { sub(/:.*/, "", $2); print $2 }')
missing=()
for package in "${wanted[@]}"; do
  case " ${installed[*]} ${missing[*]} " in
    *" $package "*) ;;
    *) missing+=("$package") ;;
  esac
done
[ ${#missing[@]} -gt 0 ] || exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: these packages are missing: ${missing[*]}" >&2
  echo "setup: as root, run:  apt-get update && $line" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq ||
   ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive $line -qq; then
  echo "setup: installing failed; as root, run:  apt-get update && $line" >&2
  exit 1
fi
