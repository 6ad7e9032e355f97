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

# The tests make and sync thousands of small files in their temporary folders;
# on a memory file system a sync costs nothing, and the durability tests
# simulate their crashes in the engine's file layer, not on the disk.
if [[ -z ${QV7_TEST_TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
  QV7_TEST_TMPDIR=$(mktemp -d /dev/shm/qv7-tests.XXXXXX)
  trap 'rm -rf "$QV7_TEST_TMPDIR"' EXIT
fi
if [[ -n ${QV7_TEST_TMPDIR:-} ]]; then
  chmod 1777 "$QV7_TEST_TMPDIR"  # a test drops to another user inside it
  export TMPDIR=$QV7_TEST_TMPDIR
fi
# The benchmarks are run by hand and take a tenth of a cold build on two
# cores; `cmake --preset default` alone turns them back on.
cmake --preset default -DQV7_BUILD_BENCH=OFF
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
