# The programs' command line: --help and --version answer on standard output
# with status 0, anything else is refused with the usage on standard error
# and status 2; none of them opens or creates a file first. The sample writer
# never takes an option for the name of the file to write.
source "$(dirname "$0")/lib.sh"
e2e_init program_arguments
e2e_need BLVMENU BLVCHANG BLVANALY blvsample

version=$(sed -n 's/^project(BELVARO VERSION \([0-9.]*\).*/\1/p' "$BLV_SOURCE_DIR/CMakeLists.txt")
[ -n "$version" ] || e2e_fail "no version in CMakeLists.txt"

# program | arguments | status | standard output starts | standard error starts
cases=(
  "BLVMENU|--help|0|Usage: BLVMENU|"
  "BLVCHANG|--help|0|Usage: BLVCHANG|"
  "BLVANALY|--help|0|Usage: BLVANALY|"
  "BLVMENU|--version|0|BLVMENU $version|"
  "BLVANALY|--version|0|BLVANALY $version|"
  "BLVANALY|-x|2||BLVANALY: takes no argument (-x)"
  "BLVCHANG|MARKET.DAT|2||BLVCHANG: takes no argument (MARKET.DAT)"
  "BLVMENU|--help --version|2||BLVMENU: takes no argument (--help)"
  "blvsample|--help|0|usage: blvsample PATH|"
  "blvsample|--version|2||usage: blvsample PATH"
)
for case in "${cases[@]}"; do
  IFS='|' read -r program arguments status out err <<<"$case"
  dir=$E2E_DIR/run-$program-${arguments// /_}
  mkdir "$dir"
  # shellcheck disable=SC2086 # the arguments are split on purpose
  (cd "$dir" && "$BLV_BIN/$program" $arguments </dev/null >stdout 2>stderr)
  got=$?
  e2e_expect_equal "$got" "$status" "$program $arguments: exit status"
  if [ -n "$out" ]; then
    e2e_expect_equal "$(head -1 "$dir/stdout")" "$out" "$program $arguments: first line"
    [ -s "$dir/stderr" ] && e2e_fail "$program $arguments: standard error $(cat "$dir/stderr")"
  else
    e2e_expect_equal "$(head -1 "$dir/stderr")" "$err" "$program $arguments: first line of standard error"
    grep -qi "^Usage: $program" "$dir/stderr" || e2e_fail "$program $arguments: no usage on standard error"
    [ -s "$dir/stdout" ] && e2e_fail "$program $arguments: standard output $(cat "$dir/stdout")"
  fi
  leftover=$(cd "$dir" && ls -A | grep -v '^std\(out\|err\)$')
  [ -z "$leftover" ] || e2e_fail "$program $arguments created $leftover"
done
echo "program arguments: ${#cases[@]} cases passed"
