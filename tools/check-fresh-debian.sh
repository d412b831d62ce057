#!/usr/bin/env bash
# tools/check-fresh-debian.sh [CHROOT]: checks the set-up of a new user on a
# fresh Debian 12 machine of the project's kind, in a chroot (run as root;
# not part of `make test`; default CHROOT ${TMPDIR:-/tmp}/belvaro-chroot/bookworm).
#   1. debootstrap --variant=minbase bookworm, with the host's Debian mirror;
#      a copy of it is kept untouched for the package check (step 5)
#   2. make cmake g++ clang tmux python3 git installed, as on such a machine
#   3. a clone of this repository's HEAD: as a user without root or sudo,
#      `make run` prints the apt-get line and fails; as root,
#      `printf x | make run` shows the main menu
#   4. `make test` passes, and `make test-clang` (the rest of .ci/run)
#   5. `make deb`, and the package installed with apt in the untouched copy:
#      the main menu runs in a data folder with the installed sample market
# Each step prints PASS or FAIL; the exit status is the number of failures.
set -uo pipefail
root=${1:-${TMPDIR:-/tmp}/belvaro-chroot/bookworm}
pristine=$root-pristine
source_dir=$(cd "$(dirname "$0")/.." && pwd)
JOBS=${JOBS:-6}
[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot)"; exit 1; }

failures=0
pass() { echo "PASS: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The first Debian archive (not the security one) named in the host's sources.
mirror=$(grep -rhoE 'https?://[^ ]*/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources \
           /etc/apt/sources.list.d/*.list 2>/dev/null | head -1 | tr -d ' ')
mirror=${mirror:-http://deb.debian.org/debian}

mounted=()
bind() {  # bind ROOT: /proc, /dev, /dev/pts into ROOT
  local dir=$1
  mount -t proc proc "$dir/proc" && mounted+=("$dir/proc")
  mount --bind /dev "$dir/dev" && mounted+=("$dir/dev")
  mount --bind /dev/pts "$dir/dev/pts" && mounted+=("$dir/dev/pts")
  cp /etc/resolv.conf "$dir/etc/resolv.conf"
}
unbind() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}"; done
  mounted=()
}
trap unbind EXIT
in_root() { chroot "$root" /usr/bin/env -i HOME=/root TERM=xterm-256color LANG=C.UTF-8 \
              PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin bash -c "$1"; }

echo "== 1. minimal Debian in $root from $mirror"
if [ ! -x "$root/bin/bash" ]; then
  mkdir -p "$(dirname "$root")"
  if debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1; then
    pass "debootstrap"
  else
    fail "debootstrap (see $root.debootstrap.log)"; exit "$failures"
  fi
  rm -rf "$pristine" && cp -a "$root" "$pristine"
else
  pass "debootstrap (already there)"
fi

bind "$root"
echo "== 2. the packages of a fresh machine of the project's kind"
if in_root "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
              make cmake g++ clang tmux python3 git >/dev/null"; then
  pass "make cmake g++ clang tmux python3 git"
else
  fail "installing the base packages"
fi

echo "== 3. a clone, make run"
rm -rf "$root/home/user"
in_root "id user >/dev/null 2>&1 || useradd -m user"
git clone -q "$source_dir" "$root/home/user/belvaro" && chroot "$root" chown -R user: /home/user/belvaro
if in_root "dpkg-query -W libcli11-dev >/dev/null 2>&1"; then
  echo "(build packages already installed: the check without root is skipped)"
else
  output=$(in_root "cd /home/user/belvaro && su user -c 'printf x | make run' 2>&1")
  status=$?
  if [ $status -ne 0 ] && grep -q "apt-get install -y --no-install-recommends" <<<"$output"; then
    pass "without root or sudo, make run stops with the apt-get line"
  else
    fail "make run without root or sudo (status $status): $output"
  fi
fi
output=$(in_root "cd /home/user/belvaro && printf x | make run JOBS=$JOBS" 2>&1)
status=$?
if [ $status -eq 0 ] && grep -q "Enter your selection (E,A,X):" <<<"$output"; then
  pass "printf x | make run shows the main menu"
else
  fail "printf x | make run (status $status): $(tail -20 <<<"$output")"
fi

echo "== 4. make test"
if in_root "cd /home/user/belvaro && make test JOBS=$JOBS" >"$root.make-test.log" 2>&1; then
  pass "make test ($(grep -a 'tests passed' "$root.make-test.log" | tail -1))"
else
  fail "make test (see $root.make-test.log)"; tail -30 "$root.make-test.log"
fi

if in_root "cd /home/user/belvaro && make test-clang JOBS=$JOBS" >"$root.make-test-clang.log" 2>&1; then
  pass "make test-clang ($(grep -a 'tests passed' "$root.make-test-clang.log" | tail -1))"
else
  fail "make test-clang (see $root.make-test-clang.log)"; tail -30 "$root.make-test-clang.log"
fi

echo "== 5. make deb, installed with apt in the untouched copy"
deb=
if in_root "cd /home/user/belvaro && make deb JOBS=$JOBS" >"$root.make-deb.log" 2>&1; then
  deb=$(ls "$root"/home/user/belvaro/build/belvaro_*.deb 2>/dev/null | head -1)
fi
if [ -n "$deb" ]; then
  pass "make deb: $(basename "$deb"), depends: $(dpkg-deb -f "$deb" Depends)"
else
  fail "make deb (see $root.make-deb.log)"
fi
unbind
if [ -n "$deb" ] && [ -d "$pristine" ]; then
  trial=$root-deb
  rm -rf "$trial" && cp -a "$pristine" "$trial" && cp "$deb" "$trial/tmp/"
  bind "$trial"
  run_trial() { chroot "$trial" /usr/bin/env -i HOME=/root LANG=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin bash -c "$1"; }
  if run_trial "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/$(basename "$deb") >/dev/null"; then
    pass "apt-get install ./$(basename "$deb")"
    output=$(run_trial 'mkdir -p /root/stocks && cd /root/stocks && for p in BLVMENU BLVCHANG BLVANALY; do ln -sf /usr/bin/$p .; done &&
                        cp /usr/share/belvaro/MARKET.DAT . && printf x | ./BLVMENU; echo "status $?"' 2>&1)
    if grep -q "Enter your selection (E,A,X):" <<<"$output" && grep -q "^status 0$" <<<"$output"; then
      pass "the installed BLVMENU shows the main menu and ends with status 0"
    else
      fail "the installed BLVMENU: $output"
    fi
    if run_trial "test -s /usr/share/man/man1/belvaro.1.gz && test -s /usr/share/belvaro/MARKET.DAT"; then
      pass "manual page and sample market installed"
    else
      fail "manual page or sample market missing"
    fi
  else
    fail "apt-get install of the package"
  fi
  unbind
  rm -rf "$trial"
fi
echo "== $failures failure(s)"
exit "$failures"
