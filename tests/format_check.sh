# Every C++ source and header of the project is formatted with the project's
# .clang-format; exit 77 (a visible skip) when clang-format is not installed.
cd "${BLV_SOURCE_DIR:?}" || exit 1
command -v clang-format >/dev/null 2>&1 || { echo "clang-format is not installed: skipped"; exit 77; }
mapfile -t files < <(find core data screen term program rules menu editor analysis cli tools tests -name '*.cpp' -o -name '*.h' | sort)
[ ${#files[@]} -gt 0 ] || { echo "no sources found"; exit 1; }
clang-format --dry-run -Werror "${files[@]}"
