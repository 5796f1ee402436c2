#!/usr/bin/env bash
# Windows programs: cross-builds both Windows presets with mingw-w64, checks what the
# executables import, runs the unit suites under 64-bit Wine and then both programs end to
# end under Wine (tests/wine/run-e2e.sh). 32-bit Wine is not set up here: x86 is built only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
export DEBIAN_FRONTEND=noninteractive
start=$(date +%s)

if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  cmake ninja-build make python3 binutils coreutils googletest \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 \
  mingw-w64-x86-64-dev mingw-w64-i686-dev \
  wine wine64 fonts-wine xvfb imagemagick

jobs=$(nproc)
for preset in windows-x64 windows-x86; do
  echo "=== build $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
done

echo "=== executables"
allowed='kernel32.dll|user32.dll|gdi32.dll|msvcrt.dll'
for arch in x64 x86; do
  case $arch in x64) objdump=x86_64-w64-mingw32-objdump ;; x86) objdump=i686-w64-mingw32-objdump ;; esac
  for program in Zuzev OrvexUpdate; do
    exe=build/windows-$arch/bin/$program.exe
    test -f "$exe" || { echo "missing $exe"; exit 1; }
    imports=$($objdump -p "$exe" | awk '/DLL Name:/{print tolower($3)}' | sort -u | tr '\n' ' ')
    echo "$exe imports: $imports"
    if $objdump -p "$exe" | awk '/DLL Name:/{print tolower($3)}' | grep -qvxE "$allowed"; then
      echo "$exe imports more than the system's own DLLs"
      exit 1
    fi
    if $objdump -h "$exe" | grep -qE '\.debug_'; then
      echo "$exe is not stripped"
      exit 1
    fi
  done
done

# One virtual screen for the unit suites (the window tests draw real windows); ended by PID.
display=""
for n in $(seq 150 199); do
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then display=$n; break; fi
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
unit_prefix=$root/build/windows-x64/wine-unit-prefix
stop_wine() {
  WINEPREFIX=$unit_prefix timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap stop_wine EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

echo "=== unit suites under Wine (x64)"
# The emulator of the x64 toolchain runs every test in this prefix; make it once up front
# rather than in many test processes at the same time.
rm -rf "$unit_prefix"
wine_unit() {
  DISPLAY=":$display" WINEPREFIX=$unit_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    timeout 180 /usr/lib/wine/wine64 "$@" >/dev/null 2>&1
}
wine_unit wineboot -i
# No window manager runs on the virtual screen: unmanaged windows show at once, where managed
# ones would wait for a manager that never answers.
x11_settings=$(mktemp --suffix=.reg)
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n' >"$x11_settings"
wine_unit regedit "$x11_settings"
rm -f "$x11_settings"
# One Wine server and its services for the whole suite, started away from ctest's pipes: a
# server started by a test would hold that test's output open until it quits, seconds later.
WINEPREFIX=$unit_prefix timeout 60 /usr/lib/wine/wineserver -w
WINEPREFIX=$unit_prefix /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
wine_unit wineboot
# A Wine process that fails to start under a full machine dies in milliseconds with no output;
# such a test is run once more. The suites themselves are deterministic.
DISPLAY=":$display" ctest --test-dir build/windows-x64 -j "$jobs" --output-on-failure --timeout 300 \
  --repeat until-pass:3
stop_wine
trap - EXIT

echo "=== end to end under Wine (x64)"
timeout 900 bash tests/wine/run-e2e.sh build/windows-x64 build/screenshots

echo "windows.sh took $(($(date +%s) - start)) s"
