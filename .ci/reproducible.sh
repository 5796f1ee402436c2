#!/usr/bin/env bash
# Two builds of one commit by two builders give the same bytes: the .deb and its -dbgsym
# package, both zips with their symbols zips, and the exes in them, as built in this tree by
# the steps before (.ci/linux-platform.sh, .ci/windows.sh, .ci/windows-package.sh), against the
# same built again in the standalone copy of .ci/standalone.sh, in another folder, by another
# user (nobody, when this runs as root) with another umask, both with the same settings
# (UPDATER_PROFILE, when set). Both sets go through tools/release.sh, whose SHA256SUMS are
# compared; prints both; removes the copy at the end.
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

# The second builder: another umask than this one's, and as root, an unprivileged user who
# owns the copy.
if [ "$(umask)" = 0077 ]; then second_umask=0022; else second_umask=0077; fi
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$(dirname "$copy")"
  # That user's own environment: the system's PATH, not root's (whose tools it may not run).
  second() {
    (cd "$copy" && setpriv --reuid=65534 --regid=65534 --clear-groups \
      env HOME="$(dirname "$copy")" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "umask $second_umask && $1")
  }
  builder="user 65534 (nobody), umask $second_umask"
else
  second() { (cd "$copy" && bash -c "umask $second_umask && $1"); }
  builder="$(id -un) (this user: not root, so no other), umask $second_umask"
fi
echo "reproducible: the first build is $(id -un)'s with umask $(umask), the second $builder's"
jobs=$(nproc)
presets="linux windows-x64 windows-x86"
# The second builder configures afresh: every tool the build runs is the one it finds itself.
second "
  set -euo pipefail
  rm -f build/*/CMakeCache.txt
  bash tools/dev/configure.sh linux >/dev/null
  cmake --build --preset linux -j $jobs >/dev/null
  rm -rf build/linux/packages
  (cd build/linux && cpack >/dev/null)
  for preset in windows-x64 windows-x86; do
    bash tools/dev/configure.sh \$preset >/dev/null
    cmake --build --preset \$preset --target package -j $jobs >/dev/null
  done
  RELEASE_PRESETS='$presets' bash tools/release.sh build/release >/dev/null"
RELEASE_PRESETS=$presets bash tools/release.sh build/release >/dev/null

# What a user downloads, and the programs in it, stripped and not.
programs=$(. build/linux/generated/build_settings.sh && echo "$UPDATER_PROGRAMS")
artifacts() {
  cat build/release/SHA256SUMS
  for preset in windows-x64 windows-x86; do
    for program in $programs; do
      for exe in "$program" "${program,,}-cli"; do
        sha256sum build/$preset/bin/$exe.exe build/$preset/bin/symbols/$exe.exe
      done
    done
  done
}
here=$(artifacts)
there=$(cd "$copy" && artifacts)
echo "--- built in $root"
echo "$here"
echo "--- built in $copy"
echo "$there"
# CHANGELOG.md, the .deb and its -dbgsym package, two zips of each architecture, and each
# program and console program of each architecture stripped and not.
expected=$((1 + 2 + 4 + 8 * $(wc -w <<<"$programs")))
[ "$(wc -l <<<"$here")" = "$expected" ] || fail "expected $expected files to compare"
if [ "$here" != "$there" ]; then
  diff <(echo "$here") <(echo "$there") || true
  fail "the two builds differ"
fi
rm -rf "$(dirname "$copy")" build/standalone-copy
echo "reproducible: the two builds are identical ($(($(date +%s) - started)) s)"
