#!/usr/bin/env bash
# Fails (exit 1) when a source of app/, platform/ or engine/ includes a header
# of a layer it may not stand on, naming each such file:line and its include.
# The layers, bottom up (DESIGN.md): engine/library (system; crypto and text;
# expression) < engine/core < engine/sql, and engine/library < platform/data <
# engine/components < engine/query (the query component, which also stands on
# engine/sql) < platform/ui, platform/report < app. A layer includes its
# own folder and the layers below it; side by side layers do not include each
# other. Two rules more: engine/core and engine/sql reach engine/components
# only through engine/components/EngineError.h, and engine/core/tables does not
# include engine/core/cursor; platform/report paints its texts through the one
# text boundary, platform/ui/TextBoundary.h, and asks its print dialog of the
# one message service, platform/ui/Messages.h. Text crosses between QString
# and the byte strings below Qt only in platform/ui/TextBoundary.cpp: no other
# source of app/ or platform/ converts with toStdString, fromStdString,
# toUtf8, fromUtf8, the locale's or the file system's codec. Usage:
# check-layers.sh [ROOT] (default: this repository). Pure bash and grep; no
# build needed.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# The layers a layer may include besides itself, from the bottom up.
library="engine/library/system engine/library/crypto engine/library/text engine/library/expression"
declare -A below=(
  [engine/library/system]=""
  [engine/library/crypto]="engine/library/system"
  [engine/library/text]="engine/library/system"
  [engine/library/expression]="engine/library/system engine/library/crypto engine/library/text"
  [engine/core]="$library"
  [engine/sql]="engine/core $library"
  [platform/data]="$library"
  [engine/components]="platform/data engine/sql engine/core $library"
  [engine/query]="engine/components platform/data engine/sql engine/core $library"
  [platform/ui]="engine/query engine/components platform/data engine/sql engine/core $library"
  [platform/report]="engine/query engine/components platform/data engine/sql engine/core $library"
  [app]="platform/ui platform/report engine/query engine/components platform/data engine/sql engine/core $library"
)
# Longest prefixes first, so engine/library/text wins over a shorter match.
layers=(engine/library/system engine/library/crypto engine/library/text engine/library/expression
  engine/components engine/query engine/core engine/sql platform/data platform/ui platform/report app)

# Sets layer to the layer holding Path, or to nothing when no layer does;
# no subshell, since it runs for every include of the tree.
layer_of() {
  local candidate
  layer=
  for candidate in "${layers[@]}"; do
    if [[ $1 == "$candidate"/* ]]; then
      layer=$candidate
      return
    fi
  done
}

# Whether File (in layer From) may include Target (in layer To).
allowed() {
  local file=$1 target=$2 from=$3 to=$4
  [[ $to == "$from" ]] && {
    ! [[ $file == engine/core/tables/* && $target == engine/core/cursor/* ]]
    return
  }
  [[ " ${below[$from]} " == *" $to "* ]] && return 0
  [[ ($from == engine/core || $from == engine/sql) && $target == engine/components/EngineError.h ]] && return 0
  [[ $from == platform/report && ($target == platform/ui/TextBoundary.h || $target == platform/ui/Messages.h) ]]
}

folders=()
for folder in app platform engine; do
  [[ -d $folder ]] && folders+=("$folder")
done
((${#folders[@]})) || {
  echo "check-layers: no app/, platform/ or engine/ under $(pwd)" >&2
  exit 2
}

failures=0
while IFS= read -r hit; do
  # hit: FILE:LINE:#include "TARGET"
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  target=${rest#*\"}
  target=${target%%\"*}
  layer_of "$file"
  from=$layer
  layer_of "$target"
  to=$layer
  [[ -n $from && -n $to ]] || continue
  if ! allowed "$file" "$target" "$from" "$to"; then
    [[ $from == "$to" ]] && from=engine/core/tables to=engine/core/cursor
    echo "$file:$line: includes \"$target\" ($from may not include $to)"
    failures=$((failures + 1))
  fi
done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${folders[@]}" | sort)

conversions=0
text_folders=()
for folder in app platform; do
  [[ -d $folder ]] && text_folders+=("$folder")
done
converters='toStdString|fromStdString|toUtf8|fromUtf8|toLocal8Bit|fromLocal8Bit|encodeName|decodeName'
converters+='|toStdWString|fromStdWString|toStdU16String|fromStdU16String|toStdU32String|fromStdU32String'
if ((${#text_folders[@]})); then
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    [[ $file == platform/ui/TextBoundary.cpp ]] && continue
    echo "$file:$line: converts text outside platform/ui/TextBoundary.cpp"
    conversions=$((conversions + 1))
  done < <(grep -rnE --include='*.h' --include='*.cpp' "(\.|->|::)($converters)[[:space:]]*\(" "${text_folders[@]}" | sort)
fi

if ((failures || conversions)); then
  ((failures)) && echo "check-layers: $failures include(s) point up the layers" >&2
  ((conversions)) && echo "check-layers: $conversions text conversion(s) outside the text boundary" >&2
  exit 1
fi
echo "check-layers: every include points down the layers; text crosses Qt only at its boundary"
