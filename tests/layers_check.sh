# The layers: each folder includes only itself and the folders below it, as
# its library links only those. A header that included one above would build
# today and tie the layers into a circle tomorrow.
cd "${BLV_SOURCE_DIR:?}" || exit 1
declare -A below=(
  [core]="core"
  [data]="core"
  [screen]="core"
  [term]="screen core"
  [program]="term screen data core"
  [rules]="data core"
  [menu]="program term screen data core"
  [editor]="program term screen data core"
  [analysis]="rules program term screen data core"
  [cli]="rules data core"
  [tools]="data core"
)
status=0
for folder in "${!below[@]}"; do
  allowed=" $folder ${below[$folder]} "
  while IFS=: read -r file line include; do
    target=${include#*\"}
    target=${target%%/*}
    if [[ "$allowed" != *" $target "* ]]; then
      echo "$file:$line: $folder/ includes ${include#*#include } from a layer above or beside it"
      status=1
    fi
  done < <(grep -n '^#include "' "$folder"/*.cpp "$folder"/*.h 2>/dev/null)
done
[ $status -eq 0 ] && echo "every include points down"
exit $status
