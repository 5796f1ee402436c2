#!/bin/sh
# Plays a real USB HID device in a test guest: the HID gadget function on the guest's virtual
# USB bus (dummy_hcd), with the application mode's report descriptor from the emulator, a
# version (bcdDevice 0x0107) and USB strings: the build's manufacturer and "WORD Keypad".
# Used by both kernel-test guests.
# Usage: usb-gadget.sh NAME VENDOR PRODUCT EMULATOR MANUFACTURER WORD   (IDs as four hex digits)
# Prints one line and exits 1 when the guest cannot make the device.
set -u
gadget=/sys/kernel/config/usb_gadget/$1
mountpoint -q /sys/kernel/config 2>/dev/null || mount -t configfs none /sys/kernel/config
if ! mkdir "$gadget" 2>/dev/null; then
  echo "no USB gadget support"
  exit 1
fi
echo "0x$2" >"$gadget/idVendor"
echo "0x$3" >"$gadget/idProduct"
echo 0x0107 >"$gadget/bcdDevice"
mkdir "$gadget/strings/0x409"
echo "$5" >"$gadget/strings/0x409/manufacturer"
echo "$6 Keypad" >"$gadget/strings/0x409/product"
echo "ZV-USB-42" >"$gadget/strings/0x409/serialnumber"
mkdir "$gadget/functions/hid.0"
echo 64 >"$gadget/functions/hid.0/report_length"
"$4" --program=zuzev --print-descriptor=application >"$gadget/functions/hid.0/report_desc"
mkdir "$gadget/configs/c.1"
ln -s "$gadget/functions/hid.0" "$gadget/configs/c.1/"
if ! ls /sys/class/udc | head -n 1 >"$gadget/UDC"; then
  echo "no USB device controller"
  exit 1
fi
