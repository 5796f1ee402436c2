#!/usr/bin/env bash
# Builds the guest's throwaway initramfs: busybox, the HID modules with what they depend on,
# the emulator, the test runner, udev's daemon and udevadm with the rule under test, the
# shared libraries they need and the guest's /init.
# Usage: make-initramfs.sh KERNEL_ROOT BIN_DIR OUT.cpio UDEV_ROOT UDEV_RULE SETTINGS
#   UDEV_ROOT: Debian's udev package, unpacked; UDEV_RULE: the rules file to test; SETTINGS:
#   the build's settings (generated/build_settings.sh), which the guest's cases follow.
set -euo pipefail
kroot=$1
bin_dir=$2
out=$3
udev_root=$4
udev_rule=$5
settings=$6
here=$(cd "$(dirname "$0")" && pwd)
busybox=/bin/busybox

kver=$(ls "$kroot/lib/modules" | head -n 1)
moddir="$kroot/lib/modules/$kver"
# The package ships no modules.dep: depmod writes it at install time.
if [ ! -s "$moddir/modules.dep" ]; then
  "$busybox" depmod -b "$kroot" "$kver"
fi

stage=$(mktemp -d)
# The guest's root as on any system: an ordinary user may walk it (mktemp makes it 0700).
chmod 755 "$stage"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage"/{bin,dev,proc,sys,tmp,run,modules,lib64,lib/x86_64-linux-gnu} \
  "$stage"/usr/bin "$stage"/lib/systemd "$stage"/usr/lib/udev/rules.d "$stage"/etc/udev
cp "$busybox" "$stage/bin/busybox"
ln -s busybox "$stage/bin/sh"

# Load order: each wanted module after its dependencies (modules.dep lists the deepest last).
declare -A loaded=()
order=()
add_module() {
  local path=$1
  [ -n "${loaded[$path]:-}" ] && return
  local line deps
  line=$(grep -E "^$path:" "$moddir/modules.dep" || true)
  deps=${line#*:}
  local reversed=()
  for dep in $deps; do reversed=("$dep" "${reversed[@]}"); done
  for dep in "${reversed[@]}"; do add_module "$dep"; done
  loaded[$path]=1
  order+=("$path")
}
for name in hid hid-generic uhid usbhid dummy_hcd usb_f_hid; do
  path=$(grep -oE "^[^:]*/$name\.ko(\.xz|\.zst|\.gz)?:" "$moddir/modules.dep" | head -n 1 | tr -d :)
  if [ -z "$path" ]; then
    echo "make-initramfs: module $name not found (built in?)" >&2
    continue
  fi
  add_module "$path"
done

: >"$stage/modules/order"
for path in "${order[@]}"; do
  base=$(basename "$path")
  plain=${base%.xz}
  plain=${plain%.zst}
  plain=${plain%.gz}
  case "$base" in
    *.xz) xz -dc "$moddir/$path" >"$stage/modules/$plain" ;;
    *.zst) zstd -qdc "$moddir/$path" >"$stage/modules/$plain" ;;
    *.gz) gzip -dc "$moddir/$path" >"$stage/modules/$plain" ;;
    *) cp "$moddir/$path" "$stage/modules/$plain" ;;
  esac
  echo "$plain" >>"$stage/modules/order"
done

# Copies every shared library a program loads, the dynamic loader included.
copy_libraries() {
  if ldd "$1" | grep -q 'not found'; then
    echo "make-initramfs: $1 needs libraries this machine lacks:" >&2
    ldd "$1" | grep 'not found' >&2
    exit 1
  fi
  ldd "$1" | awk '/=> \// { print $3 } /^[ \t]*\/lib/ { print $1 }' |
    while read -r lib; do
      mkdir -p "$stage$(dirname "$lib")"
      cp -L "$lib" "$stage$lib"
    done
}
for prog in uhid-device-emulator kernel-test-runner; do
  cp "$bin_dir/$prog" "$stage/bin/$prog"
  copy_libraries "$bin_dir/$prog"
done

# udev: one binary that is the daemon when called systemd-udevd. Only the rule under test is
# installed, so whatever tags a node comes from it, and a last rule that marks every hidraw
# node udev has been through, so an untagged node is known to have been seen.
udevadm="$udev_root/bin/udevadm"
[ -x "$udevadm" ] || { echo "make-initramfs: no udevadm in $udev_root" >&2; exit 1; }
cp "$udevadm" "$stage/usr/bin/udevadm"
ln -s /usr/bin/udevadm "$stage/lib/systemd/systemd-udevd"
copy_libraries "$udevadm"
cp "$udev_rule" "$stage/usr/lib/udev/rules.d/$(basename "$udev_rule")"
echo 'SUBSYSTEM=="hidraw", ENV{KERNEL_TEST_SEEN}="1"' >"$stage/usr/lib/udev/rules.d/99-kernel-test-seen.rules"

cp "$here/guest-init.sh" "$stage/init"
cp "$here/usb-gadget.sh" "$stage/bin/usb-gadget.sh"
cp "$settings" "$stage/build_settings.sh"
# The images the build ships, which the cases send when there are any.
mkdir -p "$stage/images"
for program in ZUZEV:zuzev ORVEXUPDATE:orvex; do
  image=$(. "$settings" && eval "printf '%s' \"\${UPDATER_${program%%:*}_IMAGE}\"")
  [ -z "$image" ] || cp "$image" "$stage/images/${program#*:}.bin"
done
cp "$here/../../tests/support/build-settings.sh" "$stage/bin/build-settings.sh"
chmod +x "$stage/init" "$stage/bin/usb-gadget.sh"
(cd "$stage" && find . | cpio -o -H newc --quiet) >"$out"
