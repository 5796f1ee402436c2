#!/usr/bin/env bash
# Windows programs: cross-builds both Windows presets with mingw-w64, checks what the
# executables import, runs the unit suites under 64-bit Wine (tests/wine/run-unit-suites.sh)
# and then both programs end to end under Wine (tests/wine/run-e2e.sh). The x86 build's
# suites run under 32-bit Wine in .ci/windows-x86.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export DEBIAN_FRONTEND=noninteractive
start=$(date +%s)

bash tools/dev/install-packages.sh \
  cmake ninja-build make python3 binutils coreutils googletest \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 \
  g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32 \
  g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 \
  mingw-w64-x86-64-dev mingw-w64-i686-dev \
  wine wine64 fonts-wine xvfb xdotool imagemagick

jobs=$(nproc)
for preset in windows-x64 windows-x86; do
  echo "=== build $preset"
  bash tools/dev/configure.sh "$preset"
  cmake --build --preset "$preset" -j "$jobs"
done

echo "=== executables"
for arch in x64 x86; do
  case $arch in x64) objdump=x86_64-w64-mingw32-objdump ;; x86) objdump=i686-w64-mingw32-objdump ;; esac
  # The shipped programs and their console programs, as the build's settings name them.
  exes=()
  for program in $(. build/windows-$arch/generated/build_settings.sh && echo "$UPDATER_PROGRAMS"); do
    exes+=("build/windows-$arch/bin/$program.exe" "build/windows-$arch/bin/${program,,}-cli.exe")
  done
  # Every import in tests/wine/allowed-imports.txt, Windows 7, terminal-server aware, at a
  # random base with data never executable (and high-entropy on x64); and the check refuses a
  # copy without those flags.
  bash tests/wine/check-shipped-exe.sh "$objdump" "${exes[@]}"
  bash tests/wine/check-shipped-exe.sh --refuses "$objdump" "${exes[0]}"
  for exe in "${exes[@]}"; do
    if $objdump -h "$exe" | grep -qE '\.debug_'; then
      echo "$exe is not stripped"
      exit 1
    fi
  done
done

echo "=== unit suites under Wine (x64)"
bash tests/wine/run-unit-suites.sh build/windows-x64

echo "=== end to end under Wine (x64)"
timeout 2700 bash tests/wine/run-e2e.sh build/windows-x64 build/screenshots

echo "windows.sh took $(($(date +%s) - start)) s"
