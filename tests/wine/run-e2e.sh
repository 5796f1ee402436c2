#!/usr/bin/env bash
# Runs Zuzev.exe and OrvexUpdate.exe end to end under Wine on a virtual X screen: a
# windows-x64 build under 64-bit Wine, a windows-x86 one under the 32-bit Wine of tools/wine32.
#
#   tests/wine/run-e2e.sh [BUILD_DIR] [SCREENSHOT_DIR]
#
# BUILD_DIR is a Windows build (default build/windows-x64): the programs come from its
# bin/, the stand-in hid.dll/setupapi.dll, the planted hid.dll and the window driver from its
# tests/wine/. The stand-ins go into each test prefix's system directory with a native
# override for the programs only, never beside the programs. Screenshots of both windows are
# saved in SCREENSHOT_DIR (default build/screenshots); what each case saw (the driver's watch,
# the device's log) is kept in BUILD_DIR/wine-e2e-logs. WINE_E2E_ONLY="case ..." picks cases.
# Controls are found by their IDs in the programs' forms; the driver prints each one's name.
# The device's IDs and guards, and which programs there are, come from the build's settings;
# the cases of a program the build does not ship are skipped.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/windows-x64}" && pwd)
shots=${2:-$root/build/screenshots}
bin=$build/bin
parts=$build/tests/wine
# shellcheck source=tests/wine/wine-commands.sh
source "$root/tests/wine/wine-commands.sh"
wine_commands_for "$build" || exit 1
# shellcheck source=../support/build-settings.sh
source "$root/tests/support/build-settings.sh"
load_build_settings "$build/generated/build_settings.sh" || exit 1
driver=$parts/driver/driver.exe
logs=$build/wine-e2e-logs
rm -rf "$logs"
mkdir -p "$shots" "$logs"
work=$(mktemp -d /tmp/updater-wine.XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEARCH

# shellcheck source=../support/checks.sh
source "$root/tests/support/checks.sh"
# WINE_E2E_ONLY="zuzev-full planted" runs only those cases. want CASE PROGRAM...: whether to
# run that case, of those programs.
want() {
  local program
  for program in "${@:2}"; do
    if ! ships "$program"; then
      echo "=== $1: skipped, the build does not ship $program"
      return 1
    fi
  done
  [ -z "${WINE_E2E_ONLY:-}" ] || [[ " $WINE_E2E_ONLY " == *" $1 "* ]]
}
prefixes=()
xvfb_pid=""

cleanup() {
  local p
  for p in "${prefixes[@]}"; do WINEPREFIX=$p timeout 20 "${wineserver[@]}" -k 2>/dev/null; done
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- Before any Wine launch: the pieces fit together ------------------------------------------
# WINEDEBUG=-all hides load failures, so a missing export would only show as "no device".

exports_of() { "$objdump" -p "$1" | awk '/\[Ordinal\/Name Pointer\] Table/{t=1;next} t&&/^[ \t]*\[/{print $NF} t&&/^$/{t=0}'; }

# Each reads a whole listing before matching: with pipefail, a grep -q that stops early would
# fail the pipe.
# Imports and header as tests/wine/check-shipped-exe.sh reads them; its listing is kept.
shipped_exe_passes() {
  local kept=$logs/$(basename "$1" .exe)-imports.txt
  bash "$root/tests/wine/check-shipped-exe.sh" "$objdump" "$1" >"$kept" || { cat "$kept"; return 1; }
}
# The HID and SetupAPI functions a program looks up by name.
looked_up() { strings "$1" | grep -xE '(HidD_|HidP_|SetupDi)[A-Za-z]+' | sort -u; }
standin_exports() { (exports_of "$parts/standins/hid.dll"; exports_of "$parts/standins/setupapi.dll") | sort -u; }
all_exported() { test -z "$(comm -23 <(looked_up "$1") <(standin_exports))"; }
looks_up_all_calls() { test "$(looked_up "$1" | wc -l)" -ge 13; }
# What one module imports from the named DLL, by function name.
imported_from() {
  "$objdump" -p "$1" |
    awk -v dll="$2" '/DLL Name:/{t=(tolower($3)==dll);next} t&&/^$/{t=0} t&&NF==3{print $3}' | sort -u
}
setupapi_needs_only_hid_exports() {
  local needed
  needed=$(imported_from "$parts/standins/setupapi.dll" hid.dll)
  [ -n "$needed" ] && test -z "$(comm -23 <(echo "$needed") <(exports_of "$parts/standins/hid.dll" | sort -u))"
}
no_dll_beside_programs() { ! compgen -G "$bin/*.dll" >/dev/null; }

for program in $UPDATER_PROGRAMS; do
  exe=$bin/$program.exe
  check "$program.exe exists" test -f "$exe" || continue
  check "$program.exe imports only what tests/wine/allowed-imports.txt allows, for Windows 7" \
    shipped_exe_passes "$exe"
  check "$program.exe looks up every HID and SetupAPI call it uses by name" looks_up_all_calls "$exe"
  check "$program.exe looks up only functions the stand-ins export" all_exported "$exe"
done
console_subsystem() { local headers; headers=$("$objdump" -p "$1"); grep -qE '^Subsystem[[:space:]]+00000003' <<<"$headers"; }
for program in zuzev-cli orvexupdate-cli; do
  exe=$bin/$program.exe
  check "$program.exe exists" test -f "$exe" || continue
  check "$program.exe is a console program" console_subsystem "$exe"
  check "$program.exe imports only what tests/wine/allowed-imports.txt allows, for Windows 7" \
    shipped_exe_passes "$exe"
  check "$program.exe looks up only functions the stand-ins export" all_exported "$exe"
done
check "stand-in setupapi.dll needs from hid.dll only what it exports" setupapi_needs_only_hid_exports
check "no stand-in lies beside the programs" no_dll_beside_programs

# --- A virtual screen and a base prefix -----------------------------------------------------

# The first free display from :90, unless WINE_TEST_DISPLAY names one.
display=${WINE_TEST_DISPLAY:-}
for n in $(seq 90 140); do
  [ -z "$display" ] || break
  if [ ! -e /tmp/.X$n-lock ] && [ ! -e /tmp/.X11-unix/X$n ]; then display=$n; fi
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 600); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

base=$work/base
prefixes+=("$base")
WINEPREFIX=$base timeout 900 "${wine[@]}" wineboot -i >"$work/wineboot.log" 2>&1
cp /usr/share/wine/fonts/marlett.ttf "$base/drive_c/windows/Fonts/" 2>/dev/null
# No window manager runs on the virtual screen: Wine draws the frames itself.
cat >"$work/x11.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
EOF
WINEPREFIX=$base timeout 300 "${wine[@]}" regedit "$work/x11.reg" >/dev/null 2>&1
WINEPREFIX=$base timeout 300 "${wineserver[@]}" -w
check "a Wine prefix was made" test -f "$base/system.reg"

# A copy of the base; with "sim", the stand-ins in its system directory and a native
# override for the programs (and the driver) only, so Wine's own services keep theirs.
new_prefix() {
  local name=$1 kind=$2 p=$work/$1
  cp -a "$base" "$p"
  prefixes+=("$p")
  mkdir -p "$p/drive_c/simhid" "$p/drive_c/updater"
  if [ "$kind" = sim ]; then
    cp "$parts/standins/hid.dll" "$parts/standins/setupapi.dll" "$p/drive_c/windows/system32/"
    local exe
    for exe in Zuzev.exe OrvexUpdate.exe zuzev-cli.exe orvexupdate-cli.exe driver.exe; do
      printf '\n[Software\\\\Wine\\\\AppDefaults\\\\%s\\\\DllOverrides] 1700000000\n"hid"="native"\n"setupapi"="native"\n' \
        "$exe" >>"$p/user.reg"
    done
  fi
  echo "$p"
}

# The simulated device's interfaces are real files, opened by kernel32's CreateFileA.
configure_device() {
  local p=$1
  shift
  printf '%s\n' "$@" >"$p/drive_c/simhid/config.txt"
  : >"$p/drive_c/simhid/app"
  : >"$p/drive_c/simhid/boot"
  : >"$p/drive_c/simhid/decoy0"
  : >"$p/drive_c/simhid/decoy1"
  : >"$p/drive_c/simhid/app-col1"
  : >"$p/drive_c/simhid/boot-col1"
}

# N bytes of a fixed pattern.
make_image() { python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 37 + 11) % 256 for i in range($2)))" >"$1"; }
# The image's full records as upper-case hex, one per line.
records_of() { od -An -v -tx1 -w40 "$1" | tr -d ' ' | tr a-f A-F | awk 'length($0) == 80'; }

# Each command ends as soon as what it waits for has happened; the bound is for a hang.
drive() { local p=$1; shift; WINEPREFIX=$p timeout 900 "${wine[@]}" "$driver" "$@" 2>/dev/null | tr -d '\r'; }

app_pid=""
start_program() {
  local p=$1 exe=$2
  (cd "$p/drive_c/updater" && WINEPREFIX=$p exec timeout 900 "${wine[@]}" "$exe") >"$p/program.log" 2>&1 &
  app_pid=$!
}

# Waits up to SECONDS for the program to end and checks that its exit code was 0. Runs in
# this shell (not in a $(...)), which alone can wait for the program.
program_ends_cleanly_within() {
  local seconds=$1 i rc
  for i in $(seq $((seconds * 10))); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$app_pid" 2>/dev/null; then
    echo "  still running after ${seconds}s"
    return 1
  fi
  wait "$app_pid"
  rc=$?
  [ "$rc" = 0 ] || echo "  exit code $rc"
  [ "$rc" = 0 ]
}

# Ends the prefix's Wine processes and keeps what the case saw for a look afterwards.
end_prefix() {
  local p=$1 kept=$logs/$(basename "$1")
  WINEPREFIX=$p timeout 20 "${wineserver[@]}" -k 2>/dev/null
  mkdir -p "$kept"
  cp "$p/drive_c/simhid/log.txt" "$kept/device.log" 2>/dev/null
  cp "$p/program.log" "$kept/" 2>/dev/null
  printf '%s\n' "${watch:-}" >"$kept/watch.txt"
  watch=""
}

screenshot() {
  local place=$1 out=$2 x y w h
  x=$(sed -n 's/.*window x=\([-0-9]*\).*/\1/p' <<<"$place")
  y=$(sed -n 's/.* y=\([-0-9]*\) w=.*/\1/p' <<<"$place")
  w=$(sed -n 's/.* w=\([0-9]*\) h=.*/\1/p' <<<"$place")
  h=$(sed -n 's/.* h=\([0-9]*\) client=.*/\1/p' <<<"$place")
  sleep 0.5
  import -display "$DISPLAY" -window root -crop "${w}x${h}+${x}+${y}" +repage "$out" 2>/dev/null
}

has() { grep -qE "$1" <<<"$2"; }
lacks() { ! grep -qE "$1" <<<"$2"; }
# Widths of the bar while shown and drawn, as sampled: at least five steps, never shrinking,
# never full. A state between two calls of the program with no paint between them (the bar
# shown at its laid-out width, then set to none) never reaches the screen and is no sample.
painted_bar_widths() { grep ' name=Pic ' <<<"$1" | grep 'painted=1 ' | grep 'visible=1' | field w; }
bar_grew() { [ "$(wc -l <<<"$1")" -ge 5 ] && sort -n -c <<<"$1" && [ "$(tail -1 <<<"$1")" -lt "$2" ]; }

# Fields of a dumped or watched child line.
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }
text_of() { sed -n 's/.* text=//p'; }
# The value label of the identity panel's first row (left 1560, top 240 within the frame).
manufacturer_line() { grep -E 'class=Static .* x=112 y=16 ' ; }

sim_log() { tr -d '\r' <"$1/drive_c/simhid/log.txt" 2>/dev/null; }
data_lines() { sim_log "$1" | grep ' data '; }

# Every data report: number, verdict, length, lead byte and record, checked against the image.
reports_match() {
  local p=$1 image=$2 lead=$3 len=$4 expected_list=$5
  local got want
  got=$(data_lines "$p" | awk -v lead="$lead" -v len="len=$len" '
    { split($6, b, "="); if ($5 != len || substr(b[2], 1, 2) != lead) { print "BAD " $0; next }
      print $4 " " substr(b[2], 3, 80) }')
  want=$(records_of "$image" | awk -v list="$expected_list" '
    { rec[NR - 1] = $0 }
    END { n = split(list, e, ","); for (i = 1; i <= n; i++) { split(e[i], kv, ":"); print kv[2] " " rec[kv[1]] } }')
  [ "$got" = "$want" ]
}

# "0:accepted,1:accepted,..." for records FROM..TO.
verdicts() { local from=$1 to=$2 verdict=$3 i out=""; for i in $(seq "$from" "$to"); do out+="$i:$verdict,"; done; echo "${out%,}"; }

device_zuzev_app=("app 0x$UPDATER_VID 0x$UPDATER_PID_A1 0x0102 33"
  "boot 0x$UPDATER_VID 0x$UPDATER_PID_B1 0x0001 65" "guard $UPDATER_ZUZEV_GUARD" "data_id 0x00")
device_names=("manufacturer Ger\\xE4tebau Zuzev" "product Zuzev Controller" "serial ZV-0042")
# OrvexUpdate's device: the bootloader comes back under another vendor, which it does not compare.
device_orvex=("app 0x$UPDATER_VID 0x$UPDATER_PID_B2 0x0203 33"
  "boot 0x$STRANGER_VID 0x$UPDATER_PID_B2 0x0001 65" "guard $UPDATER_ORVEXUPDATE_GUARD" "data_id 0x40")
orvex_names=("manufacturer Orvex Devices" "product Orvex Pad" "serial OX-7")
# Decoys that a careless match would take: our product ID under another vendor, and a
# stranger. Zuzev compares the vendor; OrvexUpdate takes any vendor with product B2.
decoys_for_zuzev=("decoy 0x$STRANGER_VID 0x$UPDATER_PID_A1 0x0001 9"
  "decoy 0x$OTHER_VID 0x$UNRELATED_PID 0x0001 9" "refusing_interface 1")
zuzev_guard=$(guard_hex "$UPDATER_ZUZEV_GUARD")
orvex_guard=$(guard_hex "$UPDATER_ORVEXUPDATE_GUARD")

# --- 1. No accepted device: only Wine's own HID stack -------------------------------------------
if want nodevice Zuzev; then
echo "=== no accepted device (Wine's own HID stack)"
p=$(new_prefix nodevice plain)
cp "$bin/Zuzev.exe" "$p/drive_c/updater/"
hid_list=$(drive "$p" list-hid)
echo "$hid_list"
check "Wine's own HID interfaces are there to be passed over" grep -q '^hid vid=' <<<"$hid_list"
check "none of them is one of ours" lacks "vid=$UPDATER_VID" "$hid_list"
start_program "$p" Zuzev.exe
place=$(drive "$p" wait-window 600000)
check "Zuzev opens its window with no device" test -n "$place"
dump=$(drive "$p" dump)
check "the identity panel stays empty" test -z "$(manufacturer_line <<<"$dump" | text_of)"
check "and its value label is there to be empty" has 'class=Static .* x=112 y=16 ' "$dump"
drive "$p" click "Upgrade Firmware" >/dev/null
sleep 1
dump=$(drive "$p" dump)
check "Upgrade Firmware does nothing without a device" \
  has 'class=Button visible=1 enabled=1 .* text=Upgrade Firmware$' "$dump"
drive "$p" close >/dev/null
check "closing the window ends Zuzev with exit code 0" program_ends_cleanly_within 120
end_prefix "$p"
fi

# --- 2. A full Zuzev update -------------------------------------------------------------------
if want zuzev-full Zuzev; then
echo "=== Zuzev: full update"
p=$(new_prefix zuzev-full sim)
cp "$bin/Zuzev.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/Zuzev.bin" $((50 * 40 + 17))
configure_device "$p" "${device_zuzev_app[@]}" "${device_names[@]}" "${decoys_for_zuzev[@]}" \
  "vanish_ms 1200" "return_ms 500" "records_expected 50" "data_delay_ms 20"
start_program "$p" Zuzev.exe
place=$(drive "$p" wait-window 600000)
echo "$place"
check "the client area is 5415 x 3285 twips at 96 dpi" grep -q 'client=361x219 ' <<<"$place"
check "fixed border, close box only" grep -q 'minbox=0 maxbox=0 sizable=0 sysmenu=1' <<<"$place"
wx=$(field x <<<"$place"); ww=$(field w <<<"$place")
check "the window opens centred" test $(((1024 - ww) / 2 - wx)) -ge -1 -a $(((1024 - ww) / 2 - wx)) -le 1
dump=$(drive "$p" dump)
echo "$dump"
check "the device's manufacturer shows, code 0xE4 read as the ANSI code page" \
  test "$(manufacturer_line <<<"$dump" | text_of)" = " Gerätebau Zuzev"
check "the product shows" has 'text= Zuzev Controller$' "$dump"
check "the version shows as major.minor of 0x0102" has 'x=112 y=64 .* text= 1.2$' "$dump"
check "the serial number shows" has 'text= ZV-0042$' "$dump"
check "the bar is laid out 5055 twips wide and hidden at load" \
  grep -qE 'visible=0 enabled=1 x=12 y=120 w=337 h=5 name=Pic text=$' <<<"$dump"
screenshot "$place" "$shots/zuzev-windows.png"
drive "$p" click "Upgrade Firmware" >/dev/null
watch=$(drive "$p" watch 600000)
check "Zuzev closes its window after the transfer" grep -q '^gone ' <<<"$watch"
check "the upgrade button reads Please wait... and is disabled" \
  grep -qE 'class=Button visible=1 enabled=0 .* text=Please wait\.\.\.$' <<<"$watch"
widths=$(painted_bar_widths "$watch")
check "the bar grows while the image streams" bar_grew "$widths" 337
check "Zuzev ends with exit code 0" program_ends_cleanly_within 120
check "one entry report: ID 8 and Zuzev's guard, at the application's length" \
  test "$(sim_log "$p" | grep -c ' entry ')" = 1 -a "$(sim_log "$p" | grep -c "entry accepted len=33 head=08${zuzev_guard}00000000")" = 1
check "50 data reports, lead byte 0x00, the bootloader's length, the image in order" \
  reports_match "$p" "$p/drive_c/updater/Zuzev.bin" 00 65 "$(verdicts 0 49 accepted)"
check "the device saw its whole image" grep -q 'complete 50' <(sim_log "$p")
end_prefix "$p"
fi

# --- 3. "2. Load Firmware" ------------------------------------------------------------------
if want zuzev-load Zuzev; then
echo "=== Zuzev: 2. Load Firmware"
p=$(new_prefix zuzev-load sim)
cp "$bin/Zuzev.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/Zuzev.bin" $((40 * 40))
configure_device "$p" "${device_zuzev_app[@]}" "${device_names[@]}" "${decoys_for_zuzev[@]}" \
  "start boot" "data_delay_ms 25" "return_ms 500" "records_expected 40"
start_program "$p" Zuzev.exe
drive "$p" wait-window 600000 >/dev/null
check "2. Load Firmware is there" has 'class=Button visible=1 enabled=1 .* text=2. Load Firmware$' "$(drive "$p" dump)"
drive "$p" click "2. Load Firmware" >/dev/null
watch=$(drive "$p" watch 600000)
check "the window closes after the direct transfer" grep -q '^gone ' <<<"$watch"
check "Zuzev ends with exit code 0" program_ends_cleanly_within 120
check "no entry report is sent" test "$(sim_log "$p" | grep -c ' entry ')" = 0
check "40 data reports of the image, in order, straight to the device found at load" \
  reports_match "$p" "$p/drive_c/updater/Zuzev.bin" 00 65 "$(verdicts 0 39 accepted)"
end_prefix "$p"
fi

# --- 4. A full OrvexUpdate update with one rejected report -----------------------------------
if want orvex-full OrvexUpdate; then
echo "=== OrvexUpdate: full update, third report rejected"
p=$(new_prefix orvex-full sim)
cp "$bin/OrvexUpdate.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/orvex.bin" $((30 * 40 + 5))
configure_device "$p" "${device_orvex[@]}" "${orvex_names[@]}" \
  "decoy 0x$STRANGER_VID 0x$UPDATER_PID_A1 0x0001 9" "refusing_interface 1" \
  "vanish_ms 1500" "return_ms 800" "records_expected 30" "reject 3"
start_program "$p" OrvexUpdate.exe
place=$(drive "$p" wait-window 600000)
echo "$place"
check "OrvexUpdate's client area is 5415 x 3015 twips" grep -q 'client=361x201 ' <<<"$place"
dump=$(drive "$p" dump)
echo "$dump"
check "OrvexUpdate shows its device" test "$(manufacturer_line <<<"$dump" | text_of)" = " Orvex Devices"
check "Command2 is invisible" grep -qE 'class=Button visible=0 .* text=2. Load Firmware$' <<<"$dump"
screenshot "$place" "$shots/orvex-windows.png"
drive "$p" click "Upgrade Firmware" >/dev/null
watch=$(drive "$p" watch 600000)
captions=$(grep -E 'class=Button visible=1' <<<"$watch" | text_of | uniq | tr '\n' '|')
echo "captions seen: $captions"
check "the button tells each stage, in order" \
  grep -q 'Switching to bootloader...|.*Updating firmware...|.*Finishing...|' <<<"$captions"
manuf=$(manufacturer_line <<<"$watch" | text_of | uniq | tr '\n' '|')
check "the panel empties while the device is away and fills when it is back" \
  grep -qE '(^|\|)\| Orvex Devices\|' <<<"$manuf"
check "OrvexUpdate closes its window after the successful attempt" grep -q '^gone ' <<<"$watch"
check "OrvexUpdate ends with exit code 0" program_ends_cleanly_within 120
check "one entry report with OrvexUpdate's guard" \
  test "$(sim_log "$p" | grep -c "entry accepted len=33 head=08${orvex_guard}00000000")" = 1
check "records 0, 1, 2 (rejected), then the whole image again, lead byte 0x40" \
  reports_match "$p" "$p/drive_c/updater/orvex.bin" 40 65 \
  "0:accepted,1:accepted,2:rejected,$(verdicts 0 29 accepted)"
check "the device saw its whole image" grep -q 'complete 30' <(sim_log "$p")
end_prefix "$p"
fi

# --- 5. The window closed in the middle of a transfer ----------------------------------------
if want zuzev-close Zuzev; then
echo "=== Zuzev: window closed mid-transfer"
p=$(new_prefix zuzev-close sim)
cp "$bin/Zuzev.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/Zuzev.bin" $((200 * 40))
configure_device "$p" "${device_zuzev_app[@]}" "${device_names[@]}" "start boot" \
  "data_delay_ms 25" "records_expected 200"
start_program "$p" Zuzev.exe
place=$(drive "$p" wait-window 600000)
drive "$p" click "2. Load Firmware" >/dev/null
drive "$p" wait-pic 40 600000 >/dev/null
screenshot "$place" "$shots/zuzev-transfer-windows.png"
closed=$(drive "$p" close)
close_tick=$(sed -n 's/.*t=\([0-9]*\).*/\1/p' <<<"$closed")
check "Zuzev ends soon after the close, with exit code 0" program_ends_cleanly_within 120
sent=$(data_lines "$p" | wc -l)
echo "data reports before the close: $sent of 200"
check "the transfer stopped part way" test "$sent" -gt 0 -a "$sent" -lt 200
late=$(data_lines "$p" | awk -v t="$close_tick" '$1 > t + 300' | wc -l)
check "no data report goes out after the close was handled" test "$late" = 0
end_prefix "$p"
fi

# --- 6. A hid.dll planted beside the program -------------------------------------------------
if want planted Zuzev; then
echo "=== planted hid.dll beside the program"
p=$(new_prefix planted sim)
cp "$bin/Zuzev.exe" "$parts/planted/hid.dll" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/Zuzev.bin" 400
configure_device "$p" "${device_zuzev_app[@]}" "${device_names[@]}"
start_program "$p" Zuzev.exe
drive "$p" wait-window 600000 >/dev/null
dump=$(drive "$p" dump)
check "the system directory's hid.dll serves the device" \
  test "$(manufacturer_line <<<"$dump" | text_of)" = " Gerätebau Zuzev"
drive "$p" close >/dev/null
check "Zuzev ends with exit code 0" program_ends_cleanly_within 120
check "the planted hid.dll was never loaded" test ! -e "$p/drive_c/simhid/planted-loaded.txt"
# The same folder with the default search order does load it: the check above can fail.
cp "$driver" "$p/drive_c/updater/driver.exe"
control=$(cd "$p/drive_c/updater" && WINEPREFIX=$p timeout 900 "${wine[@]}" driver.exe plain-load 2>/dev/null | tr -d '\r')
echo "$control"
check "a default LoadLibrary from that folder would have taken the planted one" \
  test -e "$p/drive_c/simhid/planted-loaded.txt"
end_prefix "$p"
fi

# --- 7. A screen at 144 dpi -----------------------------------------------------------------
if want hidpi Zuzev; then
echo "=== Zuzev at 144 dpi"
p=$(new_prefix hidpi sim)
cp "$bin/Zuzev.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/Zuzev.bin" 400
configure_device "$p" "${device_zuzev_app[@]}" "${device_names[@]}"
printf '%s\n' REGEDIT4 '' '[HKEY_CURRENT_CONFIG\Software\Fonts]' '"LogPixels"=dword:00000090' '' \
  '[HKEY_CURRENT_USER\Control Panel\Desktop]' '"LogPixels"=dword:00000090' >"$work/dpi.reg"
WINEPREFIX=$p timeout 300 "${wine[@]}" regedit "$work/dpi.reg" >/dev/null 2>&1
start_program "$p" Zuzev.exe
place=$(drive "$p" wait-window 600000)
echo "$place"
check "the client area scales with the dpi: 5415 x 3285 twips at 144 dpi" grep -q 'client=542x329 ' <<<"$place"
dump=$(drive "$p" dump)
check "the bar scales too: 5055 twips at 144 dpi" has 'x=18 y=180 w=506 h=8 name=Pic text=$' "$dump"
screenshot "$place" "$shots/zuzev-windows-144dpi.png"
drive "$p" close >/dev/null
check "Zuzev ends with exit code 0" program_ends_cleanly_within 120
end_prefix "$p"
fi

# --- What real Windows shows and Wine's HID stack hides ------------------------------------
# Dumps the window until a child matches, for up to SECONDS; prints the last dump.
dump_until() {
  local p=$1 pattern=$2 seconds=$3 i dump=""
  for i in $(seq $((seconds * 4))); do
    dump=$(drive "$p" dump)
    has "$pattern" "$dump" && break
    sleep 0.25
  done
  echo "$dump"
}
# Waits up to SECONDS until the device's log has COUNT lines matching.
log_reaches() {
  local p=$1 pattern=$2 count=$3 seconds=$4 i
  for i in $(seq $((seconds * 4))); do
    [ "$(sim_log "$p" | grep -cE "$pattern")" -ge "$count" ] && return 0
    sleep 0.25
  done
  return 1
}
not_supported='class=Button visible=1 enabled=%s .* text=Device not supported$'

# 8. Two top-level collections under the same IDs, as Windows lists them: two interfaces, the
# first without feature reports. Each program takes the first one and can send nothing.
if want two-collections Zuzev OrvexUpdate; then
echo "=== Zuzev: a device of two collections, the first without feature reports"
p=$(new_prefix two-collections sim)
cp "$bin/Zuzev.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/Zuzev.bin" $((10 * 40))
configure_device "$p" "${device_zuzev_app[@]}" "${device_names[@]}" "two_collections app"
start_program "$p" Zuzev.exe
drive "$p" wait-window 600000 >/dev/null
dump=$(dump_until "$p" 'text= ZV-0042$' 300)
check "the panel shows the device through its first collection" \
  test "$(manufacturer_line <<<"$dump" | text_of)" = " Gerätebau Zuzev"
drive "$p" click "Upgrade Firmware" >/dev/null
dump=$(dump_until "$p" 'text=Device not supported$' 300)
check "Upgrade Firmware says Device not supported and stays enabled" \
  has "$(printf "$not_supported" 1)" "$dump"
check "no report is sent to either collection" test -z "$(sim_log "$p" | grep -E 'entry|data|setfeature')"
drive "$p" close >/dev/null
check "Zuzev ends with exit code 0" program_ends_cleanly_within 120
end_prefix "$p"

echo "=== OrvexUpdate: a bootloader of two collections, the first without feature reports"
p=$(new_prefix two-collections-boot sim)
cp "$bin/OrvexUpdate.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/orvex.bin" $((10 * 40))
configure_device "$p" "${device_orvex[@]}" "${orvex_names[@]}" \
  "vanish_ms 800" "return_ms 500" "records_expected 10" "two_collections boot"
start_program "$p" OrvexUpdate.exe
drive "$p" wait-window 600000 >/dev/null
dump_until "$p" 'text= OX-7$' 300 >/dev/null
drive "$p" click "Upgrade Firmware" >/dev/null
dump=$(dump_until "$p" 'text=Device not supported$' 300)
check "after the restart the button says Device not supported, disabled" \
  has "$(printf "$not_supported" 0)" "$dump"
check "the entry report went out and the device came back in its bootloader" \
  test "$(sim_log "$p" | grep -c 'entry accepted')" = 1 -a "$(sim_log "$p" | grep -c 'return boot')" = 1
check "no data report: the device is left in its bootloader" test -z "$(data_lines "$p")"
check "nothing is sent to the collection without feature reports" lacks 'setfeature on a collection' "$(sim_log "$p")"
drive "$p" close >/dev/null
check "OrvexUpdate ends with exit code 0" program_ends_cleanly_within 120
end_prefix "$p"
fi

# 9. A bootloader without a manufacturer string: the query fails, as on Windows for a device
# that has none. Zuzev never asks during a transfer; OrvexUpdate probes with it.
if want no-manufacturer Zuzev OrvexUpdate; then
echo "=== Zuzev: 2. Load Firmware to a bootloader without a manufacturer string"
p=$(new_prefix no-manufacturer sim)
cp "$bin/Zuzev.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/Zuzev.bin" $((10 * 40))
configure_device "$p" "${device_zuzev_app[@]}" "${device_names[@]}" "start boot" "no_manufacturer boot" \
  "data_delay_ms 25" "return_ms 500" "records_expected 10"
start_program "$p" Zuzev.exe
drive "$p" wait-window 600000 >/dev/null
dump=$(dump_until "$p" 'text= ZV-0042$' 300)
check "the panel shows no manufacturer" test -z "$(manufacturer_line <<<"$dump" | text_of)"
check "and no version" has 'class=Static .* x=112 y=64 .* text=$' "$dump"
check "but the product" has 'text= Zuzev Controller$' "$dump"
drive "$p" click "2. Load Firmware" >/dev/null
watch=$(drive "$p" watch 600000)
check "the window closes after the transfer" grep -q '^gone ' <<<"$watch"
check "Zuzev ends with exit code 0" program_ends_cleanly_within 120
check "the device saw its whole image" grep -q 'complete 10' <(sim_log "$p")
end_prefix "$p"

echo "=== OrvexUpdate: a bootloader without a manufacturer string"
p=$(new_prefix no-manufacturer-probe sim)
cp "$bin/OrvexUpdate.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/orvex.bin" $((10 * 40))
configure_device "$p" "${device_orvex[@]}" "${orvex_names[@]}" \
  "vanish_ms 800" "return_ms 500" "records_expected 10" "no_manufacturer boot"
start_program "$p" OrvexUpdate.exe
drive "$p" wait-window 600000 >/dev/null
dump_until "$p" 'text= OX-7$' 300 >/dev/null
drive "$p" click "Upgrade Firmware" >/dev/null
# Each attempt asks twice: the panel's refresh and the probe.
check "OrvexUpdate asks the bootloader for its manufacturer again and again" \
  log_reaches "$p" 'manufacturer refused boot' 40 600
dump=$(drive "$p" dump)
check "the button stays at Switching to bootloader..., disabled" \
  has 'class=Button visible=1 enabled=0 .* text=Switching to bootloader\.\.\.$' "$dump"
check "the bar is shown empty" has 'visible=1 enabled=1 x=12 y=128 w=0 h=5 name=Pic text=$' "$dump"
check "the panel shows no manufacturer, but the product" \
  test -z "$(manufacturer_line <<<"$dump" | text_of)" -a -n "$(grep 'text= Orvex Pad$' <<<"$dump")"
check "no data report is ever sent" test -z "$(data_lines "$p")"
drive "$p" close >/dev/null
check "the window still answers: closing ends OrvexUpdate with exit code 0" program_ends_cleanly_within 120
end_prefix "$p"
fi

# --- 8. An update and the session around it ---------------------------------------------------
# Wine's relay log shows the calls that matter here in the order the program makes them.
relay_calls="DisableProcessWindowsGhosting;CreateWindowExW;ShutdownBlockReasonCreate;ShutdownBlockReasonDestroy;SetProcessInformation;SetThreadExecutionState"
# The line of the program's log where the first call of FUNCTION starts; empty when none.
first_call() { grep -n "Call [A-Za-z0-9]*\.$1(" "$2" | head -1 | cut -d: -f1; }
# Waits until the identity panel shows a manufacturer (the first search is done), at most 300 s.
wait_for_panel() {
  local end=$((SECONDS + 300))
  while [ $SECONDS -lt $end ]; do
    [ -n "$(drive "$1" dump | grep ' name=lblManuf ' | text_of)" ] && return 0
    sleep 0.1
  done
  return 1
}
# Waits until a button says CAPTION, at most 300 s.
wait_for_caption() {
  local end=$((SECONDS + 300))
  while [ $SECONDS -lt $end ]; do
    has "class=Button .* text=$2\$" "$(drive "$1" dump)" && return 0
    sleep 0.1
  done
  return 1
}
if want session Zuzev; then
echo "=== Zuzev: the session around an update"
p=$(new_prefix session sim)
cp "$bin/Zuzev.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/Zuzev.bin" $((300 * 40))
configure_device "$p" "${device_zuzev_app[@]}" "${device_names[@]}" \
  "vanish_ms 2500" "return_ms 500" "records_expected 300" "data_delay_ms 20"
printf '%s\n' REGEDIT4 '' '[HKEY_CURRENT_USER\Software\Wine\Debug]' "\"RelayInclude\"=\"$relay_calls\"" >"$work/relay.reg"
WINEPREFIX=$p timeout 300 "${wine[@]}" regedit "$work/relay.reg" >/dev/null 2>&1
WINEDEBUG=+relay start_program "$p" Zuzev.exe
drive "$p" wait-window 600000 >/dev/null
check "the panel fills" wait_for_panel "$p"
idle=$(drive "$p" query-end-session 5000)
echo "idle: $idle"
check "idle, the window lets the session end" grep -qE 'answer=[1-9][0-9]*$' <<<"$idle"
drive "$p" click "Upgrade Firmware" >/dev/null
check "Zuzev waits for the device, frozen" wait_for_caption "$p" "Please wait\.\.\."
frozen=$(drive "$p" query-end-session 500)
echo "frozen wait: $frozen"
check "the frozen wait answers nothing, as designed" grep -q 'no-answer' <<<"$frozen"
drive "$p" wait-pic 30 30000 >/dev/null
busy=$(drive "$p" query-end-session 5000)
echo "transfer: $busy"
check "during the transfer the window refuses the end of the session" grep -q 'answer=0$' <<<"$busy"
moved=$(drive "$p" move-loop 30 20000)
moved_rc=$?
echo "$moved"
check "the bar grows while a move loop of the window runs" test "$moved_rc" = 0
check "Zuzev ends with exit code 0" program_ends_cleanly_within 120
relayed=$p/program.log
ghosting=$(first_call DisableProcessWindowsGhosting "$relayed")
window=$(first_call CreateWindowExW "$relayed")
check "ghosting is disabled before the window exists" test -n "$ghosting" -a -n "$window" -a "${ghosting:-0}" -lt "${window:-0}"
check "the process opts out of timer-resolution throttling (class 4, 12 bytes)" \
  grep -qE 'Call [A-Za-z0-9]*\.SetProcessInformation\([0-9a-f]+,00000004,[0-9a-f]+,0000000c\)' "$relayed"
blocked=$(first_call ShutdownBlockReasonCreate "$relayed")
unblocked=$(first_call ShutdownBlockReasonDestroy "$relayed")
check "the shutdown block reason says a firmware update is in progress" \
  grep -qE 'Call [A-Za-z0-9]*\.ShutdownBlockReasonCreate\(.*L"A firmware update is in progress' "$relayed"
check "and is removed after it" test -n "$blocked" -a -n "$unblocked" -a "${blocked:-0}" -lt "${unblocked:-0}"
awake=$(grep -n 'Call [A-Za-z0-9]*\.SetThreadExecutionState(80000001)' "$relayed" | head -1 | cut -d: -f1)
asleep=$(grep -n 'Call [A-Za-z0-9]*\.SetThreadExecutionState(80000000)' "$relayed" | head -1 | cut -d: -f1)
check "the system is kept from sleeping (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) once the block reason is there" \
  test -n "$awake" -a "${awake:-0}" -gt "${blocked:-0}" -a "${awake:-0}" -lt "${unblocked:-0}"
check "and may sleep again (ES_CONTINUOUS alone) when the update is over" \
  test -n "$asleep" -a "${asleep:-0}" -gt "${unblocked:-0}"
check "the system is kept awake only for the update" \
  test "$(grep -c 'Call [A-Za-z0-9]*\.SetThreadExecutionState(' "$relayed")" = 2
check "300 data reports of the image, in order" \
  reports_match "$p" "$p/drive_c/updater/Zuzev.bin" 00 65 "$(verdicts 0 299 accepted)"
end_prefix "$p"
fi

# --- The mouse on the title bar, through the X server ---------------------------------------
# The point of the close box or of the caption, asked while the window answers.
nc_point() { drive "$1" nc-point "$2"; }
# Presses go through the X server as a person's do: xdotool on the virtual screen.
mouse() { xdotool "$@" >/dev/null 2>&1; }
# Waits until the window holds the mouse capture (a loop of the system's runs) or, with 0,
# until it does not; at most 60 s.
capture_is() {
  local end=$((SECONDS + 60))
  while [ $SECONDS -lt $end ]; do
    grep -q "capture=$2 " <<<"$(drive "$1" gui-state)" && return 0
    sleep 0.05
  done
  return 1
}
# The longest time between two data reports from the Nth on, in the device's milliseconds.
longest_gap_from() { data_lines "$1" | awk -v from="$2" 'NR >= from { if (NR > from && $1 - last > gap) gap = $1 - last; last = $1 } END { print gap + 0 }'; }

if want zuzev-frozen-click Zuzev; then
echo "=== Zuzev: the close box clicked while the window waits frozen for the device"
for run in whole closable; do
p=$(new_prefix "zuzev-frozen-click-$run" sim)
cp "$bin/Zuzev.exe" "$p/drive_c/updater/"
if [ "$run" = whole ]; then records=60; else records=300; fi
make_image "$p/drive_c/updater/Zuzev.bin" $((records * 40))
configure_device "$p" "${device_zuzev_app[@]}" "${device_names[@]}" \
  "vanish_ms 4000" "return_ms 500" "records_expected $records" "data_delay_ms 20"
start_program "$p" Zuzev.exe
drive "$p" wait-window 600000 >/dev/null
check "the panel fills" wait_for_panel "$p"
close_box=$(nc_point "$p" close)
echo "close box: $close_box"
bx=$(field x <<<"$close_box"); by=$(field y <<<"$close_box")
check "the close box is found on the frame" test -n "$bx" -a -n "$by"
drive "$p" click "Upgrade Firmware" >/dev/null
check "Zuzev waits for the device, frozen" wait_for_caption "$p" "Please wait\.\.\."
mouse mousemove "$bx" "$by" click --repeat 3 --delay 150 1
frozen=$(drive "$p" query-end-session 300)
check "the clicks were made while the window answered nothing" grep -q 'no-answer' <<<"$frozen"
if [ "$run" = whole ]; then
  watch=$(drive "$p" watch 600000)
  check "the window closes after the transfer, not at the clicks" grep -q '^gone ' <<<"$watch"
  check "Zuzev ends with exit code 0" program_ends_cleanly_within 120
  check "$records data reports of the image, in order: the update is whole" \
    reports_match "$p" "$p/drive_c/updater/Zuzev.bin" 00 65 "$(verdicts 0 $((records - 1)) accepted)"
  check "the device saw its whole image" grep -q "complete $records" <(sim_log "$p")
else
  check "the transfer runs once the device is back" log_reaches "$p" ' data ' 30 120
  check "the window is still open" test -n "$(drive "$p" dump)"
  mouse mousemove "$bx" "$by" click 1
  check "a click on the close box now closes it: Zuzev ends with exit code 0" program_ends_cleanly_within 120
  sent=$(data_lines "$p" | wc -l)
  echo "data reports before the close: $sent of $records"
  check "the transfer stopped part way, after the clicks made while frozen" test "$sent" -ge 30 -a "$sent" -lt "$records"
fi
end_prefix "$p"
done
fi

if want orvex-title-bar OrvexUpdate; then
echo "=== OrvexUpdate: the mouse held on the close box and on the caption during the transfer"
p=$(new_prefix orvex-title-bar sim)
cp "$bin/OrvexUpdate.exe" "$p/drive_c/updater/"
records=1500
make_image "$p/drive_c/updater/orvex.bin" $((records * 40))
configure_device "$p" "${device_orvex[@]}" "${orvex_names[@]}" \
  "vanish_ms 800" "return_ms 500" "records_expected $records" "data_delay_ms 8"
start_program "$p" OrvexUpdate.exe
place=$(drive "$p" wait-window 600000)
check "the panel fills" wait_for_panel "$p"
close_box=$(nc_point "$p" close)
caption=$(nc_point "$p" caption)
echo "close box: $close_box; caption: $caption"
# Where the mouse is let go: inside the client area, where a release neither closes the window
# nor opens its menu.
inside_x=$(($(field x <<<"$place") + $(field w <<<"$place") / 2))
inside_y=$(($(field y <<<"$place") + $(field h <<<"$place") / 2))
drive "$p" click "Upgrade Firmware" >/dev/null
check "the transfer runs" log_reaches "$p" ' data ' 20 300
for press in "close-box 1 $close_box" "caption 1 $caption" "caption 3 $caption"; do
  read -r where button _ x y <<<"$press"
  x=${x#x=}; y=${y#y=}
  mouse mousemove "$x" "$y" mousedown "$button"
  check "button $button held on the $where: a loop of the system's holds the mouse" capture_is "$p" 1
  from=$(($(data_lines "$p" | wc -l)))
  check "button $button held on the $where: the stream goes on" log_reaches "$p" ' data ' $((from + 40)) 60
  gap=$(longest_gap_from "$p" "$from")
  held=$(drive "$p" gui-state)
  echo "button $button on the $where: $(($(data_lines "$p" | wc -l) - from)) records while held, longest gap ${gap} ms; $held"
  check "button $button held on the $where: still held while the records came" grep -q 'capture=1 ' <<<"$held"
  check "button $button held on the $where: no gap of a second between two records" test "$gap" -lt 1000
  [ "$where" = caption ] && [ "$button" = 1 ] || mouse mousemove "$inside_x" "$inside_y"
  mouse mouseup "$button"
  check "button $button let go: the loop ends" capture_is "$p" 0
done
watch=$(drive "$p" watch 600000)
check "OrvexUpdate closes its window after the transfer" grep -q '^gone ' <<<"$watch"
check "OrvexUpdate ends with exit code 0" program_ends_cleanly_within 120
check "every record once, in order" \
  reports_match "$p" "$p/drive_c/updater/orvex.bin" 40 65 "$(verdicts 0 $((records - 1)) accepted)"
end_prefix "$p"
fi

# --- 9. Both windows at 192 dpi ------------------------------------------------------------------
if want hidpi192; then
for program in Zuzev OrvexUpdate; do
ships "$program" || continue
echo "=== $program at 192 dpi"
p=$(new_prefix "hidpi192-$program" sim)
cp "$bin/$program.exe" "$p/drive_c/updater/"
if [ "$program" = Zuzev ]; then
  make_image "$p/drive_c/updater/Zuzev.bin" 400
  configure_device "$p" "${device_zuzev_app[@]}" "manufacturer Ger\\xE4tebau Zuzev" \
    "product Zuzev Controller with a product name far too long for its line" "serial ZV-0042"
  client=722x438
else
  make_image "$p/drive_c/updater/orvex.bin" 400
  configure_device "$p" "${device_orvex[@]}" "${orvex_names[@]}"
  client=722x402
fi
printf '%s\n' REGEDIT4 '' '[HKEY_CURRENT_CONFIG\Software\Fonts]' '"LogPixels"=dword:000000c0' '' \
  '[HKEY_CURRENT_USER\Control Panel\Desktop]' '"LogPixels"=dword:000000c0' >"$work/dpi.reg"
WINEPREFIX=$p timeout 300 "${wine[@]}" regedit "$work/dpi.reg" >/dev/null 2>&1
start_program "$p" "$program.exe"
place=$(drive "$p" wait-window 600000)
echo "$place"
check "$program's client area scales with the dpi: $client at 192 dpi" grep -q "client=$client " <<<"$place"
check "$program's panel fills" wait_for_panel "$p"
screenshot "$place" "$shots/$(tr 'A-Z' 'a-z' <<<"${program%Update}")-windows-192dpi.png"
drive "$p" close >/dev/null
check "$program ends with exit code 0" program_ends_cleanly_within 120
end_prefix "$p"
done
fi

# --- The console programs: output redirected (UTF-8), exit codes ---------------------------------
# Runs a console program in the prefix's updater folder; its output, then its exit code.
run_cli() {
  local p=$1 exe=$2 rc
  shift 2
  (cd "$p/drive_c/updater" && WINEPREFIX=$p timeout 120 "${wine[@]}" "$exe" "$@") \
    >"$p/cli.out" 2>"$p/cli.err"
  rc=$?
  tr -d '\r' <"$p/cli.out" >"$p/program.log"
  cli_out=$(cat "$p/program.log")
  cli_err=$(tr -d '\r' <"$p/cli.err" | grep -v '^[0-9a-f]*:\(fixme\|err\|warn\):' || true)
  return $rc
}
exits_with() { local want=$1; shift; "$@"; local rc=$?; [ "$rc" = "$want" ] || echo "  exit code $rc"; [ "$rc" = "$want" ]; }

if want cli-nodevice Zuzev OrvexUpdate; then
echo "=== console programs: no accepted device (Wine's own HID stack)"
p=$(new_prefix cli-nodevice plain)
cp "$bin/zuzev-cli.exe" "$bin/orvexupdate-cli.exe" "$p/drive_c/updater/"
check "zuzev-cli list finds nothing among Wine's own devices: exit 2" exits_with 2 run_cli "$p" zuzev-cli.exe list --json
check "and says so in one JSON line" test "$cli_out" = '{"event":"listed","usable":0,"unusable":0,"help":null}'
check "orvexupdate-cli update without an image or a device: the image first, exit 3" \
  exits_with 3 run_cli "$p" orvexupdate-cli.exe update
check "it says what is wrong with the image" has 'Firmware file empty' "$cli_err"
make_image "$p/drive_c/updater/orvex.bin" 400
check "orvexupdate-cli update with an image and without a device: exit 2" exits_with 2 run_cli "$p" orvexupdate-cli.exe update
check "it says no device was found" has 'no device found' "$cli_err"
check "a usage error: exit 1 and one line" exits_with 1 run_cli "$p" zuzev-cli.exe update --attempts 2
check "the line says what was wrong" test "$cli_err" = "zuzev-cli: --attempts: this program makes one attempt"
check "--version: exit 0" exits_with 0 run_cli "$p" orvexupdate-cli.exe --version
end_prefix "$p"
fi

if want cli-not-a-file Zuzev; then
echo "=== zuzev-cli: a pipe or a device as --image is refused by its name, never opened"
p=$(new_prefix cli-not-a-file sim)
cp "$bin/zuzev-cli.exe" "$p/drive_c/updater/"
configure_device "$p" "${device_zuzev_app[@]}" "${device_names[@]}" "records_expected 30"
# A pipe with a server waiting: opening the name in any way, even without data access,
# connects to it, and the server says so.
WINEPREFIX=$p timeout 300 "${wine[@]}" "$driver" pipe-server updater-e2e 'C:\updater\stop' 240000 \
  >"$p/pipe.out" 2>/dev/null &
server=$!
for _ in $(seq 600); do grep -q listening "$p/pipe.out" 2>/dev/null && break; sleep 0.1; done
check "the pipe's server listens" grep -q listening "$p/pipe.out"
for image in '\\.\pipe\updater-e2e' COM1 NUL '\\.\COM1' 'C:\updater\NUL'; do
  check "--image $image: exit 3" exits_with 3 run_cli "$p" zuzev-cli.exe update --image "$image"
  check "it says the image cannot be read" has '^Cannot read firmware' "$cli_err"
done
: >"$p/drive_c/updater/stop"
wait "$server"
check "nobody connected to the pipe" grep -q 'nobody came' "$p/pipe.out"
check "the device received nothing" test "$( (sim_log "$p") 2>/dev/null | grep -c -E ' (entry|data) ')" = 0
end_prefix "$p"
fi

if want cli-zuzev Zuzev; then
echo "=== zuzev-cli: list, update, verified"
p=$(new_prefix cli-zuzev sim)
cp "$bin/zuzev-cli.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/Zuzev.bin" $((30 * 40 + 3))
configure_device "$p" "${device_zuzev_app[@]}" "${device_names[@]}" "${decoys_for_zuzev[@]}" \
  "vanish_ms 1200" "return_ms 500" "records_expected 30"
check "list: exit 0" exits_with 0 run_cli "$p" zuzev-cli.exe list --json
echo "$cli_out"
check "one device, neither decoy" test "$(grep -c '"event":"device"' <<<"$cli_out")" = 1
check "its manufacturer in UTF-8, code 0xE4 read as the ANSI code page" \
  has '"manufacturer":"Gerätebau Zuzev"' "$cli_out"
check "its IDs, version and serial" \
  has "\"vendor_id\":\"$UPDATER_VID\",\"product_id\":\"$UPDATER_PID_A1\",.*\"version\":\"1.2\",\"serial\":\"ZV-0042\"" "$cli_out"
check "update: exit 0" exits_with 0 run_cli "$p" zuzev-cli.exe update --json --timeout 30
echo "$cli_out" | grep -v '"progress"'
check "the entry report and the wait are told" has '"event":"entry_report_sent"' "$cli_out"
check "the device came back and was verified" has '"event":"verified"' "$cli_out"
check "the run ends done" has '"event":"result","result":"done","exit_code":0' "$cli_out"
check "one entry report: ID 8 and Zuzev's guard, at the application's length" \
  test "$(sim_log "$p" | grep -c "entry accepted len=33 head=08${zuzev_guard}00000000")" = 1
check "30 data reports, lead byte 0x00, the image in order" \
  reports_match "$p" "$p/drive_c/updater/Zuzev.bin" 00 65 "$(verdicts 0 29 accepted)"
end_prefix "$p"
p=$(new_prefix cli-zuzev-load sim)
cp "$bin/zuzev-cli.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/Zuzev.bin" $((20 * 40))
configure_device "$p" "${device_zuzev_app[@]}" "${device_names[@]}" "start boot" \
  "return_ms 500" "records_expected 20"
check "load to a device in its bootloader: exit 0" exits_with 0 run_cli "$p" zuzev-cli.exe load --timeout 30
check "no entry report, the image in order" \
  test "$(sim_log "$p" | grep -c ' entry ')" = 0
check "20 data reports of the image" \
  reports_match "$p" "$p/drive_c/updater/Zuzev.bin" 00 65 "$(verdicts 0 19 accepted)"
check "it tells the verified identity" has "^verified $UPDATER_VID:$UPDATER_PID_A1 " "$cli_out"
end_prefix "$p"
fi

if want cli-escapes Zuzev; then
echo "=== zuzev-cli: device strings that hold what a terminal obeys"
p=$(new_prefix cli-escapes sim)
cp "$bin/zuzev-cli.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/Zuzev.bin" $((10 * 40))
# A new title, a line erased, a forged line of a factory log.
configure_device "$p" "${device_zuzev_app[@]}" "manufacturer \\x1B]0;owned\\x07Zuzev" \
  "product \\x1B[2KController" "serial ZV-1\\x0AZV-2  1.2 -> 9.9  done" \
  "vanish_ms 500" "return_ms 500" "records_expected 10"
no_raw_controls() { ! LC_ALL=C grep -q $'[\x01-\x08\x0b-\x1f\x7f]' <<<"$1"; }
check "list: exit 0" exits_with 0 run_cli "$p" zuzev-cli.exe list
echo "$cli_out"
check "one line for the one device" test "$(wc -l <<<"$cli_out")" = 1
check "its strings with every control shown escaped" \
  grep -qF '\x1B]0;owned\x07Zuzev / \x1B[2KController  version 1.2  serial ZV-1\x0AZV-2  1.2 -> 9.9  done' <<<"$cli_out"
check "and nothing a terminal would obey" no_raw_controls "$cli_out"
check "update: exit 0" exits_with 0 run_cli "$p" zuzev-cli.exe update --timeout 30
check "the wait names the serial escaped" grep -qF '(serial ZV-1\x0AZV-2  1.2 -> 9.9  done)' <<<"$cli_err"
check "nothing raw on either stream" no_raw_controls "$cli_out$cli_err"
check "--json keeps the strings whole, in JSON's escapes" \
  exits_with 0 run_cli "$p" zuzev-cli.exe list --json
check "the serial with its line break" grep -qF '"serial":"ZV-1\nZV-2  1.2 -> 9.9  done"' <<<"$cli_out"
end_prefix "$p"
fi

if want cli-orvex OrvexUpdate; then
echo "=== orvexupdate-cli: a refused report, then attempts exhausted"
p=$(new_prefix cli-orvex sim)
cp "$bin/orvexupdate-cli.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/orvex.bin" $((20 * 40))
configure_device "$p" "${device_orvex[@]}" "${orvex_names[@]}" \
  "vanish_ms 1500" "return_ms 800" "records_expected 20" "reject 3"
check "update: exit 0" exits_with 0 run_cli "$p" orvexupdate-cli.exe update --json --timeout 30
check "the refused record is told, and why" \
  has '"event":"attempt_failed","attempt":1,"reason":"report_rejected"' "$cli_out"
check "records 0, 1, 2 (rejected), then the whole image again" \
  reports_match "$p" "$p/drive_c/updater/orvex.bin" 40 65 "0:accepted,1:accepted,2:rejected,$(verdicts 0 19 accepted)"
check "verified" has '"event":"verified".*"manufacturer":"Orvex Devices"' "$cli_out"
end_prefix "$p"
p=$(new_prefix cli-orvex-attempts sim)
cp "$bin/orvexupdate-cli.exe" "$p/drive_c/updater/"
make_image "$p/drive_c/updater/orvex.bin" $((20 * 40))
configure_device "$p" "${device_orvex[@]}" "manufacturer Orvex Devices" "serial OX-7" \
  "vanish_ms 500" "records_expected 20" "reject 1" "reject 2"
check "two attempts that fail: exit 5" exits_with 5 run_cli "$p" orvexupdate-cli.exe update --attempts 2 --timeout 30
check "it says what finishes the job" has "'orvexupdate-cli update' finishes the update" "$cli_err"
end_prefix "$p"
fi

echo "screenshots:" "$shots"/*-windows*.png
echo "wine end-to-end: $passed passed, $failed failed"
[ "$failed" = 0 ]
