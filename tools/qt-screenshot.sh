#!/usr/bin/env bash
# Opens each program's demo build on a virtual X display at 96 dpi and saves a picture of its
# window in build/screenshots/; then closes it with the close box (Alt+F4 through the window
# manager) and checks that the program ends. A second run of each clicks "Upgrade Firmware"
# and checks that the program updates the simulated device and ends by itself.
#
# Usage: tools/qt-screenshot.sh [build folder, default build/linux]
#   SCREENSHOT_DISPLAY=N: the virtual display :N (default: the first free one)
# Needs: Xvfb, xdotool, xprop, ImageMagick (import); icewm draws the title bar when installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
out=build/screenshots
mkdir -p "$out"

for tool in Xvfb xdotool xprop import; do
  command -v "$tool" >/dev/null || { echo "qt-screenshot: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number to fd 3, unless
# SCREENSHOT_DISPLAY=N names one.
if [ -n "${SCREENSHOT_DISPLAY:-}" ]; then
  Xvfb ":$SCREENSHOT_DISPLAY" -screen 0 1024x768x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 600); do [ -e "/tmp/.X11-unix/X$SCREENSHOT_DISPLAY" ] && break; sleep 0.1; done
  [ -e "/tmp/.X11-unix/X$SCREENSHOT_DISPLAY" ] && echo "$SCREENSHOT_DISPLAY" >"$work/display"
else
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
fi
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "qt-screenshot: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# A window manager that honours the window's hints, so the title bar shows what the
# program asked for: its icon, its title and a close box only.
# Every wait below ends when what it waits for is there; its bound only stops a hang.
if command -v icewm >/dev/null; then
  icewm >"$work/icewm.log" 2>&1 &
  pids+=($!)
  # A window manager that runs says so on the root window.
  for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
else
  echo "qt-screenshot: no icewm, so the pictures show no title bar"
fi

# Starts a demo and waits for its window; sets $pid and $window.
start_demo() {
  local program=$1
  local binary="$build/bin/demo/$program"
  [ -x "$binary" ] || { echo "qt-screenshot: $binary not built" >&2; return 1; }
  "$binary" >"$work/$program.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  window=""
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name "Firmware Update" 2>/dev/null |
      head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "qt-screenshot: $program showed no window" >&2; cat "$work/$program.log" >&2; return 1; }
  # The demo says when its load step (the search, the identity panel) is over.
  for _ in $(seq 600); do
    grep -q '^demo: the window has loaded' "$work/$program.log" && return 0
    sleep 0.1
  done
  echo "qt-screenshot: $program did not finish loading its window" >&2
  cat "$work/$program.log" >&2
  return 1
}

# Waits up to $2 tenths of a second for the demo to end by itself.
expect_end() {
  local program=$1 tenths=$2
  for _ in $(seq "$tenths"); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "qt-screenshot: $program did not end $3" >&2
    return 1
  fi
  wait "$pid"
  echo "qt-screenshot: $program ended $3"
}

# The Motif hints the window manager reads: no minimize or maximize, function or button.
check_hints() {
  local hints
  hints=$(xprop -id "$window" _MOTIF_WM_HINTS | sed 's/.*= //')
  local functions decorations
  functions=$(echo "$hints" | cut -d, -f2)
  decorations=$(echo "$hints" | cut -d, -f3)
  if (( functions & 0x18 || decorations & 0x60 )); then
    echo "qt-screenshot: the window offers minimize or maximize (Motif hints $hints)" >&2
    return 1
  fi
}

# Photographs the window with its frame, then closes it by the close box.
shoot() {
  local program=$1 picture=$2
  start_demo "$program"
  check_hints
  import -window "$window" -frame "$out/$picture"
  echo "qt-screenshot: $out/$picture"
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 || true
  expect_end "$program" 600 "when its window was closed"
}

# Clicks the upgrade button (at x, y in the window), optionally photographs the window a
# moment later, and waits for the update to finish and the program to end.
update() {
  local program=$1 x=$2 y=$3 picture=${4:-}
  start_demo "$program"
  xdotool mousemove --window "$window" "$x" "$y" click 1
  if [ -n "$picture" ]; then
    sleep 1.5
    import -window "$window" -frame "$out/$picture"
    echo "qt-screenshot: $out/$picture"
  fi
  expect_end "$program" 1200 "by itself after the update"
}

shoot Zuzev-demo zuzev-linux.png
shoot OrvexUpdate-demo orvexupdate-linux.png
# Command4 and btnUpgradeFW, their middles in pixels at 96 dpi.
update Zuzev-demo 180 152
update OrvexUpdate-demo 180 168 orvexupdate-linux-updating.png
