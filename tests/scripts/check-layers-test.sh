#!/usr/bin/env bash
# The layer check on a copy of the tree: the tree as it stands passes; each
# include planted against a rule fails the check, which names the planted
# file:line and its include; the one allowed exception stays allowed.
# Usage: check-layers-test.sh [REPOSITORY] (default: this repository).
set -euo pipefail
repo=$(cd "${1:-"$(dirname "$0")/../.."}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The planted cases run on an otherwise empty tree: the whole tree is checked
# once, and copying it for every case made this the slowest test of a run.
mkdir -p "$work/scripts" "$work/tree/app" "$work/tree/platform" "$work/tree/engine"
cp "$repo/scripts/check-layers.sh" "$work/scripts/"
check() { "$work/scripts/check-layers.sh" "${1:-$work/tree}" >"$work/out" 2>&1; }

failed=0
fail() {
  echo "FAIL: $*"
  sed 's/^/  | /' "$work/out"
  failed=1
}

check "$repo" || fail "the tree as it stands does not pass"

# file the include is planted in | the include | whether the check must pass
cases=(
  "engine/library/system/Planted.h|engine/library/text/Strings.h|fail"
  "engine/library/text/Planted.h|engine/library/expression/ExpressionServices.h|fail"
  "engine/library/crypto/Planted.cpp|engine/library/text/Strings.h|fail"
  "engine/core/files/Planted.cpp|engine/sql/Planted.h|fail"
  "engine/core/files/Planted.cpp|platform/data/Variant.h|fail"
  "engine/core/tables/Planted.cpp|engine/core/cursor/DataCursor.h|fail"
  "engine/core/cursor/Planted.cpp|engine/components/Planted.h|fail"
  "engine/components/Planted.cpp|engine/query/KESTROQuery.h|fail"
  "engine/query/Planted.cpp|engine/sql/QueryStatement.h|pass"
  "platform/data/Planted.cpp|engine/core/files/DataFile.h|fail"
  "platform/ui/Planted.cpp|platform/report/Planted.h|fail"
  "platform/report/Planted.cpp|platform/ui/DBControls.h|fail"
  "platform/report/Planted.cpp|platform/ui/TextBoundary.h|pass"
  "engine/core/files/Planted.cpp|engine/components/EngineError.h|pass"
  "engine/core/cursor/Planted.cpp|engine/core/tables/DataTable.h|pass"
  "app/Planted.cpp|engine/core/cursor/DataCursor.h|pass"
)
for case in "${cases[@]}"; do
  IFS='|' read -r file include expected <<<"$case"
  mkdir -p "$work/tree/$(dirname "$file")"
  printf '// planted\n#include <string>\n  #include "%s"\n' "$include" >"$work/tree/$file"
  if check; then outcome=pass; else outcome=fail; fi
  if [[ $outcome != "$expected" ]]; then
    fail "$file including $include: the check should $expected"
  elif [[ $expected == fail ]] && ! grep -qF "$file:3: includes \"$include\"" "$work/out"; then
    fail "$file including $include: the report does not name $file:3 and the include"
  fi
  rm "$work/tree/$file"
done

# Text conversions between QString and byte strings: only the boundary may.
# file the line is planted in | the line | whether the check must pass
conversions=(
  "app/Planted.cpp|std::string s = text.toStdString();|fail"
  "app/shell/Planted.cpp|QString t = QString::fromStdString(s);|fail"
  "platform/report/Planted.cpp|auto b = text.toUtf8();|fail"
  "platform/ui/Planted.cpp|auto n = QFile::encodeName(text);|fail"
  "platform/ui/TextBoundary.cpp|auto n = QFile::encodeName(text);|pass"
  "app/Planted.cpp|// a comment may say toStdString|pass"
)
for case in "${conversions[@]}"; do
  IFS='|' read -r file planted expected <<<"$case"
  mkdir -p "$work/tree/$(dirname "$file")"
  existed=0
  [[ -f $work/tree/$file ]] && existed=1 && cp "$work/tree/$file" "$work/kept"
  printf '// planted\nvoid f() {\n  %s\n}\n' "$planted" >>"$work/tree/$file"
  lineno=$(grep -nF -- "$planted" "$work/tree/$file" | tail -1 | cut -d: -f1)
  if check; then outcome=pass; else outcome=fail; fi
  if [[ $outcome != "$expected" ]]; then
    fail "$file with '$planted': the check should $expected"
  elif [[ $expected == fail ]] && ! grep -qF "$file:$lineno: converts text outside" "$work/out"; then
    fail "$file with '$planted': the report does not name $file:$lineno"
  fi
  if ((existed)); then mv "$work/kept" "$work/tree/$file"; else rm "$work/tree/$file"; fi
done

((failed == 0)) && echo "check-layers-test: all cases hold"
exit "$failed"
