#!/usr/bin/env bash
# The 32-bit Windows programs under 32-bit Wine. Debian's wine32 cannot be installed beside
# the 64-bit mingw toolchain, so it runs from an i386 Debian root made with debootstrap
# (tools/wine32/make-root.sh; kept in build/wine32-root and reused by the next run). There
# the windows-x86 build runs its whole unit suite and both programs the same end-to-end cases
# as the x64 ones (tests/wine/run-unit-suites.sh, tests/wine/run-e2e.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
start=$(date +%s)

if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
bash tools/dev/install-packages.sh \
  cmake make python3 binutils coreutils util-linux googletest debootstrap \
  debian-archive-keyring g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix \
  g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 \
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 mingw-w64-i686-dev \
  fonts-wine xvfb xdotool imagemagick

echo "=== 32-bit root"
$SUDO bash tools/wine32/make-root.sh build/wine32-root

echo "=== build windows-x86"
bash tools/dev/configure.sh windows-x86
cmake --build --preset windows-x86 -j "$(nproc)"

echo "=== unit suites under Wine (x86)"
$SUDO bash tests/wine/run-unit-suites.sh build/windows-x86

echo "=== end to end under Wine (x86)"
$SUDO timeout 2700 bash tests/wine/run-e2e.sh build/windows-x86 build/screenshots/x86

echo "windows-x86.sh took $(($(date +%s) - start)) s"
