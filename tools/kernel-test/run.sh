#!/usr/bin/env bash
# The kernel test: boots the archive's kernel under qemu (TCG) with a throwaway initramfs
# that holds the HID modules, uhid-device-emulator and kernel-test-runner, lets the guest run
# every case, and reads the verdict from the serial console.
# Usage: run.sh BIN_DIR WORK_DIR [UDEV_RULE]
#   BIN_DIR holds the emulator and the runner; UDEV_RULE is the generated rules file
#   (default: the one the same build wrote, BIN_DIR/../packaging/70-PACKAGE.rules). The guest
#   takes the device's IDs and the shipped programs from the same build's settings.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin_dir=$(cd "$1" && pwd)
work=$2
settings=$bin_dir/../generated/build_settings.sh
[ -f "$settings" ] || { echo "kernel test: no build settings at $settings" >&2; exit 1; }
package=$(. "$settings" && echo "$UPDATER_PACKAGE_NAME")
udev_rule=${3:-$bin_dir/../packaging/70-$package.rules}
[ -f "$udev_rule" ] || { echo "kernel test: no udev rule at $udev_rule" >&2; exit 1; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
boot_timeout=${KERNEL_TEST_TIMEOUT:-1800}

kroot=$("$here/fetch-kernel.sh" "$work/kernel")
vmlinuz=$(ls "$kroot"/boot/vmlinuz-* | head -n 1)
udev_root=$("$here/fetch-package.sh" udev "$work/packages")
"$here/make-initramfs.sh" "$kroot" "$bin_dir" "$work/initramfs.cpio" "$udev_root" "$udev_rule" \
  "$settings"

console="$work/console.log"
: >"$console"
started=$(date +%s)
# /dev/kvm here hangs a stock kernel: always TCG. The guest powers itself off; timeout
# bounds a guest that hangs, and -no-reboot turns a panic into an exit.
status=0
timeout --kill-after=10 "$boot_timeout" qemu-system-x86_64 \
  -accel tcg -cpu max -smp 2 -m 512 \
  -nodefaults -nographic -no-reboot \
  -kernel "$vmlinuz" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" \
  -serial "file:$console" -monitor none </dev/null || status=$?
elapsed=$(($(date +%s) - started))

grep '^KTEST' "$console" | tr -d '\r' || true
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
  echo "kernel test: the guest did not finish within ${boot_timeout} s (console: $console)"
fi
summary=$(grep -a -o 'KTEST RESULT passed=[0-9]* failed=[0-9]*' "$console" | tail -n 1 || true)
if [ -z "$summary" ]; then
  echo "kernel test: no result from the guest after ${elapsed} s; console tail:"
  tail -n 30 "$console" | tr -d '\r'
  exit 1
fi
echo "kernel test summary:"
grep -a -o 'KTEST CASE .*' "$console" | tr -d '\r' | sed 's/^KTEST CASE /  /' || true
passed=${summary#*passed=}
passed=${passed%% *}
failed=${summary#*failed=}
echo "kernel test took ${elapsed} s"
echo "kernel: $passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
