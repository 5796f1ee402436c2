#!/usr/bin/env bash
# Judges what the Wine kernel test's guest saw: one line per check, screenshots of each window
# before its click, and a summary. Exit status 0 only when every check passed.
# Usage: check.sh RESULTS_DIR IMAGES_DIR LINUX_BIN_DIR SCREENSHOT_DIR
# The IDs and the programs come from the Linux build's settings, as the guest's cases did.
set -uo pipefail
results=$1
images=$2
log_check=$3/wine-kernel-log-check
shots=$4
# shellcheck source=../../tests/support/checks.sh
source "$(dirname "$0")/../../tests/support/checks.sh"
# shellcheck source=../../tests/support/build-settings.sh
source "$(dirname "$0")/../../tests/support/build-settings.sh"
load_build_settings "$3/../generated/build_settings.sh" || exit 1
# The emulator's HID names in each mode: the build's device strings.
keypad="$UPDATER_DEVICE_MANUFACTURER $UPDATER_DEVICE_PRODUCT Keypad"
dial="$UPDATER_DEVICE_MANUFACTURER $UPDATER_DEVICE_PRODUCT Dial"

# What a case left, without the carriage returns of Wine's console.
seen() { tr -d '\r' <"$results/$case/$1" 2>/dev/null; }
has() { grep -qE -- "$2" <<<"$(seen "$1")"; }
lacks() { ! grep -qE -- "$2" <<<"$(seen "$1")"; }
# The caption of the identity panel's value label in ROW (0 manufacturer, 1 product,
# 2 version, 3 serial number), at 112 pixels from the frame's left, 24 pixels apart.
panel() { seen "$1" | sed -n "s/.*class=Static .* x=112 y=$((16 + 24 * $2)) .* text=//p"; }
panel_is() {
  local file=$1
  shift
  local got want
  got=$(printf '%s|' "$(panel "$file" 0)" "$(panel "$file" 1)" "$(panel "$file" 2)" "$(panel "$file" 3)")
  want=$(printf '%s|' "$@")
  [ "$got" = "$want" ] || echo "  panel: $got, expected $want"
  [ "$got" = "$want" ]
}
exited_with_0() {
  local rc
  rc=$(seen rc)
  [ "$rc" = 0 ] || echo "  exit: ${rc:-none}"
  [ "$rc" = 0 ]
}
log_matches() {
  local program=$1 expect=$2
  shift 2
  local out status
  out=$("$log_check" --log="$results/$case/device.log" --image="$images/$case.bin" \
    --program="$program" --expect="$expect" "$@")
  status=$?
  echo "  $out"
  return $status
}
no_report_logged() { ! grep -q '^report ' "$results/$case/device.log" && grep -q '^event created' "$results/$case/device.log"; }
# Captions the upgrade button (ID 1011) showed while visible, in order, each once.
captions() { seen watch.txt | grep -E 'id=1011 class=Button visible=1' | sed 's/.* text=//' | uniq | tr '\n' '|'; }
# The manufacturer label over the watch, each change once.
manufacturers() { seen watch.txt | sed -n 's/.*class=Static .* x=112 y=16 .* text=/|/p' | uniq | tr -d '\n'; }
# The screen the guest kept, cut to the window's place.
screenshot() {
  local out=$shots/wine-kernel-$case.png place x y w h
  place=$(seen place.txt)
  x=$(sed -n 's/.*window x=\([-0-9]*\) .*/\1/p' <<<"$place")
  y=$(sed -n 's/.* y=\([-0-9]*\) w=.*/\1/p' <<<"$place")
  w=$(sed -n 's/.* w=\([0-9]*\) h=.*/\1/p' <<<"$place")
  h=$(sed -n 's/.* h=\([0-9]*\) client=.*/\1/p' <<<"$place")
  [ -n "$w" ] && [ -n "$h" ] && [ -f "$results/$case/screen.xwd" ] || return 1
  rm -f "$out"
  convert "xwd:$results/$case/screen.xwd" -crop "${w}x${h}+${x}+${y}" +repage "$out" 2>/dev/null &&
    [ "$(identify -format %k "$out" 2>/dev/null)" -gt 8 ]
}

if ships Zuzev; then
case=stranger
echo "=== a stranger: our product ID under another vendor"
check "Wine's HID stack lists the stranger" has list.txt "vid=$STRANGER_VID pid=$UPDATER_PID_A1 "
check "Zuzev opens its window" has place.txt 'client=361x219 '
check "the identity panel stays empty" panel_is dump.txt "" "" "" ""
check "screenshot before the click" screenshot
check "both buttons were clicked" test "$(seen click.txt | grep -c clicked)" = 2
check "Upgrade Firmware keeps its caption and stays enabled" \
  has after.txt 'id=1011 class=Button visible=1 enabled=1 .* text=Upgrade Firmware$'
check "the bar stays hidden" has after.txt 'class=UpdaterPicture visible=0 .* name=Pic '
check "Zuzev ends with exit code 0 when closed" exited_with_0
check "nothing was sent to the stranger" no_report_logged

case=zuzev-full
echo "=== Zuzev: the whole update"
check "Wine's HID stack lists the device" has list.txt "vid=$UPDATER_VID pid=$UPDATER_PID_A1 "
# A device without a USB parent: Wine names its manufacturer "hidraw", the product is the
# device's HID name, the version 0.0.
check "the panel shows what Wine reports" \
  panel_is dump.txt " hidraw" " $keypad" " 0.0" " ZV-000123"
check "screenshot before the click" screenshot
check "the upgrade button reads Please wait... and is disabled" \
  has watch.txt 'id=1011 class=Button visible=1 enabled=0 .* text=Please wait\.\.\.$'
check "the bar is shown while the image streams" \
  has watch.txt 'class=UpdaterPicture visible=1 enabled=1 x=12 y=120 w=([1-9][0-9]?|[12][0-9][0-9]|3[0-2][0-9]) h=5 name=Pic '
check "the window closes after the transfer" has watch.txt '^gone '
check "Zuzev ends with exit code 0" exited_with_0
check "the device got the entry report and every record, report by report" \
  log_matches zuzev entry,0-24

case=zuzev-load
echo "=== Zuzev: 2. Load Firmware to a device in its bootloader"
check "Wine's HID stack lists the bootloader" has list.txt "vid=$UPDATER_VID pid=$UPDATER_PID_B1 "
check "the panel shows the bootloader" \
  panel_is dump.txt " hidraw" " $keypad Bootloader" " 0.0" " ZV-000123"
check "screenshot before the click" screenshot
check "Upgrade Firmware is not touched" lacks watch.txt 'Please wait'
check "the window closes after the transfer" has watch.txt '^gone '
check "Zuzev ends with exit code 0" exited_with_0
check "the device got every record and no entry report, report by report" \
  log_matches zuzev 0-19
fi

if ships OrvexUpdate; then
case=orvex-retry
echo "=== OrvexUpdate: the third data report refused"
check "Wine's HID stack lists the device" has list.txt "vid=$UPDATER_VID pid=$UPDATER_PID_B2 "
check "the panel shows what Wine reports" \
  panel_is dump.txt " hidraw" " $dial" " 0.0" " OX-004711"
check "2. Load Firmware is hidden" has dump.txt 'id=1012 class=Button visible=0 '
check "screenshot before the click" screenshot
echo "  captions: $(captions)"
check "the button tells each stage, in order" \
  grep -qE '^Upgrade Firmware\|Switching to bootloader\.\.\.\|Updating firmware\.\.\.\|Finishing\.\.\.\|$' <<<"$(captions)"
echo "  manufacturer label: $(manufacturers)"
check "the panel empties while the device is away and fills when it is back" \
  grep -qE '^\| hidraw\|\| hidraw' <<<"$(manufacturers)"
check "the window closes after the successful attempt" has watch.txt '^gone '
check "OrvexUpdate ends with exit code 0" exited_with_0
check "records 0, 1, 2 (refused), then the whole image from record 0, report by report" \
  log_matches orvex entry,0,1,2!,0-24
fi

if ships Zuzev; then
case=zuzev-close
echo "=== Zuzev: the window closed in the middle of the transfer"
check "screenshot before the click" screenshot
check "Zuzev ends with exit code 0 soon after the close" exited_with_0
check "the transfer stopped part way, every report in order" log_matches zuzev entry,0-999 --cut
# The driver's tick count when it posted the close, and the stamps of the guest's clock
# around the driver's run: the two clocks must agree for the next check to mean anything.
posted=$(seen close.txt | sed -n 's/^close-posted t=\([0-9]*\).*/\1/p')
read -r before after <<<"$(seen close-clock)"
clocks_agree() {
  echo "  driver ran from $before to $after ms, posted the close at $posted ms"
  [ -n "$posted" ] && [ -n "$after" ] &&
    awk -v t="$posted" -v b="$before" -v a="$after" 'BEGIN { exit !(t >= b - 2 && t <= a + 2) }'
}
# Reports the device received more than 2 ms (the tick count's resolution) after the close
# was posted: the program may finish the one under way, no more.
reports_after_close() {
  seen emulator.out | awk -v t="$posted" '$2 == "report" && $1 > t + 2' | wc -l
}
at_most_one_report_after_close() {
  local late
  late=$(reports_after_close)
  echo "  reports after the close: $late of $(seen emulator.out | grep -c ' report ')"
  [ "$late" -le 1 ]
}
check "the driver's clock and the guest's uptime agree" clocks_agree
check "no report after the close was handled (at most the one under way)" at_most_one_report_after_close

case=usb-identity
echo "=== a USB HID gadget: the identity through Wine's USB path"
check "Wine's HID stack lists the USB device" has list.txt "vid=$UPDATER_VID pid=$UPDATER_PID_A2 path=.*mi_00"
# With a USB parent, Wine takes the version from bcdDevice and the serial number from the
# USB strings; it still names the manufacturer "hidraw" and the product by the HID name.
check "the panel shows the USB device's version and serial number" \
  panel_is dump.txt " hidraw" " $keypad" " 1.7" " ZV-USB-42"
check "screenshot of the panel" screenshot
check "Zuzev ends with exit code 0 when closed" exited_with_0
fi

exits_with() { local rc; rc=$(seen "$1.rc"); [ "$rc" = "$2" ] || echo "  exit: ${rc:-none}"; [ "$rc" = "$2" ]; }
if ships Zuzev; then
case=cli-zuzev
echo "=== zuzev-cli: list and update through Wine's HID stack"
check "list ends with exit code 0" exits_with list.json 0
check "list shows the device as Wine reports it, in JSON" \
  has list.json "\"event\":\"device\",\"device\":\\{\"path\":\"[^\"]+\",\"vendor_id\":\"$UPDATER_VID\",\"product_id\":\"$UPDATER_PID_A1\",\"manufacturer\":\"hidraw\",\"product\":\"$keypad\",\"version\":\"0.0\",\"serial\":\"ZV-000123\""
check "update ends with exit code 0" exits_with update.json 0
check "update tells the entry report, the wait and the verified device" \
  has update.json '"event":"verified"'
check "its last line is the result: done, exit code 0" \
  grep -q '^{"event":"result","result":"done","exit_code":0,' <<<"$(seen update.json | tail -1)"
check "the device got the entry report and every record, report by report" \
  log_matches zuzev entry,0-24
fi

if ships OrvexUpdate; then
case=cli-orvex
echo "=== orvexupdate-cli: the third data report refused, through Wine's HID stack"
check "update ends with exit code 0" exits_with update.txt 0
check "the refused record is said, and the attempt repeated" \
  has update.txt.err 'attempt 1 failed: the device refused a record'
check "the verified device is printed" has update.txt "^verified $UPDATER_VID:$UPDATER_PID_B2 "
check "the device got the entry report, records 0 to 2 (refused), then all again" \
  log_matches orvex entry,0,1,2!,0-24
fi

echo "screenshots: $(ls "$shots"/wine-kernel-*.png 2>/dev/null | tr '\n' ' ')"
echo "wine kernel test: $passed passed, $failed failed"
[ "$failed" = 0 ] && [ "$passed" -gt 0 ]
