#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the programs and runs both of them end to end on
# the simulated device, printing what a person at the window would have seen.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends build-essential cmake ninja-build pkg-config \
  googletest libgtest-dev libgmock-dev libbenchmark-dev >/dev/null
cmake --preset linux >/dev/null
cmake --build --preset linux --target simulated-run -j "$(nproc)" >/dev/null
exec build/linux/bin/simulated-run
