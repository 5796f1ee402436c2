#!/usr/bin/env bash
# Runs a Windows build's whole unit suite (ctest) under Wine on a virtual X screen: 64-bit Wine
# for windows-x64, the 32-bit Wine of tools/wine32 for windows-x86.
#
#   tests/wine/run-unit-suites.sh BUILD_DIR      WINE_TEST_DISPLAY=N picks the X display :N
#
# The toolchain's emulator runs every test in BUILD_DIR/wine-unit-prefix, made here once.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
# shellcheck source=tests/wine/wine-commands.sh
source "$root/tests/wine/wine-commands.sh"
wine_commands_for "$build"
jobs=$(nproc)

# One virtual screen for the unit suites (the window tests draw real windows), the first free
# one from :150 unless WINE_TEST_DISPLAY names one; ended by PID.
display=${WINE_TEST_DISPLAY:-}
for n in $(seq 150 199); do
  [ -z "$display" ] || break
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then display=$n; fi
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
unit_prefix=$build/wine-unit-prefix
stop_wine() {
  WINEPREFIX=$unit_prefix timeout 20 "${wineserver[@]}" -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap stop_wine EXIT
for _ in $(seq 600); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

# The toolchain's emulator runs every test in this prefix; make it once up front rather than
# in many test processes at the same time.
rm -rf "$unit_prefix"
wine_unit() {
  DISPLAY=":$display" WINEPREFIX=$unit_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    timeout 900 "${wine[@]}" "$@" >/dev/null 2>&1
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
WINEPREFIX=$unit_prefix timeout 300 "${wineserver[@]}" -w
WINEPREFIX=$unit_prefix "${wineserver[@]}" -p </dev/null >/dev/null 2>&1
wine_unit wineboot
# A Wine process that fails to start under a full machine dies in milliseconds with no output;
# such a test is run once more. The suites themselves are deterministic.
DISPLAY=":$display" ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 \
  --repeat until-pass:3

# A prefix's ANSI code page follows its locale. The code-page tests once more under each kind
# of system the programs meet: single-byte Western and Cyrillic, double-byte Japanese, and
# UTF-8 (65001), which Wine gives a locale without an ANSI code page of its own, as Windows'
# UTF-8 option does. Each must see the code page it was set to.
code_page_suite() {
  local locale=$1 acp=$2 out attempt
  for attempt in 1 2 3; do
    out=$(LC_ALL=$locale LANG=$locale UPDATER_TEST_ACP=$acp DISPLAY=":$display" \
      WINEPREFIX=$unit_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
      timeout 120 "${wine[@]}" "$build/bin/win32_backend_tests.exe" \
      --gtest_filter='AnsiCodePage.*' 2>&1) && { grep -E '^\[ +(OK|PASSED) ' <<<"$out"; return 0; }
    # A start that failed under a full machine leaves no test output; a failed test does.
    if grep -q '^\[' <<<"$out"; then echo "$out"; return 1; fi
  done
  echo "$out"
  return 1
}
for setting in en_US:1252 ru_RU:1251 ja_JP:932 hi_IN:65001; do
  echo "=== ANSI code page ${setting#*:} (${setting%:*})"
  code_page_suite "${setting%:*}.UTF-8" "${setting#*:}"
done
