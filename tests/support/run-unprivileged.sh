#!/usr/bin/env bash
# Runs cases of a test binary as a user without privileges, where permissions hold: as root
# (CI runs as root) the binary is copied into a folder of its own that the user nobody can
# reach and run there through setpriv, with no capabilities left; as anyone else it runs as
# it is. A case that skips itself fails the run: these cases are here to run.
#   run-unprivileged.sh BINARY GTEST_FILTER
set -euo pipefail
binary=$1
filter=$2

run=("$binary")
if [ "$(id -u)" = 0 ]; then
  place=$(mktemp -d)
  trap 'rm -rf "$place"' EXIT
  mkdir "$place/tmp"
  chmod 755 "$place"
  chmod 1777 "$place/tmp"
  cp "$binary" "$place/"
  run=(env TMPDIR="$place/tmp" setpriv --reuid=65534 --regid=65534 --clear-groups
    --inh-caps=-all --bounding-set=-all -- "$place/$(basename "$binary")")
fi
out=$("${run[@]}" --gtest_filter="$filter" --gtest_brief=0 2>&1) || status=$?
echo "$out"
[ "${status:-0}" = 0 ] || exit "$status"
if grep -q '^\[  SKIPPED \]' <<<"$out"; then
  echo "run-unprivileged: a case skipped itself" >&2
  exit 1
fi
grep -q '^\[  PASSED  \] [1-9]' <<<"$out" || { echo "run-unprivileged: no case ran" >&2; exit 1; }
