#!/bin/bash
# PID 1 of the Wine kernel test's guest: brings up udev, the HID modules, an X screen and
# Wine, plays each case (uhid-device-emulator or a USB gadget as the device, the real program
# under Wine, driver.exe as the user at the screen), keeps what each case saw under /results,
# writes /results as one tar stream onto the second disk and powers off. It judges nothing:
# check.sh does that on the host. The devices' IDs and the programs come from the build's
# settings (build_settings.sh); a program the build does not ship has no cases.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
t=/opt/wine-kernel-test
results=/results
mount -t proc proc /proc
mount -t sysfs sys /sys
mkdir -p /dev/pts /dev/shm "$results"
ln -sf /proc/self/fd /dev/fd
mount -t devpts devpts /dev/pts
mount -t tmpfs tmp /dev/shm
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run

say() { echo "WKTEST $*"; }
# shellcheck source=../../tests/support/build-settings.sh
source "$t/build-settings.sh"
load_build_settings "$t/build_settings.sh" || say "no build settings"
uptime_s() { cut -d' ' -f1 /proc/uptime; }

finish() {
  say "guest done at $(uptime_s) s"
  tar -cf /dev/vdb -C "$results" . || say "cannot write the results disk"
  sync
  "$t/busybox" poweroff -f
}

modprobe -a hid-generic uhid usbhid dummy_hcd usb_f_hid || say "modprobe failed"
# Wine hears of HID devices coming and going from udev.
/lib/systemd/systemd-udevd --daemon
udevadm trigger --action=add
udevadm settle -t 300

mkdir -p /tmp/fb
# -fbdir keeps the screen in a file in XWD format: the screenshots are copies of it.
Xvfb :1 -screen 0 1024x768x24 -nolisten tcp -nocursor -fbdir /tmp/fb >/tmp/xvfb.log 2>&1 &
for _ in $(seq 600); do [ -e /tmp/.X11-unix/X1 ] && break; sleep 0.1; done
export DISPLAY=:1 WINEPREFIX=/root/.wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
# One Wine server and its services (winebus.sys among them) for every case. Every wait below
# ends as soon as what it waits for has happened; its bound only stops a hang, and is wide:
# Wine starts slowly in an emulated machine on a small or busy host.
/usr/lib/wine/wineserver -p
timeout 900 "$wine" wineboot >/dev/null 2>&1 || say "wineboot failed"
say "Wine ready at $(uptime_s) s"

drive() { timeout 900 "$wine" "$t/driver.exe" "$@" 2>/dev/null | tr -d '\r'; }
# Whether SECONDS have passed since the uptime START.
past() { awk -v start="$1" -v s="$2" -v now="$(uptime_s)" 'BEGIN { exit !(now - start >= s) }'; }

# Waits until Wine's HID stack lists a device whose line matches PATTERN (hot-plug comes
# through udev and winebus), at most 300 s; prints the last listing.
wait_listed() {
  local pattern=$1 list start
  start=$(uptime_s)
  until past "$start" 300; do
    list=$(drive list-hid)
    grep -qE "$pattern" <<<"$list" && break
    sleep 0.5
  done
  echo "$list"
}
# Waits until none of our devices (or the stranger) is listed any more, at most 300 s.
wait_unlisted() {
  local start
  start=$(uptime_s)
  until past "$start" 300; do
    drive list-hid | grep -qE "vid=($UPDATER_VID|$STRANGER_VID) " || return 0
    sleep 0.5
  done
  say "a device of the last case is still listed"
}

case_dir=""
emulator_pid=""
program_pid=""
# begin_case NAME: a folder for what the case sees and a program folder.
begin_case() {
  case_dir=$results/$1
  mkdir -p "$case_dir" "/tmp/$1"
  say "case $1 at $(uptime_s) s"
}
# The emulator's lines also go to emulator.out, each led by the time it was read on the clock
# of Wine's GetTickCount64: when each report reached the device.
start_emulator() {
  "$t/uhid-device-emulator" "$@" --log="$case_dir/device.log" --lifetime-s=600 \
    > >("$t/wine-kernel-stamp-lines" >"$case_dir/emulator.out") 2>&1 &
  emulator_pid=$!
}
stop_emulator() {
  kill "$emulator_pid" 2>/dev/null
  wait "$emulator_pid" 2>/dev/null
  wait_unlisted
}
# start_program NAME EXE IMAGE: the program alone in its folder, with its image beside it.
start_program() {
  local dir=/tmp/$1 exe=$2 image=$3
  cp "$t/$exe" "$dir/"
  [ -n "$image" ] && cp "$t/images/$1.bin" "$dir/$image"
  (cd "$dir" && exec timeout 1800 "$wine" "$exe") >"$case_dir/program.out" 2>&1 &
  program_pid=$!
}
# Waits up to SECONDS for the program to end; its exit code, or "running", goes to rc.
end_program() {
  local seconds=$1 i
  for i in $(seq $((seconds * 10))); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$program_pid" 2>/dev/null; then
    echo running >"$case_dir/rc"
    kill "$program_pid" 2>/dev/null
    /usr/lib/wine/wineserver -k 2>/dev/null
    /usr/lib/wine/wineserver -p
  else
    wait "$program_pid"
    echo $? >"$case_dir/rc"
  fi
}
# The window once it has loaded and painted: its place, its children and the screen.
look() {
  drive wait-window 900000 >"$case_dir/place.txt"
  drive dump >"$case_dir/dump.txt"
  cp /tmp/fb/Xvfb_screen0 "$case_dir/screen.xwd"
}
reports_logged() { grep -c '^report ' "$case_dir/device.log" 2>/dev/null; }
# Waits until the device has logged at least N reports, at most SECONDS.
wait_reports() {
  local n=$1 seconds=$2 i
  for i in $(seq $((seconds * 20))); do
    [ "$(reports_logged)" -ge "$n" ] && return 0
    sleep 0.05
  done
}
# Clicks the button with CAPTION while a watch, started first, records every change of the
# window from before the click until the window is gone (at most MS).
click_and_watch() {
  local caption=$1 ms=$2 watch_pid start
  # Not through drive: the watch's lines must reach the file as they come.
  timeout 1800 "$wine" "$t/driver.exe" watch "$ms" >"$case_dir/watch.txt" 2>/dev/null &
  watch_pid=$!
  start=$(uptime_s)
  until [ -s "$case_dir/watch.txt" ] || past "$start" 300; do sleep 0.05; done
  drive click "$caption" >"$case_dir/click.txt"
  wait "$watch_pid"
}

if ships Zuzev; then
# --- A stranger: our product ID under another vendor. Listed, never sent anything. ---------
begin_case stranger
start_emulator --program=zuzev --vid=0x$STRANGER_VID
wait_listed "vid=$STRANGER_VID pid=$UPDATER_PID_A1" >"$case_dir/list.txt"
start_program stranger Zuzev.exe Zuzev.bin
look
drive click "Upgrade Firmware" >"$case_dir/click.txt"
drive click "2. Load Firmware" >>"$case_dir/click.txt"
sleep 1
drive dump >"$case_dir/after.txt"
drive close >"$case_dir/close.txt"
end_program 300
stop_emulator

# --- Zuzev: the whole update. ------------------------------------------------------------
begin_case zuzev-full
start_emulator --program=zuzev --expect-records=25 --restart-delay-ms=700
wait_listed "vid=$UPDATER_VID pid=$UPDATER_PID_A1" >"$case_dir/list.txt"
start_program zuzev-full Zuzev.exe Zuzev.bin
look
click_and_watch "Upgrade Firmware" 900000
end_program 300
stop_emulator

# --- Zuzev: "2. Load Firmware" to a device that waits in its bootloader. -------------------
begin_case zuzev-load
start_emulator --program=zuzev --start-mode=bootloader --expect-records=20
wait_listed "vid=$UPDATER_VID pid=$UPDATER_PID_B1" >"$case_dir/list.txt"
start_program zuzev-load Zuzev.exe Zuzev.bin
look
click_and_watch "2. Load Firmware" 900000
end_program 300
stop_emulator
fi

if ships OrvexUpdate; then
# --- OrvexUpdate: the third data report refused; the program starts over. ---------------
begin_case orvex-retry
start_emulator --program=orvex --expect-records=25 --reject=3 --restart-delay-ms=700
wait_listed "vid=$UPDATER_VID pid=$UPDATER_PID_B2" >"$case_dir/list.txt"
start_program orvex-retry OrvexUpdate.exe orvex.bin
look
click_and_watch "Upgrade Firmware" 900000
end_program 300
stop_emulator
fi

if ships Zuzev; then
# --- Zuzev: the window closed in the middle of the transfer. -----------------------------
begin_case zuzev-close
start_emulator --program=zuzev --expect-records=1000 --restart-delay-ms=700
wait_listed "vid=$UPDATER_VID pid=$UPDATER_PID_A1" >"$case_dir/list.txt"
start_program zuzev-close Zuzev.exe Zuzev.bin
look
drive click "Upgrade Firmware" >"$case_dir/click.txt"
wait_reports 41 900
before=$("$t/wine-kernel-stamp-lines" --now)
drive close >"$case_dir/close.txt"
after=$("$t/wine-kernel-stamp-lines" --now)
echo "$before $after" >"$case_dir/close-clock"
end_program 300
sleep 2
stop_emulator

fi

# --- The console programs on Wine's own HID stack: output redirected, exit codes. -------
# run_cli NAME EXE IMAGE OUT ARGS...: the console program in the case's folder with its image
# beside it; its output goes to OUT, its errors to OUT.err, its exit code to OUT.rc.
run_cli() {
  local name=$1 exe=$2 image=$3 out=$case_dir/$4 dir=/tmp/$1
  shift 4
  cp "$t/$exe" "$dir/"
  cp "$t/images/$name.bin" "$dir/$image"
  (cd "$dir" && timeout 300 "$wine" "$exe" "$@") >"$out" 2>"$out.err"
  echo $? >"$out.rc"
}

if ships Zuzev; then
begin_case cli-zuzev
start_emulator --program=zuzev --expect-records=25 --restart-delay-ms=700
wait_listed "vid=$UPDATER_VID pid=$UPDATER_PID_A1" >"$case_dir/list.txt"
run_cli cli-zuzev zuzev-cli.exe Zuzev.bin list.json list --json
run_cli cli-zuzev zuzev-cli.exe Zuzev.bin update.json update --json --timeout 60
stop_emulator
fi

if ships OrvexUpdate; then
begin_case cli-orvex
start_emulator --program=orvex --expect-records=25 --reject=3 --restart-delay-ms=700
wait_listed "vid=$UPDATER_VID pid=$UPDATER_PID_B2" >"$case_dir/list.txt"
run_cli cli-orvex orvexupdate-cli.exe orvex.bin update.txt update --timeout 60
stop_emulator
fi

if ships Zuzev; then
# --- A real USB device: the HID gadget on the virtual bus, for the identity strings. -----
begin_case usb-identity
problem=$("$t/usb-gadget.sh" wkt "$UPDATER_VID" "$UPDATER_PID_A2" "$t/uhid-device-emulator" \
  "$UPDATER_DEVICE_MANUFACTURER" "$UPDATER_DEVICE_PRODUCT") ||
  say "$problem"
wait_listed "vid=$UPDATER_VID pid=$UPDATER_PID_A2" >"$case_dir/list.txt"
start_program usb-identity Zuzev.exe ""
look
drive close >"$case_dir/close.txt"
end_program 300
fi

finish
