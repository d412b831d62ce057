# belvaro with no command in a real terminal: the main menu starts in the
# data folder from anywhere. A folder named by -d that is not there is an
# error (status 2, nothing made); with --sample it is created, the three
# programs linked into it and the sample market written; belvaro started
# again inside that folder uses it and says so; a folder without the market
# records gets a hint how to start, once; a temporary file a killed writer
# left beside MARKET.DAT is removed before the menu opens; the
# folder can come from $BELVARO_DATA or, failing all else, from
# $XDG_DATA_HOME. A stale link to one of our programs is replaced, a file of
# the user's is left alone with a warning, and E from the menu reaches the
# editor (the links work).
source "$(dirname "$0")/lib.sh"
e2e_init belvaro_launcher

e2e_need belvaro BLVMENU BLVCHANG BLVANALY blvsample
MENU_PROMPT="Enter your selection (E,A,X):_"
ELSEWHERE=$E2E_DIR/elsewhere
mkdir "$ELSEWHERE"

# Starts belvaro (with env settings and arguments) from ELSEWHERE and waits
# for the menu; X then ends it with status 0.
menu_from() {
  e2e_start -C "$ELSEWHERE" env "$@"
  e2e_wait_for "$MENU_PROMPT"
  e2e_keys x
  e2e_wait_exit
  e2e_expect_equal "$(e2e_status)" 0 "exit status after X"
}

expect_links() {
  local folder=$1 name
  for name in BLVMENU BLVCHANG BLVANALY; do
    [ -L "$folder/$name" ] || e2e_fail "$folder/$name is not a link"
    e2e_expect_equal "$(readlink "$folder/$name")" "$(cd "$BLV_BIN" && pwd -P)/$name" "link $name"
  done
}

# A mistyped folder: refused before anything is made.
NEW=$E2E_DIR/new/data
"$BLV_BIN/belvaro" -d "$NEW" </dev/null >/dev/null 2>"$E2E_DIR/missing.err"
e2e_expect_equal "$?" 2 "status for a missing -d folder"
e2e_expect_equal "$(cat "$E2E_DIR/missing.err")" \
  "belvaro: -d $NEW: no such folder (belvaro init or --sample starts one)" "message for a missing folder"
[ ! -e "$E2E_DIR/new" ] || e2e_fail "a missing -d folder was created"

# --sample creates it, links the programs and writes the sample market.
menu_from "$BLV_BIN/belvaro" -d "$NEW" --sample
expect_links "$NEW"
e2e_expect_equal "$(ls -A "$NEW" | sort | tr '\n' ' ')" "BLVANALY BLVCHANG BLVMENU MARKET.DAT " \
  "files of a new sample folder"
"$BLV_BIN/blvsample" "$E2E_DIR/sample.dat"
cmp -s "$NEW/MARKET.DAT" "$E2E_DIR/sample.dat" || e2e_fail "--sample did not write the sample market"

# A stale temporary file beside MARKET.DAT goes before the menu opens.
: >"$NEW/.MARKET.DAT.new-AbC123"
menu_from "$BLV_BIN/belvaro" -d "$NEW"
[ ! -e "$NEW/.MARKET.DAT.new-AbC123" ] || e2e_fail "the launcher left a stale temporary file"

# A folder without the market records: the hint, once, and the menu as before.
EMPTY=$E2E_DIR/empty
mkdir "$EMPTY"
printf 'x%.0s' $(seq 232) >"$EMPTY/MARKET.DAT"
e2e_start -C "$ELSEWHERE" sh -c "'$BLV_BIN/belvaro' -d '$EMPTY' 2>'$E2E_DIR/hint.err'"
e2e_wait_for "$MENU_PROMPT"
e2e_keys x
e2e_wait_exit
e2e_expect_equal "$(head -1 "$E2E_DIR/hint.err")" \
  "belvaro: $EMPTY/MARKET.DAT has no market records yet (1 the advance/decline line, 2 the Dow, 3 the S&P 500)." \
  "the hint for a folder without market records"
e2e_expect_equal "$(grep -c "init --advance-decline" "$E2E_DIR/hint.err")" 1 "times the hint is given"

# belvaro again, started inside the folder: the current folder holds
# MARKET.DAT, so it is the data folder (HOME points elsewhere on purpose).
e2e_start -C "$NEW" env HOME="$E2E_DIR/home" "$BLV_BIN/belvaro"
e2e_wait_for "$MENU_PROMPT"
e2e_keys e
e2e_wait_for "Edit Menu"
[ ! -e "$E2E_DIR/home" ] || e2e_fail "belvaro in a folder with MARKET.DAT used HOME"
e2e_keys x
e2e_wait_for "$MENU_PROMPT"
e2e_keys x
e2e_wait_exit
said=$(cd "$NEW" && HOME="$E2E_DIR/home" "$BLV_BIN/belvaro" signals 2>&1 >/dev/null)
e2e_expect_equal "$said" "belvaro: data folder $NEW (the current folder holds MARKET.DAT)" \
  "what a command says of the current folder"

# $BELVARO_DATA, with a stale link to BLVMENU and a user's own BLVCHANG.
FROM_ENV=$E2E_DIR/env-data
mkdir "$FROM_ENV"
ln -s /old/place/BLVMENU "$FROM_ENV/BLVMENU"
echo "mine" >"$FROM_ENV/BLVCHANG"
e2e_start -C "$ELSEWHERE" env BELVARO_DATA="$FROM_ENV" "$BLV_BIN/belvaro"
e2e_wait_for "$MENU_PROMPT"
e2e_keys x
e2e_wait_exit
e2e_expect_equal "$(readlink "$FROM_ENV/BLVMENU")" "$(cd "$BLV_BIN" && pwd -P)/BLVMENU" "stale link replaced"
e2e_expect_equal "$(cat "$FROM_ENV/BLVCHANG")" "mine" "the user's file"
[ ! -e "$FROM_ENV/MARKET.DAT" ] || e2e_fail "a first start wrote MARKET.DAT"

# Nothing else given: $XDG_DATA_HOME/belvaro.
menu_from -u BELVARO_DATA XDG_DATA_HOME="$E2E_DIR/xdg" "$BLV_BIN/belvaro"
expect_links "$E2E_DIR/xdg/belvaro"

# The warning about the user's file, on standard error, and the menu still starts.
warning=$(env BELVARO_DATA="$FROM_ENV" "$BLV_BIN/belvaro" </dev/null 2>&1 >/dev/null | head -1)
case $warning in
  "belvaro: warning: $FROM_ENV/BLVCHANG is not a link to "*"; it is left as it is") ;;
  *) e2e_fail "no warning about the user's BLVCHANG: $warning" ;;
esac
echo "belvaro launcher: ok"
