# belvaro report in a real browser: a week is run on three stocks (one of
# them named <b>&"x), the report is written, checked as strict HTML (tidy and
# a strict reading), and opened in headless Chromium: one chart per stock with
# its price marks and its average curve, the odd name shown as written, the
# signals table row for row that of belvaro signals, no console message and no
# request from the page. Screenshots of the page, wide and narrow, are kept
# under the build folder (report-artifacts/). A folder with two journaled
# weeks: the charts draw every stored price and run's 5-week average at its
# value at evenly spaced weeks, the axis reads the calendar's dates, the
# heading names the week, the percentages and P/E are whole figures; two
# typed runs of one week are warned of. On a 400-pixel window the signals
# table reflows (measured in Chromium; the page without its narrow rule is
# seen cut). Then a report of twelve stocks
# is printed to PDF by Chromium: every stock's section lies whole on one
# page (pdftotext of each page), no heading is left at the foot of a page
# apart from what it heads, and a printed page is kept as a picture.
source "$(dirname "$0")/lib.sh"
e2e_init report

e2e_need BLVANALY belvaro blvsample
e2e_need_tools python3 tidy
e2e_need_chromium
for tool in pdftotext pdftoppm; do
  command -v $tool >/dev/null 2>&1 || e2e_fail "$tool (poppler-utils) is not installed; this test needs it"
done
CHECK="python3 $(dirname "$0")/report_check.py"
ARTIFACTS=$BLV_BIN/../report-artifacts
mkdir -p "$ARTIFACTS" || e2e_fail "no folder for the screenshots"

# The sample's market records and first two stocks, and a third stock whose
# name and line of business HTML would take for markup.
DATA=$E2E_DIR/data
mkdir "$DATA"
e2e_sample "$E2E_DIR/sample.dat"
head -c $((232 * 5)) "$E2E_DIR/sample.dat" >"$DATA/MARKET.DAT"
e2e_market record '<b>&"x' 'Tags & "quotes" <i>' 2 30 $(seq 40 -0.25 30) >>"$DATA/MARKET.DAT" ||
  e2e_fail "the odd record could not be made"

printf 'n%s\r%s\r%s\r%s\r %s\r%s\r%s\r' 1800 1200 2700 320 42.5 27.1 29.75 >"$E2E_DIR/week.keys"
(cd "$DATA" && "$BLV_BIN/BLVANALY" <"$E2E_DIR/week.keys" >"$E2E_DIR/week.out" 2>&1) ||
  e2e_fail "the weekly run failed: $(tail -3 "$E2E_DIR/week.out")"
grep -qxF "...End of Job..." "$E2E_DIR/week.out" || e2e_fail "the weekly run did not end"

"$BLV_BIN/belvaro" -d "$DATA" report || e2e_fail "belvaro report failed"
PAGE=$DATA/report.html
[ -s "$PAGE" ] || e2e_fail "no report.html in the data folder"
"$BLV_BIN/belvaro" -d "$DATA" report -o - >"$E2E_DIR/stdout.html" || e2e_fail "report -o - failed"
cmp -s "$PAGE" "$E2E_DIR/stdout.html" || e2e_fail "report -o - differs from report.html"
grep -qF 'Made on <time datetime="'"$(date +%F)"'">' "$PAGE" || e2e_fail "the page is not dated today"

# Strict HTML, by tidy and by the strict reading; the reading refuses a page
# that breaks its rules, so it is able to fail.
tidy -errors -q "$PAGE" >"$E2E_DIR/tidy.out" 2>&1 || e2e_fail "tidy: $(head -5 "$E2E_DIR/tidy.out")"
$CHECK html "$PAGE" || e2e_fail "the page is not strict HTML"
CONTROL=$E2E_DIR/control.html
printf '%s\n' '<!DOCTYPE html><html><head><meta charset="utf-8"><title>c</title>' \
  '<link rel="stylesheet" href="https://example.invalid/x.css"></head>' \
  '<body><p><img src="http://127.0.0.1:9/x.png" alt=""><a href="#nowhere">x</a></span>' \
  '<script>console.error("control")</script></body></html>' >"$CONTROL"
$CHECK html "$CONTROL" 2>/dev/null && e2e_fail "the strict reading took a page that loads things"

e2e_chromium "$PAGE" "$E2E_DIR/dom" --dump-dom >"$E2E_DIR/dom.html" ||
  e2e_fail "chromium failed: $(tail -3 "$E2E_DIR/dom.log")"
$CHECK dom "$E2E_DIR/dom.html" 3 '<b>&"x' "Acme Data Systems" "Great Lakes Steel" ||
  e2e_fail "the rendered page lacks a chart or a name"
"$BLV_BIN/belvaro" -d "$DATA" signals --csv >"$E2E_DIR/signals.csv" || e2e_fail "signals failed"
$CHECK signals "$E2E_DIR/dom.html" "$E2E_DIR/signals.csv" ||
  e2e_fail "the page's signals table is not that of belvaro signals"
$CHECK console "$E2E_DIR/dom.log" || e2e_fail "the page wrote to the console"
$CHECK net "$E2E_DIR/dom.net" || e2e_fail "the page made a request"

# The same checks catch a page that does make requests and console messages.
e2e_chromium "$CONTROL" "$E2E_DIR/control" --dump-dom >/dev/null
$CHECK console "$E2E_DIR/control.log" 2>/dev/null && e2e_fail "no console message seen on the control page"
$CHECK net "$E2E_DIR/control.net" 2>/dev/null && e2e_fail "no request seen from the control page"

WIDE=$ARTIFACTS/report-three-stocks.png
NARROW=$ARTIFACTS/report-three-stocks-narrow.png
rm -f "$WIDE" "$NARROW"
e2e_chromium "$PAGE" "$E2E_DIR/wide" --hide-scrollbars --window-size=1000,3200 --screenshot="$WIDE" \
  >/dev/null || e2e_fail "no screenshot: $(tail -3 "$E2E_DIR/wide.log")"
$CHECK png "$WIDE" 3 || e2e_fail "the screenshot does not show three charts"
e2e_chromium "$PAGE" "$E2E_DIR/narrow" --hide-scrollbars --window-size=420,2400 --screenshot="$NARROW" \
  >/dev/null || e2e_fail "no narrow screenshot"
[ -s "$NARROW" ] || e2e_fail "no narrow screenshot"
echo "screenshots kept: $WIDE $NARROW"

# Two journaled weeks, a stock with a P/E above a thousand among them.
DATED=$E2E_DIR/dated
mkdir "$DATED"
head -c $((232 * 6)) "$DATA/MARKET.DAT" >"$DATED/MARKET.DAT"
e2e_market record 'Tiny earnings' 'P/E above a thousand' 0.01 0 $(seq 11 -0.125 6) >>"$DATED/MARKET.DAT" ||
  e2e_fail "the tiny-earnings record could not be made"
printf 'record,price\n4,43.25\n5,26.875\n6,29.75\n7,12.5\n' >"$E2E_DIR/prices.csv"
for ending in 2026-12-04 2026-12-11; do
  "$BLV_BIN/belvaro" -d "$DATED" week --week-ending $ending --advancing 1500 --declining 1400 \
    --dow 2710.5 --sp500 321.25 -o "$E2E_DIR/week-$ending.txt" "$E2E_DIR/prices.csv" >/dev/null ||
    e2e_fail "belvaro week --week-ending $ending failed"
done
"$BLV_BIN/belvaro" -d "$DATED" report 2>"$E2E_DIR/dated.err" || e2e_fail "the report of two weeks failed"
$CHECK chart "$DATED/report.html" "$DATED/MARKET.DAT" ||
  e2e_fail "the charts do not draw the true prices and averages at evenly spaced weeks"
"$BLV_BIN/belvaro" -d "$DATED" weeks --csv >"$E2E_DIR/weeks.csv" || e2e_fail "belvaro weeks failed"
mapfile -t LABELS < <(python3 -c '
import csv, sys
rows = {int(r["slot"]): r for r in csv.DictReader(open(sys.argv[1]))}
for slot in (40, 27, 14, 1):
    print(rows[slot]["week_ending"] + ("*" if rows[slot]["source"] == "assumed" else ""))
' "$E2E_DIR/weeks.csv")
[ "${LABELS[3]}" = 2026-12-11 ] && [ "${LABELS[0]}" = "2026-03-13*" ] ||
  e2e_fail "the calendar is not the two weeks run: ${LABELS[*]}"
$CHECK axis "$DATED/report.html" "${LABELS[@]}" || e2e_fail "the axis is not labelled with the calendar's dates"
HEADING=$("$BLV_BIN/belvaro" -d "$DATED" signals | head -1)
case $HEADING in "Week ending 2026-12-11, run "*) ;; *) e2e_fail "signals names the week as: $HEADING" ;; esac
$CHECK heading "$DATED/report.html" "$HEADING" || e2e_fail "the page does not name its week"
grep -q "warning" "$E2E_DIR/dated.err" && e2e_fail "report warned: $(cat "$E2E_DIR/dated.err")"
$CHECK text "$DATED/report.html" stock-6 "Price to 40 Wk high" $'\u221225.6\u00a0%' &&
  $CHECK text "$DATED/report.html" stock-6 "Price to 40 Wk low" $'0.0\u00a0%' &&
  $CHECK text "$DATED/report.html" stock-7 "P/E" "1250" ||
  e2e_fail "the percentages and P/E are not shown as figures"

# The same week typed twice: the page warns as belvaro does.
printf 'n%s\r%s\r%s\r%s\r %s\r%s\r%s\r%s\r' 1600 1300 2720 322 44 26.5 29.5 12.25 >"$E2E_DIR/twice.keys"
for run in 1 2; do
  (cd "$DATED" && "$BLV_BIN/BLVANALY" <"$E2E_DIR/twice.keys" >"$E2E_DIR/twice-$run.out" 2>&1) ||
    e2e_fail "typed run $run failed: $(tail -3 "$E2E_DIR/twice-$run.out")"
done
"$BLV_BIN/belvaro" -d "$DATED" report 2>"$E2E_DIR/twice.err" || e2e_fail "the report after two runs failed"
WARNING=$(sed -n 's/^belvaro: warning: //p' "$E2E_DIR/twice.err")
case $WARNING in *"was run twice"*) ;; *) e2e_fail "no warning of the week run twice: $(cat "$E2E_DIR/twice.err")" ;; esac
HEADING=$("$BLV_BIN/belvaro" -d "$DATED" signals 2>/dev/null | head -1)
$CHECK heading "$DATED/report.html" "$HEADING" "$WARNING" || e2e_fail "the page does not warn of the week run twice"

# At 400 pixels no cell of the signals table reaches past the window; the
# page without its narrow rule is cut, and the measure sees it.
fits() {
  sed 's|</body>|<script>\
const width = document.documentElement.clientWidth;\
const cells = [...document.querySelectorAll(".signals td")].filter(c => c.getClientRects().length);\
const cut = cells.filter(c => c.getBoundingClientRect().right > width + 0.5)\
  .map(c => [Math.round(c.getBoundingClientRect().right), c.textContent.slice(0, 30)]);\
const pre = document.createElement("pre"); pre.id = "fit";\
pre.textContent = JSON.stringify({width, cells: cells.length, cut}); document.body.append(pre);\
</script></body>|' "$1" >"$2.html"
  e2e_chromium "$2.html" "$2" --hide-scrollbars --window-size=400,1200 --dump-dom >"$2.dom" ||
    e2e_fail "chromium failed on $2.html"
  $CHECK fit "$2.dom"
}
fits "$PAGE" "$E2E_DIR/fit" || e2e_fail "the signals table is cut on a 400-pixel window"
sed 's/@media (max-width: 40rem)/@media (max-width: 1px)/' "$PAGE" >"$E2E_DIR/wide-only.html"
cmp -s "$PAGE" "$E2E_DIR/wide-only.html" && e2e_fail "the page has no narrow rule"
fits "$E2E_DIR/wide-only.html" "$E2E_DIR/unfit" 2>/dev/null &&
  e2e_fail "the measure found nothing cut on a page without its narrow rule"

# Printed: twelve stocks, each section about two thirds of a page, so a page
# break falls near every section. Rising and falling weeks (owned or not),
# the longest name and line of business a record holds, a name HTML would
# take for markup, and a stock with no weeks at all (no chart, a shorter
# section). The report reads the file as it stands; no weekly run needed.
PRINT=$E2E_DIR/print
mkdir "$PRINT"
head -c $((232 * 3)) "$E2E_DIR/sample.dat" >"$PRINT/MARKET.DAT"
for i in $(seq 1 12); do
  case $((i % 4)) in
    0) name="Transcontinental $i" business="Precision instruments and long-haul rail" ;;
    1) name="Rising $i" business="Line $i" ;;
    2) name="Falling & <Co> $i" business="Tags & \"quotes\" <i> $i" ;;
    3) name="Quiet $i" business="No weeks recorded yet" ;;
  esac
  case $((i % 4)) in
    1) prices=$(seq $((20 + i)) -0.25 $((10 + i))) ;;
    3) prices="" ;;
    *) prices=$(seq $((10 + i)) 0.25 $((20 + i))) ;;
  esac
  e2e_market record "$name" "$business" $((i % 3)) $((i % 2 * 15)) $prices >>"$PRINT/MARKET.DAT" ||
    e2e_fail "stock $i could not be made"
done
"$BLV_BIN/belvaro" -d "$PRINT" report || e2e_fail "belvaro report of twelve stocks failed"

# printed PAGE PDF TEXT: PAGE printed by Chromium, and pdftotext's text of
# the PDF, one form feed after each page.
printed() {
  rm -f "$2"
  e2e_chromium "$1" "${2%.pdf}" --print-to-pdf="$2" --no-pdf-header-footer >/dev/null ||
    e2e_fail "chromium did not print $1: $(tail -3 "${2%.pdf}.log")"
  [ -s "$2" ] || e2e_fail "chromium printed no PDF of $1"
  pdftotext -layout "$2" "$3" || e2e_fail "pdftotext could not read $2"
}
printed "$PRINT/report.html" "$PRINT/report.pdf" "$PRINT/report.txt"
pages=$(grep -c $'\f' "$PRINT/report.txt")
[ "$pages" -ge 6 ] || e2e_fail "twelve stocks printed on $pages pages"
FIRST=$($CHECK print "$PRINT/report.html" "$PRINT/report.txt" 12) ||
  e2e_fail "the print splits a stock's section or leaves a heading apart from its part"

# The same page without its print rule for the sections splits them, and
# the check sees it.
sed 's/\.index, \.stock, tr { break-inside: avoid; page-break-inside: avoid; }//' \
  "$PRINT/report.html" >"$PRINT/unkept.html"
cmp -s "$PRINT/report.html" "$PRINT/unkept.html" && e2e_fail "the page's print rule for sections is not there"
printed "$PRINT/unkept.html" "$PRINT/unkept.pdf" "$PRINT/unkept.txt"
$CHECK print "$PRINT/unkept.html" "$PRINT/unkept.txt" 12 2>/dev/null >/dev/null &&
  e2e_fail "the print check found no split section in a page that lets them split"

PAGE_PNG=$ARTIFACTS/report-printed-page
rm -f "$PAGE_PNG.png"
pdftoppm -png -r 72 -f "$FIRST" -l "$FIRST" -singlefile "$PRINT/report.pdf" "$PAGE_PNG" ||
  e2e_fail "pdftoppm could not draw page $FIRST"
$CHECK png "$PAGE_PNG.png" 1 || e2e_fail "the printed page $FIRST shows no chart"
echo "printed: $pages pages, sections whole; page $FIRST kept: $PAGE_PNG.png"
