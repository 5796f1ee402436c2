#!/usr/bin/env bash
# The hidraw backend, both programs and the udev rule on a real kernel HID stack: builds the
# device emulator and the test runner, then boots the archive's kernel under qemu with udev
# from the archive and runs the cases (tools/kernel-test, docs/linux-kernel-test.md).
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

# The libraries on the last line are those the archive's udevadm loads in the guest.
bash tools/dev/install-packages.sh \
  build-essential cmake ninja-build pkg-config libudev-dev libgtest-dev \
  qemu-system-x86 busybox-static cpio xz-utils zstd \
  libkmod2 libacl1 libblkid1 libcap2 libselinux1 libssl3 libpcre2-8-0 libzstd1 liblzma5

bash tools/dev/configure.sh linux
cmake --build --preset linux -j "$(nproc)" \
  --target uhid-device-emulator kernel-test-runner linux_backend_tests
build/linux/bin/linux_backend_tests --gtest_brief=1
bash tools/kernel-test/run.sh build/linux/bin build/kernel-test
