#!/usr/bin/env bash
# CI, Linux desktop programs: builds them with Qt, runs the Qt window's suites offscreen,
# makes the .deb and checks what is in it, and photographs both windows on a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
started=$(date +%s)

bash tools/dev/install-packages.sh \
  build-essential cmake ninja-build pkg-config googletest libgtest-dev libgmock-dev \
  qt6-base-dev qt6-qpa-plugins libudev-dev \
  fonts-liberation fonts-dejavu-core \
  xvfb xauth xdotool x11-utils imagemagick icewm \
  dpkg-dev fakeroot file binutils lintian appstream python3

jobs=$(nproc)
cmake --preset linux
cmake --build --preset linux -j "$jobs"
build=build/linux

fail() { echo "linux-platform: $*" >&2; exit 1; }

for program in Zuzev OrvexUpdate demo/Zuzev-demo demo/OrvexUpdate-demo; do
  [ -x "$build/bin/$program" ] || fail "$program was not built (Qt 6 or libudev missing?)"
done
for image in Zuzev.bin orvex.bin; do
  [ "$(stat -c %s "$build/bin/demo/$image")" = 4000 ] || fail "demo image $image is not 4000 bytes"
done

echo "=== Qt window suites (offscreen)"
ctest --preset linux -L qt -j "$jobs"

echo "=== .deb"
rm -rf "$build/packages"
(cd "$build" && cpack)
deb=$(ls "$build"/packages/firmware-update_*.deb)
contents=$(dpkg-deb -c "$deb")
echo "$contents"
for path in \
  ./usr/lib/firmware-update/Zuzev \
  ./usr/lib/firmware-update/OrvexUpdate \
  "./usr/bin/Zuzev -> ../lib/firmware-update/Zuzev" \
  "./usr/bin/OrvexUpdate -> ../lib/firmware-update/OrvexUpdate" \
  ./usr/lib/firmware-update/zuzev-cli \
  ./usr/lib/firmware-update/orvexupdate-cli \
  "./usr/bin/zuzev-cli -> ../lib/firmware-update/zuzev-cli" \
  "./usr/bin/orvexupdate-cli -> ../lib/firmware-update/orvexupdate-cli" \
  ./usr/share/man/man1/zuzev-cli.1.gz \
  ./usr/share/man/man1/orvexupdate-cli.1.gz \
  ./usr/share/doc/firmware-update/cli-events.schema.json \
  ./usr/lib/udev/rules.d/70-firmware-update.rules \
  ./usr/share/applications/zuzev.desktop \
  ./usr/share/applications/orvexupdate.desktop \
  ./usr/share/icons/hicolor/16x16/apps/firmware-update.png \
  ./usr/share/icons/hicolor/32x32/apps/firmware-update.png \
  ./usr/share/icons/hicolor/48x48/apps/firmware-update.png \
  ./usr/share/icons/hicolor/64x64/apps/firmware-update.png \
  ./usr/share/icons/hicolor/128x128/apps/firmware-update.png \
  ./usr/share/icons/hicolor/256x256/apps/firmware-update.png \
  ./usr/share/man/man1/Zuzev.1.gz \
  ./usr/share/man/man1/OrvexUpdate.1.gz \
  ./usr/share/metainfo/example.firmware_update.zuzev.metainfo.xml \
  ./usr/share/metainfo/example.firmware_update.orvexupdate.metainfo.xml \
  ./usr/share/doc/firmware-update/copyright \
  ./usr/share/doc/firmware-update/changelog.gz; do
  grep -qF " $path" <<<"$contents" || fail "the .deb lacks $path"
done
if grep -qE 'demo|gtest|gmock|_tests' <<<"$contents"; then fail "the .deb carries build-only files"; fi

# The programs as packaged: stripped, and built with Debian's hardening flags (relro and
# now, the stack protector, fortified calls).
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for program in Zuzev OrvexUpdate zuzev-cli orvexupdate-cli; do
  binary=$unpacked/usr/lib/firmware-update/$program
  file "$binary" | grep -q ', stripped' || fail "$program is not stripped"
  readelf -d "$binary" | grep -q 'BIND_NOW' || fail "$program is not linked with -z now"
  readelf -l "$binary" | grep -q 'GNU_RELRO' || fail "$program is not linked with -z relro"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "$program calls no fortified function"
done

# Each icon as the icon script draws it, at the size its folder names.
icons=$(mktemp -d)
python3 packaging/icons/make_icon.py "$icons"
for picture in "$icons"/*; do
  cmp -s "$picture" "packaging/icons/$(basename "$picture")" ||
    fail "packaging/icons/$(basename "$picture") is not what make_icon.py draws"
done
rm -rf "$icons"
for size in 16 32 48 64 128 256; do
  identify -format '%wx%h' "$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/firmware-update.png" |
    grep -qx "${size}x${size}" || fail "the ${size}x${size} icon has another size"
done

echo "=== AppStream"
for metainfo in "$unpacked"/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$metainfo" || fail "$(basename "$metainfo") does not validate"
done

echo "=== lintian"
findings=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
echo "${findings:-lintian: nothing to report}"
if grep -qE '^[EW]: ' <<<"$findings"; then fail "lintian reports errors or warnings"; fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libqt6widgets6 libudev1 qt6-qpa-plugins; do
  grep -q "$package" <<<"$depends" || fail "the .deb does not depend on $package"
done

# The rule as packaged: one line per served ID, each matching the HID device's own name with
# the configured IDs as the kernel spells them (the kernel test proves them on real nodes).
rules=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/udev/rules.d/70-firmware-update.rules)
rule_line() {
  echo "SUBSYSTEM==\"hidraw\", SUBSYSTEMS==\"hid\", KERNELS==\"????:$1:$2.*\", TAG+=\"uaccess\""
}
[ "$(grep -c 'TAG+="uaccess"$' <<<"$rules")" = 6 ] || fail "the udev rule does not hold six uaccess lines"
for product in 0A01 0A02 0B01 0B02 0B03; do
  grep -qxF "$(rule_line F055 "$product")" <<<"$rules" || fail "the udev rule misses F055:$product"
done
grep -qxF "$(rule_line '????' 0B02)" <<<"$rules" ||
  fail "the udev rule misses OrvexUpdate's ID under any vendor"
if grep -q 'ATTRS{' <<<"$rules"; then fail "the udev rule matches an ancestor's attributes"; fi
if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
  udevadm verify <(echo "$rules")
fi

echo "=== cmake --install"
# Installed by hand with the package's prefix: the same files, links, modes and bytes.
installed=$(mktemp -d)
DESTDIR="$installed" cmake --install "$build" --prefix /usr >/dev/null
listing() { (cd "$1" && find . ! -type d -printf '%p %m %l\n' | sort && find . -type f | sort | xargs sha256sum); }
diff <(listing "$installed") <(listing "$unpacked") || fail "cmake --install and the .deb install different files"
rm -rf "$installed"
# Under /usr/local, where udev reads no rules, the installation says where the rule went.
installed=$(mktemp -d)
note=$(DESTDIR="$installed" cmake --install "$build" --prefix /usr/local)
grep -q "The udev rule went to /usr/local/lib/udev/rules.d/70-firmware-update.rules, where udev does not read it" \
  <<<"$note" || fail "a /usr/local installation does not say where the udev rule went"
rm -rf "$installed"

# The packaged program copied into a folder of the user's own beside an image (how the manual
# pages say to update without writing under /usr) starts from there and waits for the user;
# tests/linux/program_folder_test.cpp shows that it then looks for the image beside the copy.
own=$(mktemp -d)
cp "$unpacked/usr/lib/firmware-update/Zuzev" "$own/"
head -c 400 /dev/zero >"$own/Zuzev.bin"
status=0
(cd / && QT_QPA_PLATFORM=offscreen timeout 3 "$own/Zuzev" >"$own/log" 2>&1) || status=$?
if [ "$status" != 124 ]; then
  cat "$own/log" >&2
  fail "the packaged program copied into a folder of its own ended ($status) instead of waiting"
fi
rm -rf "$own"

# Warnings are errors in the presets, not in a plain configure.
grep -q '^UPDATER_WARNINGS_AS_ERRORS:BOOL=ON$' "$build/CMakeCache.txt" ||
  fail "the linux preset does not treat warnings as errors"
plain=build/plain-configure
rm -rf "$plain"
cmake -S . -B "$plain" >/dev/null
if grep -qE -- '-Werror( |")' "$plain/compile_commands.json"; then
  fail "a plain configure treats warnings as errors"
fi
rm -rf "$plain"

echo "=== Screenshots"
tools/qt-screenshot.sh "$build"

echo "linux-platform: passed in $(($(date +%s) - started)) s"
