# The manual page doc/belvaro.1 is formatted by groff with every warning on
# and must produce none; a missing groff is a failure (tools/setup-packages.sh
# installs it with the test packages).
cd "${BLV_SOURCE_DIR:?}" || exit 1
command -v groff >/dev/null 2>&1 || { echo "groff is not installed"; exit 1; }
warnings=$(LC_ALL=C.UTF-8 groff -ww -man -z doc/belvaro.1 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
# man's own check (line breaks, hyphenation at 80 columns) where man is there.
if command -v man >/dev/null 2>&1; then
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l doc/belvaro.1 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
fi
echo "doc/belvaro.1: no warnings"
