#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, runs both programs end to end on the simulated device
# (printing what a person at the window would have seen), then opens the Zuzev demo: the real
# Qt window on the simulated device at a real device's pace.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
bash tools/dev/install-packages.sh --quiet build-essential cmake ninja-build pkg-config \
  googletest libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev qt6-qpa-plugins libudev-dev \
  fonts-liberation fonts-dejavu-core
bash tools/dev/configure.sh linux >/dev/null
cmake --build --preset linux --target simulated-run -j "$(nproc)" >/dev/null
build/linux/bin/simulated-run
echo
exec tools/run-demo.sh Zuzev-demo
