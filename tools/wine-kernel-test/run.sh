#!/usr/bin/env bash
# The Wine kernel test: boots the archive's kernel under qemu (TCG) on a Debian root with Wine,
# and runs the real Zuzev.exe and OrvexUpdate.exe under Wine's own hid.dll, setupapi.dll and
# winebus.sys against uhid-device-emulator (and a USB HID gadget). The guest runs the cases
# (guest-cases.sh) and hands back what it saw on a second disk; check.sh judges it here.
# Needs root (debootstrap, chroot). Usage:
#   run.sh LINUX_BIN_DIR WINDOWS_BUILD_DIR WORK_DIR [SCREENSHOT_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
linux_bin=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
mkdir -p "$3"
work=$(cd "$3" && pwd)
shots=${4:-$repo/build/screenshots}
mkdir -p "$shots"
shots=$(cd "$shots" && pwd)
boot_timeout=${WINE_KERNEL_TEST_TIMEOUT:-2400}
started=$(date +%s)

# Both builds must be made with the same settings: the emulator plays the device the exes
# are built for. The cases follow those settings (the IDs, the shipped programs).
settings=$linux_bin/../generated/build_settings.sh
for f in "$settings" "$windows/generated/build_settings.sh"; do
  [ -f "$f" ] || { echo "wine kernel test: missing $f" >&2; exit 1; }
done
if ! diff <(grep -v '^UPDATER_ICON' "$settings") <(grep -v '^UPDATER_ICON' "$windows/generated/build_settings.sh"); then
  echo "wine kernel test: the Linux and the Windows build were configured with different settings" >&2
  exit 1
fi
programs=$(. "$settings" && echo "$UPDATER_PROGRAMS")
exes=()
for program in $programs; do exes+=("$windows/bin/$program.exe" "$windows/bin/${program,,}-cli.exe"); done
for f in "${exes[@]}" "$windows/tests/wine/driver/driver.exe" "$linux_bin/uhid-device-emulator" \
  "$linux_bin/wine-kernel-log-check" "$linux_bin/wine-kernel-stamp-lines"; do
  [ -f "$f" ] || { echo "wine kernel test: missing $f" >&2; exit 1; }
done

# The kernel, shared with the kernel test, and its modules' dependencies (written into a
# hard-linked copy, so the unpacked package stays as it came).
kroot=$("$repo/tools/kernel-test/fetch-kernel.sh" "$repo/build/kernel-test/kernel")
vmlinuz=$(ls "$kroot"/boot/vmlinuz-* | head -n 1)
kver=$(ls "$kroot/lib/modules" | head -n 1)
tree=$work/modules
if [ ! -f "$tree/$kver.done" ]; then
  rm -rf "$tree"
  mkdir -p "$tree/lib/modules"
  cp -al "$kroot/lib/modules/$kver" "$tree/lib/modules/"
  rm -f "$tree/lib/modules/$kver"/modules.{dep,dep.bin,alias,alias.bin,symbols,symbols.bin,softdep,devname}
  depmod -b "$tree" "$kver"
  touch "$tree/$kver.done"
fi
# Module files of NAMES with everything they need, in load order.
modules_for() {
  modprobe -d "$tree" -S "$kver" --show-depends -a "$@" | awk '$1 == "insmod" && !seen[$2]++ { print $2 }'
}
boot_modules=(virtio_pci virtio_blk ext4)
guest_modules=(hid-generic uhid usbhid dummy_hcd usb_f_hid)

# The guest root (cached, rebuilt when its package list changes) with the guest's modules,
# as an ext4 image (cached while the root, the kernel and the module list stay the same).
"$here/make-root.sh" "$work/root"
image=$work/root.ext4
image_key="$(cat "$work/root/.key") $kver ${guest_modules[*]} $(sha256sum <"$here/run.sh" | cut -c1-16)"
if [ ! -f "$image" ] || [ "$(cat "$image.key" 2>/dev/null)" != "$image_key" ]; then
  rm -rf "$work/root/lib/modules"
  mkdir -p "$work/root/lib/modules/$kver"
  cp "$kroot/lib/modules/$kver"/modules.{order,builtin,builtin.modinfo} "$work/root/lib/modules/$kver/"
  modules_for "${guest_modules[@]}" | while read -r m; do
    rel=${m#"$tree/lib/modules/$kver/"}
    mkdir -p "$work/root/lib/modules/$kver/$(dirname "$rel")"
    cp "$m" "$work/root/lib/modules/$kver/$rel"
  done
  depmod -b "$work/root" "$kver"
  size=$(($(du -sm "$work/root" | cut -f1) + 768))
  rm -f "$image" "$image.key"
  mke2fs -q -t ext4 -L wine-kernel-test -d "$work/root" "$image" "${size}M"
  echo "$image_key" >"$image.key"
fi

# This run's pieces go into the initramfs, which copies them into the guest root.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage"/{bin,dev,proc,sys,newroot,modules,payload}
cp /bin/busybox "$stage/bin/busybox"
ln -s busybox "$stage/bin/sh"
: >"$stage/modules/order"
modules_for "${boot_modules[@]}" | while read -r m; do
  # busybox's insmod loads plain modules only.
  base=$(basename "$m")
  plain=${base%.xz}
  plain=${plain%.zst}
  case "$base" in
    *.xz) xz -dc "$m" >"$stage/modules/$plain" ;;
    *.zst) zstd -qdc "$m" >"$stage/modules/$plain" ;;
    *) cp "$m" "$stage/modules/$plain" ;;
  esac
  echo "$plain" >>"$stage/modules/order"
done
cp "$here/initramfs-init.sh" "$stage/init"
cp "$here/guest-cases.sh" "$here/../kernel-test/usb-gadget.sh" "$stage/payload/"
cp "$settings" "$stage/payload/build_settings.sh"
cp "$repo/tests/support/build-settings.sh" "$stage/payload/"
cp "${exes[@]}" "$windows/tests/wine/driver/driver.exe" \
  "$linux_bin/uhid-device-emulator" "$linux_bin/wine-kernel-stamp-lines" "$stage/payload/"
chmod +x "$stage/init" "$stage/payload/guest-cases.sh" "$stage/payload/usb-gadget.sh"
"$here/make-images.sh" "$stage/payload/images"
(cd "$stage" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"

# The results disk: the guest writes one tar stream of what it saw onto it.
results_disk=$work/results.img
rm -f "$results_disk"
truncate -s 256M "$results_disk"
console=$work/console.log
: >"$console"
echo "wine kernel test: guest ready after $(($(date +%s) - started)) s; booting" >&2
booted=$(date +%s)
status=0
timeout --kill-after=10 "$boot_timeout" qemu-system-x86_64 \
  -accel tcg -cpu max,-smap -smp 4 -m 2048 \
  -nodefaults -nographic -no-reboot \
  -kernel "$vmlinuz" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" \
  -drive file="$image",format=raw,if=virtio,snapshot=on \
  -drive file="$results_disk",format=raw,if=virtio \
  -serial "file:$console" -monitor none </dev/null || status=$?
echo "wine kernel test: the guest ran $(($(date +%s) - booted)) s" >&2
grep -a '^WKTEST' "$console" | tr -d '\r' || true
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
  echo "wine kernel test: the guest did not finish within ${boot_timeout} s (console: $console)"
fi
rm -rf "$work/results"
mkdir -p "$work/results"
tar -xf "$results_disk" -C "$work/results" 2>/dev/null || true
rm -f "$results_disk"
"$here/check.sh" "$work/results" "$stage/payload/images" "$linux_bin" "$shots"
