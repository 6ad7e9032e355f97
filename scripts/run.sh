#!/usr/bin/env bash
# Sets up a fresh machine, builds the program and starts it. Arguments go to
# the program (a company folder, then a private folder for temporary tables).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target qv7
exec ./build/default/app/qv7 "$@"
