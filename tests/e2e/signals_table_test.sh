# belvaro signals in a terminal: in 80 and in 40 columns no line wraps, each
# stock's line leads with its action, the recommendations are shortened with
# "…", and the sell lines and the warning of a week run twice are red; with
# NO_COLOR nothing is. Written to a file or a pipe the table has no escape
# sequence and its texts are whole (unless $COLUMNS names a width); CSV and
# JSON name the week, or none in a folder without a journal.
source "$(dirname "$0")/lib.sh"
e2e_init signals_table

e2e_need belvaro BLVANALY blvsample
e2e_need_tools python3
BELVARO=$BLV_BIN/belvaro

SAMPLE=$E2E_DIR/sample.dat
e2e_sample "$SAMPLE"
PLAIN=$(e2e_data_folder plain "$SAMPLE" BLVANALY) || exit 1
D=$(e2e_data_folder twice "$SAMPLE" BLVANALY) || exit 1
stocks=$(($(e2e_market count "$D/MARKET.DAT") - 3))
# The same week from a key file twice: the second run lands as the first.
{ printf 'n900\r700\r3020\r402.5\r '; for ((i = 0; i < stocks; i++)); do printf '%s\r' $((20 + 3 * i)); done; } >"$D.keys"
for run in 1 2; do
  (cd "$D" && ./BLVANALY <"$D.keys" >"$D.out" 2>&1) || e2e_fail "weekly run $run failed"
done

"$BELVARO" -d "$D" signals --csv >"$E2E_DIR/signals.csv" 2>"$E2E_DIR/csv.err" ||
  e2e_fail "signals --csv failed"

# check_screen COLUMNS COLOUR: the pane's screen after signals: the week, the
# warning, the table; every line within COLUMNS and not wrapped; the lines'
# colours as COLOUR says (red: sell lines and the warning red, the rest not;
# none: no line coloured or bold).
check_screen() {
  local columns=$1 colour=$2
  e2e_wait_exit
  e2e_expect_equal "$(e2e_status)" 0 "signals in $columns columns: status"
  e2e_tmux capture-pane -p -t e2e >"$E2E_DIR/screen.txt"
  e2e_tmux capture-pane -p -J -t e2e >"$E2E_DIR/joined.txt"
  e2e_tmux capture-pane -p -e -t e2e >"$E2E_DIR/attributes.txt"
  python3 - "$E2E_DIR" "$columns" "$colour" "$stocks" <<'PY' || e2e_fail "signals in $columns columns ($colour):"$'\n'"$(cat -v "$E2E_DIR/attributes.txt")"
import csv, re, sys
d, columns, colour, stocks = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
screen = open(d + "/screen.txt", encoding="utf-8").read().rstrip("\n").split("\n")
joined = open(d + "/joined.txt", encoding="utf-8").read().rstrip("\n").split("\n")
rows = list(csv.DictReader(open(d + "/signals.csv", encoding="utf-8", newline="")))
# A line wider than the pane would have wrapped: joined, it would differ.
assert [l.rstrip() for l in joined] == [l.rstrip() for l in screen], "a line wrapped"
assert all(len(l) <= columns for l in screen)
lines = [l for l in screen if l.strip()]
# The headings may wrap at blanks, never beyond the pane.
warned = next(n for n, l in enumerate(lines) if l.startswith("Warning: the week ending "))
heading = " ".join(lines[:warned])
assert re.fullmatch(r"Week ending \d{4}-\d\d-\d\d, run \d{4}-\d\d-\d\d \d\d:\d\d", heading), heading
heads = next(n for n, l in enumerate(lines) if l.startswith("ACTION REC NAME "))
assert lines[heads - 1].startswith("Market condition: "), lines[heads - 1]
warning = " ".join(lines[warned:heads - 1])
assert warning.endswith("`belvaro undo` takes back the second run."), warning
table = lines[heads + 1:heads + 1 + stocks]
assert lines[heads + 1 + stocks:] == ["e2e$"], lines[heads + 1 + stocks:]
assert [l.split()[:2] for l in table] == [[r["action"].upper(), r["record"]] for r in rows], table
assert all(l.endswith("…") for l in table), "the recommendations are not shortened"
assert "belvaro: warning:" not in "\n".join(screen), "the warning twice"

# Each row's colour and boldness where its first character stands.
red, bold, shown = False, False, []
for line in open(d + "/attributes.txt", encoding="utf-8").read().rstrip("\n").split("\n"):
    first = None
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        if part.startswith("\x1b["):
            codes = [int(c or 0) for c in part[2:-1].split(";")]
            while codes:
                c = codes.pop(0)
                if c == 0: red = bold = False
                elif c == 1: bold = True
                elif c == 22: bold = False
                elif 30 <= c <= 37 or 90 <= c <= 97: red = c in (31, 91)
                elif c == 39: red = False
                elif c in (38, 48): codes = codes[1:] if codes[:1] == [5] else codes[4:]
        elif part and first is None:
            first = (red, bold)
    if re.sub(r"\x1b\[[0-9;]*m", "", line).strip(): shown.append(first)
for n, line in enumerate(lines):
    marked = n in range(warned, heads - 1) or (line.startswith("SELL ") and n > heads)
    want = (marked, marked) if colour == "red" else (False, False)
    assert shown[n] == want, (line, shown[n], want)
assert colour != "red" or any(l.startswith("SELL ") for l in table), "no sell line to colour"
PY
}

e2e_start "$BELVARO" -d "$D" signals
check_screen 80 red
e2e_start -x 40 "$BELVARO" -d "$D" signals
check_screen 40 red
e2e_start env NO_COLOR=1 "$BELVARO" -d "$D" signals
check_screen 80 none
# A terminal without colours: nothing stands out.
e2e_start env TERM=xterm-mono "$BELVARO" -d "$D" signals
check_screen 80 none
e2e_tmux kill-server >/dev/null 2>&1

# ---- Not a terminal: no escape sequence, the whole texts, the warning -----
TERM=xterm-256color "$BELVARO" -d "$D" signals >"$E2E_DIR/piped.txt" 2>"$E2E_DIR/piped.err" ||
  e2e_fail "signals to a file failed"
[ ! -s "$E2E_DIR/piped.err" ] || e2e_fail "signals to a file said: $(cat "$E2E_DIR/piped.err")"
TERM=xterm-256color COLUMNS=50 "$BELVARO" -d "$D" signals | cat >"$E2E_DIR/columns.txt" ||
  e2e_fail "signals to a pipe failed"
python3 - "$E2E_DIR" <<'PY' || e2e_fail "signals not to a terminal:"$'\n'"$(cat -v "$E2E_DIR/piped.txt")"
import csv, sys
d = sys.argv[1]
rows = list(csv.DictReader(open(d + "/signals.csv", encoding="utf-8", newline="")))
for name in ("piped", "columns"):
    text = open(d + "/%s.txt" % name, encoding="utf-8").read()
    assert "\x1b" not in text, name + ": an escape sequence"
piped = open(d + "/piped.txt", encoding="utf-8").read().splitlines()
assert piped[1].startswith("Warning: the week ending ") and piped[1].endswith(
    "`belvaro undo` takes back the second run."), piped[1]
table = piped[-len(rows):]
assert all(l.split()[0] == r["action"].upper() and l.endswith(" " + r["recommendation"])
           for l, r in zip(table, rows)), table
narrow = open(d + "/columns.txt", encoding="utf-8").read().splitlines()
assert all(len(l) <= 50 for l in narrow) and narrow[-1].endswith("…"), narrow
PY

# ---- The week in CSV and JSON ----------------------------------------------
python3 - "$E2E_DIR" "$D/MARKET.JNL" <<'PY' || e2e_fail "signals --csv does not name the week"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1] + "/signals.csv", encoding="utf-8", newline="")))
runs = [r for r in csv.DictReader(open(sys.argv[2], encoding="utf-8", newline="")) if r["event"] == "week"]
assert len(runs) == 2 and runs[0]["week_ending"] == runs[1]["week_ending"], runs
for r in rows:
    assert (r["week_ending"], r["week_source"], r["run_at"], r["run_twice"]) == (
        runs[1]["week_ending"], "run", runs[1]["run_at"], "yes"), r
PY
WEEK=$(sed -n 2p "$E2E_DIR/signals.csv" | cut -d, -f13)
[ "$(wc -l <"$E2E_DIR/csv.err")" = 1 ] && grep -qE "^belvaro: warning: the week ending $WEEK was run twice \([-0-9]+ [0-9:]+ and [-0-9]+ [0-9:]+\); \`belvaro undo\` takes back the second run$" \
  "$E2E_DIR/csv.err" || e2e_fail "signals --csv warned: $(cat "$E2E_DIR/csv.err")"

"$BELVARO" -d "$PLAIN" signals --json >"$E2E_DIR/plain.json" 2>"$E2E_DIR/plain.err" || e2e_fail "signals --json failed"
"$BELVARO" -d "$PLAIN" signals >"$E2E_DIR/plain.txt" 2>>"$E2E_DIR/plain.err" || e2e_fail "signals failed"
[ ! -s "$E2E_DIR/plain.err" ] || e2e_fail "signals without a journal said: $(cat "$E2E_DIR/plain.err")"
python3 - "$E2E_DIR" <<'PY' || e2e_fail "signals without a journal name a week"
import json, sys
d = sys.argv[1]
data = json.load(open(d + "/plain.json", encoding="utf-8"))
assert (data["week_ending"], data["week_source"], data["run_at"], data["run_twice"]) == (None, None, None, False), data
assert open(d + "/plain.txt", encoding="utf-8").readline().startswith("Market condition: ")
PY
echo "ok"
