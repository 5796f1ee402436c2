#!/usr/bin/env bash
# Builds a demo program (the real Qt window on the simulated device, which keeps a real
# device's pace) and opens it. Installs what it needs with apt-get, as root or through sudo.
#
# With a desktop (DISPLAY or WAYLAND_DISPLAY set) the window opens there; close it, or click
# "Upgrade Firmware" and watch the update, and the script ends with the program. Without one
# it runs on a virtual X display, says so, saves a picture of the window, clicks "Upgrade
# Firmware" itself and ends when the program has finished the update.
#
# Usage: tools/run-demo.sh [Zuzev-demo | OrvexUpdate-demo]
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-Zuzev-demo}
case "$program" in
  Zuzev-demo) upgrade_button="180 152" ;;        # Command4's middle, in pixels at 96 dpi
  OrvexUpdate-demo) upgrade_button="180 168" ;;  # btnUpgradeFW's
  *) echo "usage: $0 [Zuzev-demo | OrvexUpdate-demo]" >&2; exit 2 ;;
esac

headless=false
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=true; fi

packages=(build-essential cmake ninja-build pkg-config googletest libgtest-dev libgmock-dev
  qt6-base-dev qt6-qpa-plugins libudev-dev fonts-liberation fonts-dejavu-core)
if $headless; then packages+=(xvfb xauth xdotool imagemagick); fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
  echo "run-demo: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

bash tools/dev/configure.sh linux
cmake --build --preset linux --target "$program" -j "$(nproc)"
binary=build/linux/bin/demo/$program

if ! $headless; then
  echo "run-demo: starting $binary"
  exec "$binary"
fi

echo "run-demo: no DISPLAY set: running $program on a virtual X display (Xvfb)."
echo "run-demo: it clicks \"Upgrade Firmware\" itself; the script ends when the program does."
mkdir -p build/screenshots
export RUN_DEMO_BINARY=$binary RUN_DEMO_BUTTON=$upgrade_button
export RUN_DEMO_PICTURE=build/screenshots/${program}.png
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96 -nolisten tcp" bash -c '
  set -euo pipefail
  export XDG_RUNTIME_DIR=$(mktemp -d)
  log=$(mktemp)
  "$RUN_DEMO_BINARY" >"$log" &
  pid=$!
  trap "kill $pid 2>/dev/null || true; rm -rf \"$XDG_RUNTIME_DIR\" \"$log\"" EXIT
  window=""
  for _ in $(seq 600); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name "Firmware Update" | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "run-demo: the program showed no window" >&2; exit 1; }
  # The demo says when its load step is over.
  for _ in $(seq 600); do grep -q "^demo: the window has loaded" "$log" && break; sleep 0.1; done
  import -window "$window" "$RUN_DEMO_PICTURE"
  echo "run-demo: the window as it opened: $RUN_DEMO_PICTURE"
  xdotool mousemove --window "$window" $RUN_DEMO_BUTTON click 1
  echo "run-demo: clicked \"Upgrade Firmware\"; waiting for the update to finish"
  for _ in $(seq 3000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "run-demo: the program did not finish within five minutes; stopping it" >&2
    exit 1
  fi
  wait "$pid"
  echo "run-demo: the update finished and the program ended"
'
