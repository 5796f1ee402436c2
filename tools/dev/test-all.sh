#!/usr/bin/env bash
# Builds the native and the sanitizer preset and runs the whole suite under each.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
for preset in linux linux-asan; do
  bash tools/dev/configure.sh "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
