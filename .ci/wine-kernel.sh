#!/usr/bin/env bash
# The shipped Windows programs on a HID stack we did not write: Wine's own hid.dll,
# setupapi.dll and winebus.sys over the kernel's hidraw, in a Debian guest under qemu, against
# uhid-device-emulator and a USB HID gadget (tools/wine-kernel-test, docs/wine-kernel-test.md).
# The guest root is kept in build/wine-kernel-test/ and built again when its package list
# changes.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
start=$(date +%s)

if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
bash tools/dev/install-packages.sh \
  build-essential cmake ninja-build pkg-config python3 libudev-dev \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32 \
  mingw-w64-x86-64-dev googletest \
  qemu-system-x86 debootstrap busybox-static cpio xz-utils zstd kmod e2fsprogs imagemagick

bash tools/dev/configure.sh linux
cmake --build --preset linux -j "$(nproc)" \
  --target uhid-device-emulator wine-kernel-log-check wine-kernel-stamp-lines
bash tools/dev/configure.sh windows-x64
# The shipped programs with their console programs, and the driver.
cmake --build --preset windows-x64 -j "$(nproc)" --target programs wine_driver

$SUDO bash tools/wine-kernel-test/run.sh build/linux/bin build/windows-x64 build/wine-kernel-test \
  build/screenshots
echo "wine-kernel.sh took $(($(date +%s) - start)) s"
