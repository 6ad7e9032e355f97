#!/usr/bin/env bash
# Sets up a fresh machine, checks that every include points down the layers,
# builds everything and runs every test: the normal build's tests, then the
# engine's tests under AddressSanitizer and UndefinedBehaviorSanitizer. Exits
# non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh
./scripts/check-layers.sh

jobs=$(nproc)
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
