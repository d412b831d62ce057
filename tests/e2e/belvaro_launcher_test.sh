# belvaro with no command in a real terminal: the main menu starts in the
# data folder from anywhere. A new folder given with -d is created, the three
# programs are linked into it and nothing else is written; --sample writes
# the sample market; belvaro started again inside that folder uses it; the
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

# A new folder: created, linked, and nothing else in it.
NEW=$E2E_DIR/new/data
menu_from "$BLV_BIN/belvaro" -d "$NEW"
expect_links "$NEW"
e2e_expect_equal "$(ls -A "$NEW" | sort | tr '\n' ' ')" "BLVANALY BLVCHANG BLVMENU " "files of a new folder"

# --sample writes the sample market there, once.
menu_from "$BLV_BIN/belvaro" -d "$NEW" --sample
"$BLV_BIN/blvsample" "$E2E_DIR/sample.dat"
cmp -s "$NEW/MARKET.DAT" "$E2E_DIR/sample.dat" || e2e_fail "--sample did not write the sample market"

# belvaro again, started inside the folder: the current folder holds
# MARKET.DAT, so it is the data folder (HOME points elsewhere on purpose).
e2e_start -C "$NEW" env HOME="$E2E_DIR/home" "$BLV_BIN/belvaro"
e2e_wait_for "$MENU_PROMPT"
e2e_keys e
e2e_wait_for "Edit Menu"
[ ! -e "$E2E_DIR/home" ] || e2e_fail "belvaro in a folder with MARKET.DAT used HOME"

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
