# Every file of the data folder written by the weekly run's rules, as a user
# meets them: belvaro import through a symlinked MARKET.DAT and MARKET.BAK
# (the links stay, the files they name get the records and the backup), a
# read-only MARKET.BAK refused as the weekly run refuses it, the owner, group
# and mode of both kept (as root); a report.html planted as a symlink is
# replaced, never written through, while a file named with -o is written
# through its link; a failed export leaves the previous file whole; every
# kind of stale temporary file goes at the next program that locks the
# folder; and the handled ends of a weekly run (Ctrl-C, SIGHUP, SIGTERM at a
# terminal, exit 3 at an output that cannot be written) leave none.
source "$(dirname "$0")/lib.sh"
e2e_init folder_writer

e2e_need belvaro BLVANALY blvsample
e2e_need_tools python3
BELVARO=$BLV_BIN/belvaro
chmod 755 "$E2E_DIR"

SAMPLE=$E2E_DIR/sample.dat
e2e_sample "$SAMPLE"
mkdir "$E2E_DIR/export" && cp "$SAMPLE" "$E2E_DIR/export/MARKET.DAT"
"$BELVARO" -d "$E2E_DIR/export" export -o "$E2E_DIR/market.csv" || e2e_fail "export failed"
head -5 "$E2E_DIR/market.csv" >"$E2E_DIR/short.csv"
IMPORTED=$E2E_DIR/imported.dat  # what the short CSV makes
mkdir "$E2E_DIR/reference"
"$BELVARO" -d "$E2E_DIR/reference" import "$E2E_DIR/short.csv" || e2e_fail "import into an empty folder failed"
cp "$E2E_DIR/reference/MARKET.DAT" "$IMPORTED"

# temporaries DIR...: the temporary files of the writer left in the folders.
temporaries() {
  find "$@" -maxdepth 1 \( -name '.*.new-*' -o -name '*.tmp-*' -o -name '.MARKET.BAK.[0-9]*' \) -printf '%f\n'
}
no_temporaries() {
  local left
  left=$(temporaries "${@:2}")
  [ -z "$left" ] || e2e_fail "$1: temporary files are left: $left"
}

# ---- import by the weekly run's rules -------------------------------------
# case: what | MARKET.DAT (file or link) | MARKET.BAK (none, file, link, read-only) | status
CASES=(
  "into files|file|file|0"
  "through a symlinked MARKET.DAT|link|file|0"
  "through a symlinked MARKET.BAK|file|link|0"
  "through both, the backup not there yet|link|dangling|0"
  "over a read-only MARKET.BAK|file|read-only|1"
  "over a read-only MARKET.BAK through its link|link|read-only link|1"
)
for entry in "${CASES[@]}"; do
  IFS='|' read -r what market backup status <<<"$entry"
  D=$E2E_DIR/import.$RANDOM$RANDOM
  mkdir -p "$D/store"
  dat=$D/MARKET.DAT bak=$D/MARKET.BAK
  if [ "$market" = link ]; then
    dat=$D/store/week.dat
    ln -s store/week.dat "$D/MARKET.DAT"
  fi
  cp "$SAMPLE" "$dat"
  case $backup in
    file) printf 'old backup' >"$bak" ;;
    link | dangling | "read-only link")
      bak=$D/store/week.bak
      ln -s store/week.bak "$D/MARKET.BAK"
      [ "$backup" = dangling ] || printf 'old backup' >"$bak" ;;
    read-only) printf 'old backup' >"$bak" ;;
  esac
  case $backup in read-only*) chmod 444 "$bak" ;; esac
  "$BELVARO" -d "$D" import "$E2E_DIR/short.csv" >"$D.out" 2>"$D.err"
  e2e_expect_equal "$?" "$status" "import $what: status"
  if [ "$market" = link ]; then
    [ -L "$D/MARKET.DAT" ] || e2e_fail "import $what: MARKET.DAT is no longer a link"
  fi
  if [ "$backup" != file ] && [ "$backup" != read-only ]; then
    [ -L "$D/MARKET.BAK" ] || e2e_fail "import $what: MARKET.BAK is no longer a link"
  fi
  if [ "$status" = 0 ]; then
    cmp -s "$dat" "$IMPORTED" || e2e_fail "import $what: the records are not in $dat"
    cmp -s "$bak" "$SAMPLE" || e2e_fail "import $what: $bak is not the former MARKET.DAT"
    e2e_expect_equal "$(cat "$D.err")" "" "import $what: standard error"
  else
    cmp -s "$dat" "$SAMPLE" || e2e_fail "import $what: MARKET.DAT changed"
    e2e_expect_equal "$(cat "$bak")" "old backup" "import $what: MARKET.BAK"
    e2e_expect_equal "$(cat "$D.err")" "belvaro: cannot keep $D/MARKET.BAK: Permission denied" \
      "import $what: message"
  fi
  no_temporaries "import $what" "$D" "$D/store"
done

# Owner, group and mode of MARKET.DAT and MARKET.BAK, imported by root.
if [ "$(id -u)" = 0 ]; then
  D=$E2E_DIR/owned
  mkdir "$D"
  cp "$SAMPLE" "$D/MARKET.DAT" && printf 'old backup' >"$D/MARKET.BAK"
  chown nobody:2000 "$D/MARKET.DAT" && chmod 640 "$D/MARKET.DAT"
  chown 1001:2001 "$D/MARKET.BAK" && chmod 604 "$D/MARKET.BAK"
  "$BELVARO" -d "$D" import "$E2E_DIR/short.csv" 2>"$D.err" || e2e_fail "import as root failed: $(cat "$D.err")"
  e2e_expect_equal "$(stat -c '%U:%g %a' "$D/MARKET.DAT")" "nobody:2000 640" "MARKET.DAT imported by root"
  e2e_expect_equal "$(stat -c '%u:%g %a' "$D/MARKET.BAK")" "1001:2001 604" "MARKET.BAK kept by root"
  cmp -s "$D/MARKET.DAT" "$IMPORTED" || e2e_fail "import as root: the records are not in MARKET.DAT"
  e2e_expect_equal "$(cat "$D.err")" "" "import as root: standard error"
else
  echo "NOTE: not root; the owner and group of an import are not checked"
fi

# ---- report.html and -o -----------------------------------------------------
D=$E2E_DIR/report
mkdir -p "$D/store"
cp "$SAMPLE" "$D/MARKET.DAT"
printf 'precious' >"$D/store/victim.txt"
ln -s store/victim.txt "$D/report.html"
"$BELVARO" -d "$D" report || e2e_fail "report failed"
e2e_expect_equal "$(cat "$D/store/victim.txt")" "precious" "the file a planted report.html links to"
[ ! -L "$D/report.html" ] && grep -q '</html>' "$D/report.html" ||
  e2e_fail "report.html is not the report in place of the planted link"
ln -s store/page.html "$D/named.html"
"$BELVARO" -d "$D" report -o "$D/named.html" || e2e_fail "report -o failed"
[ -L "$D/named.html" ] && grep -q '</html>' "$D/store/page.html" ||
  e2e_fail "report -o did not write through the link the user named"
ln -s store/export.csv "$D/named.csv"
"$BELVARO" -d "$D" export -o "$D/named.csv" || e2e_fail "export -o failed"
[ -L "$D/named.csv" ] && cmp -s "$D/store/export.csv" "$E2E_DIR/market.csv" ||
  e2e_fail "export -o did not write through the link the user named"
"$BELVARO" -d "$D" export -o /dev/null || e2e_fail "export -o /dev/null failed"
# A write that fails part-way (a file-size limit) leaves the previous file.
printf 'previous' >"$D/out.csv"
(
  trap '' XFSZ
  ulimit -f 1
  exec "$BELVARO" -d "$D" export -o "$D/out.csv"
) 2>"$D.err"
e2e_expect_equal "$?" 1 "export over a file-size limit: status"
e2e_expect_equal "$(cat "$D/out.csv")" "previous" "export over a file-size limit: the previous file"
no_temporaries "report and export" "$D" "$D/store"

# ---- stale temporary files of every kind ------------------------------------
D=$E2E_DIR/stale
mkdir -p "$D/store"
cp "$SAMPLE" "$D/MARKET.DAT"
ln -s store/week.bak "$D/MARKET.BAK"
printf 'backup' >"$D/store/week.bak"
STALE=(.MARKET.DAT.new-Ab12Cd .MARKET.BAK.new-Zz09aa .report.html.new-q1W2e3 MARKET.BAK.tmp-4242
  .MARKET.BAK.4243 store/.week.bak.new-AAAAAA store/week.bak.tmp-77)
KEPT=(.MARKET.DAT.new-keep-me notes.txt .notes.txt.new-Ab12Cd store/.other.new-AAAAAA)
for name in "${STALE[@]}" "${KEPT[@]}"; do head -c 1000 /dev/zero >"$D/$name"; done
# A command that only reads takes no lock and so removes nothing: a writer
# may be at work beside it.
"$BELVARO" -d "$D" signals >/dev/null || e2e_fail "signals failed"
for name in "${STALE[@]}"; do
  [ -e "$D/$name" ] || e2e_fail "$name was removed by a command that only reads"
done
# The next program that locks MARKET.DAT removes them.
"$BELVARO" -d "$D" report >/dev/null 2>&1 || e2e_fail "report failed"
for name in "${STALE[@]}"; do
  [ ! -e "$D/$name" ] || e2e_fail "the stale $name is still there after the next program"
done
for name in "${KEPT[@]}"; do
  [ -e "$D/$name" ] || e2e_fail "$name, not a temporary file of the writer, was removed"
done
cmp -s "$D/MARKET.DAT" "$SAMPLE" || e2e_fail "removing stale files changed MARKET.DAT"

# ---- the handled ends of a weekly run -------------------------------------
# At a terminal, the run is ended at its first question, with the new week
# already begun beside MARKET.DAT.
for how in "key C-c 130" "kill HUP 129" "kill TERM 143"; do
  read -r way what status <<<"$how"
  D=$E2E_DIR/end.$what
  mkdir "$D"
  cp "$SAMPLE" "$D/MARKET.DAT"
  ln -s "$BLV_BIN/BLVANALY" "$D/BLVANALY"
  e2e_start -C "$D" ./BLVANALY
  e2e_wait_for "Want to make a BackUp copy of MARKET.DAT before changing <Y/N>?"
  [ -n "$(temporaries "$D")" ] || e2e_fail "$what: no new week begun at the first question"
  if [ "$way" = key ]; then e2e_keys "$what"; else kill -"$what" "$(e2e_pid)"; fi
  e2e_wait_exit
  e2e_expect_equal "$(e2e_status)" "$status" "$what at a terminal: exit status"
  no_temporaries "$what at a terminal" "$D"
  cmp -s "$D/MARKET.DAT" "$SAMPLE" || e2e_fail "$what at a terminal: MARKET.DAT changed"
done
e2e_tmux kill-server >/dev/null 2>&1

# Exit 3: output that cannot be written, at once (a full device) or part-way
# through (a pipe closed by its reader), on a market long enough that the run
# is still writing its new week when the output fails.
BIG=$E2E_DIR/big.dat
e2e_market longer "$SAMPLE" "$BIG" 3000 || e2e_fail "no 3,000-record file"
{
  printf 'n%s\r%s\r%s\r%s\r ' 10 20 3000 400
  for ((i = 4; i <= 3000; i++)); do printf '12.5\r'; done
} >"$E2E_DIR/week.keys"
for output in full pipe; do
  D=$E2E_DIR/exit3.$output
  mkdir "$D"
  cp "$BIG" "$D/MARKET.DAT"
  if [ "$output" = full ]; then
    (cd "$D" && "$BLV_BIN/BLVANALY" <"$E2E_DIR/week.keys" >/dev/full 2>"$D.err")
    status=$?
  else
    (cd "$D" && "$BLV_BIN/BLVANALY" <"$E2E_DIR/week.keys" 2>"$D.err" | head -c 300 >/dev/null
      exit "${PIPESTATUS[0]}")
    status=$?
  fi
  e2e_expect_equal "$status" 3 "output to $output: exit status"
  no_temporaries "exit 3 at output to $output" "$D"
  cmp -s "$D/MARKET.DAT" "$BIG" || e2e_fail "exit 3 at output to $output: MARKET.DAT changed"
done

echo "ok"
