#!/usr/bin/env bash
# Two builds of one commit in two folders give the same bytes: the .deb, both zips and the
# exes in them, as built in this tree by the steps before (.ci/linux-platform.sh,
# .ci/windows.sh, .ci/windows-package.sh), against the same built again in the standalone
# copy of .ci/standalone.sh, both with the same settings (UPDATER_PROFILE, when set). Prints
# both sets of checksums; removes the copy at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
started=$(date +%s)
fail() { echo "reproducible: $*" >&2; exit 1; }

[ -f build/standalone-copy ] || fail "no standalone copy: run .ci/standalone.sh first"
copy=$(cat build/standalone-copy)
[ -d "$copy" ] || fail "the standalone copy $copy is gone"
# The copy holds the committed tree; this tree must be the same to compare the two.
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  fail "this tree has changes that are not committed: commit them, then run CI again"
fi

jobs=$(nproc)
(
  cd "$copy"
  bash tools/dev/configure.sh linux >/dev/null
  cmake --build --preset linux -j "$jobs" >/dev/null
  rm -rf build/linux/packages
  (cd build/linux && cpack >/dev/null)
  for preset in windows-x64 windows-x86; do
    bash tools/dev/configure.sh "$preset" >/dev/null
    cmake --build --preset "$preset" --target package -j "$jobs" >/dev/null
  done
)

# What a user downloads, and the programs in it.
programs=$(. build/linux/generated/build_settings.sh && echo "$UPDATER_PROGRAMS")
artifacts() {
  ls build/linux/packages/*.deb build/windows-x64/*.zip build/windows-x86/*.zip
  for program in $programs; do ls build/windows-x64/bin/"$program".exe build/windows-x86/bin/"$program".exe; done
}
here=$(artifacts | xargs sha256sum)
there=$(cd "$copy" && artifacts | xargs sha256sum)
echo "--- built in $root"
echo "$here"
echo "--- built in $copy"
echo "$there"
expected=$((3 + 2 * $(wc -w <<<"$programs")))
[ "$(wc -l <<<"$here")" = "$expected" ] || fail "expected $expected files to compare"
if [ "$here" != "$there" ]; then
  diff <(echo "$here") <(echo "$there") || true
  fail "the two builds differ"
fi
rm -rf "$(dirname "$copy")" build/standalone-copy
echo "reproducible: the two builds are identical ($(($(date +%s) - started)) s)"
