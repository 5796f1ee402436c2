#!/bin/sh
# /init of the kernel test's guest: brings up the HID stack and udev, runs every case
# (against uhid-device-emulator's device, or a USB gadget on a virtual bus), prints one KTEST
# line per case and a summary, and powers off. The devices' IDs, the strangers' and which
# programs the udev rule serves come from the build's settings (/build_settings.sh).
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run

say() { echo "KTEST $*"; }
. /bin/build-settings.sh
load_build_settings /build_settings.sh || say "no build settings"

while read -r m; do
  insmod "/modules/$m" || say "insmod $m failed"
done </modules/order
[ -c /dev/uhid ] || say "no /dev/uhid"

# udev's daemon, as on a desktop: it sees every device appear, with the rule under test as its
# only rule. The kernel makes the nodes (devtmpfs); udev only tags them.
/lib/systemd/systemd-udevd --daemon --resolve-names=never >/tmp/udevd.log 2>&1 ||
  say "systemd-udevd did not start: $(head -c 300 /tmp/udevd.log)"

passed=0
failed=0

# Waits until N hidraw nodes (default 1) are there, the emulators' devices bound, at most 60 s.
wait_for_hidraw() {
  i=0
  while [ $i -lt 1200 ]; do
    [ "$(ls /dev/hidraw* 2>/dev/null | wc -l)" -ge "${1:-1}" ] && return 0
    usleep 50000
    i=$((i + 1))
  done
  return 1
}

# report_case NAME STATUS START EMULATOR_OUTPUT...: the case's verdict from the runner's output
# and its exit status; on a failure, what the devices said.
report_case() {
  name=$1
  status=$2
  start=$3
  shift 3
  end=$(cut -d. -f1 /proc/uptime)
  sed "s/^/KTEST | /" "/tmp/$name.out"
  if grep -q "^RESULT $name PASS" "/tmp/$name.out"; then
    passed=$((passed + 1))
    say "CASE $name PASS ($((end - start)) s)"
  else
    failed=$((failed + 1))
    [ "$status" -ge 124 ] && say "$name: the runner did not finish within 300 s"
    say "CASE $name FAIL ($((end - start)) s); the devices said:"
    for emu in "$@"; do
      { head -n 15 "$emu"; echo "..."; tail -n 25 "$emu"; } | cut -c1-120 | sed "s/^/KTEST | /"
    done
  fi
}

# run_case NAME "EMULATOR OPTIONS"|none RUNNER OPTIONS...
run_case() {
  name=$1
  emulator_options=$2
  shift 2
  log=/tmp/$name.log
  start=$(cut -d. -f1 /proc/uptime)
  emulator=
  if [ "$emulator_options" != none ]; then
    # shellcheck disable=SC2086
    uhid-device-emulator $emulator_options --log="$log" --lifetime-s=600 >"/tmp/$name.emu" 2>&1 &
    emulator=$!
    wait_for_hidraw || say "$name: no hidraw node appeared"
    set -- --log="$log" "$@"
  fi
  timeout 300 kernel-test-runner --case="$name" "$@" >"/tmp/$name.out" 2>&1
  status=$?
  # Closing /dev/uhid removes the device, so the next case starts without it.
  if [ -n "$emulator" ]; then
    kill "$emulator" 2>/dev/null
    wait "$emulator" 2>/dev/null
    report_case "$name" "$status" "$start" "/tmp/$name.emu"
  else
    report_case "$name" "$status" "$start"
  fi
}

# run_two_devices_case NAME "FIRST EMULATOR OPTIONS" "SECOND EMULATOR OPTIONS" RUNNER OPTIONS...
# Two served devices plugged in at once, the first made first, so listed first.
run_two_devices_case() {
  name=$1
  first_options=$2
  second_options=$3
  shift 3
  start=$(cut -d. -f1 /proc/uptime)
  # shellcheck disable=SC2086
  uhid-device-emulator $first_options --log="/tmp/$name.log" --lifetime-s=600 >"/tmp/$name.emu" 2>&1 &
  first=$!
  wait_for_hidraw 1 || say "$name: the first device's node did not appear"
  # shellcheck disable=SC2086
  uhid-device-emulator $second_options --log="/tmp/$name-2.log" --lifetime-s=600 \
    >"/tmp/$name-2.emu" 2>&1 &
  second=$!
  wait_for_hidraw 2 || say "$name: the second device's node did not appear"
  timeout 300 kernel-test-runner --case="$name" --log="/tmp/$name.log" \
    --second-log="/tmp/$name-2.log" "$@" >"/tmp/$name.out" 2>&1
  status=$?
  kill "$first" "$second" 2>/dev/null
  wait "$first" "$second" 2>/dev/null
  report_case "$name" "$status" "$start" "/tmp/$name.emu" "/tmp/$name-2.emu"
}

# Each program's image: the one the build ships (put into /images by make-initramfs.sh), or
# 1017 bytes of a pattern, 25 whole records and a part.
for program in zuzev orvex; do
  if [ -f "/images/$program.bin" ]; then
    eval "${program}_image=--image=/images/$program.bin"
    eval "${program}_records=$(($(wc -c <"/images/$program.bin") / 40))"
  else
    eval "${program}_image=--image-bytes=1017 ${program}_records=25"
  fi
done

# The hidraw backend on its own, then each program's real sequence.
run_case backend-zuzev "--program=zuzev --expect-records=$zuzev_records --restart-delay-ms=300" \
  --program=zuzev --driver=backend $zuzev_image
run_case backend-orvex "--program=orvex --expect-records=$orvex_records --restart-delay-ms=300 --reject=4" \
  --program=orvex --driver=backend $orvex_image --reject=4
# Report descriptors of the kernel's largest size, 4096 bytes, in both modes.
run_case backend-descriptor-4096 \
  "--program=zuzev --expect-records=$zuzev_records --restart-delay-ms=300 --descriptor-bytes=4096" \
  --program=zuzev --driver=backend $zuzev_image --expect-descriptor-bytes=4096
run_case zuzev-update "--program=zuzev --expect-records=$zuzev_records --restart-delay-ms=700" \
  --program=zuzev --driver=program $zuzev_image
run_case orvex-update "--program=orvex --expect-records=$orvex_records --restart-delay-ms=700" \
  --program=orvex --driver=program $orvex_image
run_case orvex-retry "--program=orvex --expect-records=$orvex_records --restart-delay-ms=700 --reject=3" \
  --program=orvex --driver=program $orvex_image --reject=3
# Two served devices at once, as the programs handle them today (the manual pages and the
# READMEs tell users to connect only one): Zuzev restarts the first and, frozen in its wait
# while the first is away, streams the image to the second, which refuses it; OrvexUpdate
# updates the first and ends done on the second while the first restarts again.
run_two_devices_case zuzev-two-devices \
  "--program=zuzev --expect-records=$zuzev_records --restart-delay-ms=3000" \
  "--program=zuzev --expect-records=$zuzev_records --serial=ZV-000456" \
  --program=zuzev --driver=program $zuzev_image
run_two_devices_case orvex-two-devices \
  "--program=orvex --expect-records=$orvex_records --restart-delay-ms=700 --return-delay-ms=3000" \
  "--program=orvex --expect-records=$orvex_records --serial=OX-004712" \
  --program=orvex --driver=program $orvex_image --expect-serial=OX-004712
# A device is there, but not one the program serves: it must send it nothing.
run_case zuzev-absent "--program=zuzev --vid=0x$STRANGER_VID" \
  --program=zuzev --driver=program $zuzev_image --absent
run_case orvex-absent "--program=orvex --app-pid=0x$UPDATER_PID_A1" \
  --program=orvex --driver=program $orvex_image --absent
# No HID device at all.
run_case zuzev-none none --program=zuzev --driver=program $zuzev_image --absent
run_case orvex-none none --program=orvex --driver=program $orvex_image --absent

# The console programs: the window's sequences on a terminal, over the same hidraw nodes.
run_case cli-list "--program=zuzev" \
  --program=zuzev --driver=cli --cli-args="list" --expect-exit=0 --expect-output="ZV-000123"
run_case cli-zuzev-update "--program=zuzev --expect-records=$zuzev_records --restart-delay-ms=700" \
  --program=zuzev --driver=cli $zuzev_image --cli-args="update --timeout 20" \
  --expect-exit=0 --sends=update --expect-output="verified "
run_case cli-orvex-refused "--program=orvex --expect-records=$orvex_records --restart-delay-ms=700 --reject=3" \
  --program=orvex --driver=cli $orvex_image --reject=3 --cli-args="update --timeout 20" \
  --expect-exit=0 --sends=update --expect-output="attempt 1 failed: the device refused a record"
run_case cli-zuzev-load "--program=zuzev --expect-records=$zuzev_records --start-mode=bootloader" \
  --program=zuzev --driver=cli $zuzev_image --cli-args="load --timeout 20" \
  --expect-exit=0 --sends=load --expect-output="verified "
# Two devices and none chosen: both listed, nothing sent to either.
uhid-device-emulator --program=zuzev --serial=ZV-000999 --log=/tmp/cli-ambiguous-other.log \
  --lifetime-s=60 >/tmp/cli-ambiguous-other.emu 2>&1 &
other=$!
run_case cli-ambiguous "--program=zuzev" \
  --program=zuzev --driver=cli --expect-devices=2 --cli-args="update" --expect-exit=2 \
  --expect-output="several devices found"
kill "$other" 2>/dev/null
wait "$other" 2>/dev/null
if grep -q '^report ' /tmp/cli-ambiguous-other.log 2>/dev/null; then
  say "cli-ambiguous: the other device received reports"
  failed=$((failed + 1))
fi
# An ordinary user without the seat's access: the node is listed with the reason.
# Exit 6: a device is there, but this user may not open it.
run_case cli-no-access "--program=zuzev" \
  --program=zuzev --driver=cli --as-uid=1000 --cli-args="list" --expect-exit=6 \
  --expect-output="no access to /dev/hidraw"
run_case cli-no-access-update "--program=zuzev" \
  --program=zuzev --driver=cli --as-uid=1000 --cli-args="update" --expect-exit=6 \
  --expect-output="udev rule"
# A bootloader that takes every record and then comes back as itself: zuzev-cli finds only a
# bootloader ID after the image, and says it was not updated.
run_case cli-back-in-bootloader \
  "--program=zuzev --expect-records=25 --restart-delay-ms=700 --app-pid=0x$UPDATER_PID_B1" \
  --program=zuzev --driver=cli --image-bytes=1017 --cli-args="update --timeout 5" \
  --expect-exit=4 --sends=update --expect-output="shows only in its bootloader"

# A real USB device: the HID gadget on the guest's virtual USB bus.
gadget_vendor=$UPDATER_VID
gadget_product=$UPDATER_PID_A2
problem=$(/bin/usb-gadget.sh kt "$gadget_vendor" "$gadget_product" uhid-device-emulator \
  "$UPDATER_DEVICE_MANUFACTURER" "$UPDATER_DEVICE_PRODUCT") ||
  say "$problem"
run_case usb-identity none --program=zuzev --driver=identity --pid="$gadget_product" \
  --expect-version=0107 \
  --expect-manufacturer="$UPDATER_DEVICE_MANUFACTURER" --expect-product="$UPDATER_DEVICE_PRODUCT Keypad" \
  --expect-serial=ZV-USB-42

# ---- The udev rule on nodes the kernel made ----------------------------------------------

# The hidraw node whose HID device is VENDOR:PRODUCT (its name BBBB:VVVV:PPPP.NNNN), waited
# for up to 60 s.
hidraw_of() {
  i=0
  while [ $i -lt 1200 ]; do
    for dev in /sys/class/hidraw/hidraw*; do
      [ -e "$dev/device" ] || continue
      case $(basename "$(readlink -f "$dev/device")") in
        ????:"$1":"$2".*) basename "$dev"; return 0 ;;
      esac
    done
    usleep 50000
    i=$((i + 1))
  done
  return 1
}

# udev_case NAME tagged|untagged "EMULATOR OPTIONS"|"usb VENDOR PRODUCT"
# With emulator options the device is played by the emulator, its IDs taken from its first
# log line; "usb" names the gadget's IDs.
udev_case() {
  name=$1
  want=$2
  device=$3
  start=$(cut -d. -f1 /proc/uptime)
  emulator=
  verdict=
  case $device in
    usb\ *)
      set -- $device
      vendor=$2
      product=$3
      ;;
    *)
      # shellcheck disable=SC2086
      uhid-device-emulator $device --lifetime-s=600 >"/tmp/$name.emu" 2>&1 &
      emulator=$!
      i=0
      while [ $i -lt 1200 ] && ! grep -q "^event created" "/tmp/$name.emu"; do
        usleep 50000
        i=$((i + 1))
      done
      ids=$(sed -n 's/^event created .* vid=0x\([0-9A-F]*\) pid=0x\([0-9A-F]*\).*/\1 \2/p' \
        "/tmp/$name.emu" | head -n 1)
      vendor=${ids% *}
      product=${ids#* }
      [ -n "$ids" ] || verdict="the emulator made no device"
      ;;
  esac
  if [ -z "$verdict" ] && ! node=$(hidraw_of "$vendor" "$product"); then
    verdict="no hidraw node of $vendor:$product appeared"
  fi
  if [ -z "$verdict" ]; then
    udevadm settle --timeout=120 || say "$name: udev did not settle"
    properties=$(udevadm info --query=property --name="/dev/$node" 2>&1)
    tags=$(echo "$properties" | sed -n 's/^TAGS=//p')
    echo "KTEST | /dev/$node of $(basename "$(readlink -f "/sys/class/hidraw/$node/device")"):" \
      "tags ${tags:-none}"
    got=untagged
    case $tags in *:uaccess:*) got=tagged ;; esac
    if [ ! -c "/dev/$node" ]; then
      verdict="/dev/$node is no device node"
    elif ! echo "$properties" | grep -q '^KERNEL_TEST_SEEN=1$'; then
      verdict="udev has not processed /dev/$node: $properties"
    elif [ "$got" != "$want" ]; then
      verdict="/dev/$node is $got, expected $want"
    fi
  fi
  if [ -n "$emulator" ]; then
    kill "$emulator" 2>/dev/null
    wait "$emulator" 2>/dev/null
  fi
  end=$(cut -d. -f1 /proc/uptime)
  if [ -z "$verdict" ]; then
    passed=$((passed + 1))
    say "CASE $name PASS ($((end - start)) s)"
  else
    failed=$((failed + 1))
    say "CASE $name FAIL ($((end - start)) s): $verdict"
  fi
}

# Served, when the build ships the program that serves them (the rule has no line for a
# program that is not installed): Zuzev's application and bootloader IDs, OrvexUpdate's under
# a foreign vendor, and the real USB device above.
served_by() { if ships "$1"; then echo tagged; else echo untagged; fi; }
udev_case udev-zuzev-application "$(served_by Zuzev)" "--program=zuzev"
udev_case udev-zuzev-bootloader "$(served_by Zuzev)" "--program=zuzev --start-mode=bootloader"
udev_case udev-orvex-foreign-vendor "$(served_by OrvexUpdate)" \
  "--program=orvex --vid=0x$STRANGER_VID"
udev_case udev-usb-gadget "$(served_by Zuzev)" "usb $gadget_vendor $gadget_product"
# Not served: an application ID under a foreign vendor, another product of the family's
# vendor, and a device that has nothing to do with either.
udev_case udev-foreign-vendor-application-id untagged "--program=zuzev --vid=0x$STRANGER_VID"
udev_case udev-family-vendor-other-product untagged "--program=zuzev --app-pid=0x$OTHER_PID"
udev_case udev-unrelated-device untagged \
  "--program=zuzev --vid=0x$OTHER_VID --app-pid=0x$UNRELATED_PID"

say "RESULT passed=$passed failed=$failed"
sync
poweroff -f
