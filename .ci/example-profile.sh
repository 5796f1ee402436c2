#!/usr/bin/env bash
# A device maker's build, next to the defaults that the other steps test: the committed
# example profile (profiles/example/profile.cmake: other IDs, guards, names, an icon, images)
# through the native suite, the .deb, the kernel test, every Windows x64 suite under Wine (what
# Windows reads out of the exes, their icons among it), the programs end to end under Wine
# and their zip, signed and unsigned. It runs in a copy of the committed tree of
# its own (`git archive`), so that its builds keep apart from the defaults' in build/.
# Usage: .ci/example-profile.sh [PROFILE]   (a path in the tree; default the example)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
started=$(date +%s)
profile=${1:-profiles/example/profile.cmake}
[ -f "$profile" ] || { echo "example-profile: no $profile in the tree" >&2; exit 1; }

parent=$(mktemp -d /tmp/updater-profile.XXXXXX)
trap 'rm -rf "$parent"' EXIT
copy=$parent/FirmwareUpdate
mkdir "$copy"
git archive --format=tar HEAD | tar -x -C "$copy"
# The archive's kernel and udev packages that the kernel test fetched already: downloads, not
# build outputs, shared rather than fetched again.
mkdir -p build/kernel-test/kernel build/kernel-test/packages "$copy/build/kernel-test"
ln -s "$root/build/kernel-test/kernel" "$root/build/kernel-test/packages" "$copy/build/kernel-test/"

cd "$copy"
export UPDATER_PROFILE=$profile
jobs=$(nproc)
step() { echo "=== example profile: $1 (at $(($(date +%s) - started)) s)"; }

step "native suite"
bash tools/dev/configure.sh linux
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"
step ".deb"
bash .ci/linux-platform.sh
step "kernel test"
bash .ci/kernel.sh
step "Windows x64: every suite under Wine, the PE checks of the exes included"
bash tools/dev/configure.sh windows-x64
cmake --build --preset windows-x64 -j "$jobs"
bash tests/wine/run-unit-suites.sh build/windows-x64
step "Windows x64, end to end under Wine"
timeout 900 bash tests/wine/run-e2e.sh build/windows-x64 "$root/build/screenshots/example-profile"
step "zip"
WINDOWS_PACKAGE_PRESETS=windows-x64 bash .ci/windows-package.sh
echo "example profile: passed in $(($(date +%s) - started)) s"
