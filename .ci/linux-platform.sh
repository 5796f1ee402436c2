#!/usr/bin/env bash
# CI, Linux desktop programs: builds them with Qt, runs the Qt window's suites offscreen,
# makes the .deb and checks what is in it, and photographs both windows on a virtual display.
# What the .deb must hold (the programs, their commands and images, the package's names, the
# device IDs in the udev rule, the icon's sizes) comes from the build's settings.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
started=$(date +%s)

bash tools/dev/install-packages.sh \
  build-essential cmake ninja-build pkg-config googletest libgtest-dev libgmock-dev \
  qt6-base-dev qt6-qpa-plugins libudev-dev dbus-daemon \
  fonts-liberation fonts-dejavu-core \
  xvfb xauth xdotool x11-utils imagemagick icewm \
  dpkg-dev fakeroot file binutils lintian appstream python3

jobs=$(nproc)
bash tools/dev/configure.sh linux
cmake --build --preset linux -j "$jobs"
build=build/linux

fail() { echo "linux-platform: $*" >&2; exit 1; }
# shellcheck source=../tests/support/build-settings.sh
source tests/support/build-settings.sh
load_build_settings "$build/generated/build_settings.sh"
deb_name=$UPDATER_PACKAGE_NAME
command_of() { local prefix=${1^^}; local name=UPDATER_${prefix}_COMMAND; echo "${!name}"; }
image_of() { local prefix=${1^^}; local name=UPDATER_${prefix}_IMAGE; echo "${!name}"; }
image_name_of() { local prefix=${1^^}; local name=UPDATER_${prefix}_IMAGE_NAME; echo "${!name}"; }

for program in $UPDATER_PROGRAMS demo/Zuzev-demo demo/OrvexUpdate-demo; do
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
debs=$(ls "$build"/packages/*.deb)
[ "$debs" = "$(ls "$build/packages/${deb_name}_"*.deb)" ] || fail "expected one .deb, of $deb_name: $debs"
deb=$debs
[ "$(dpkg-deb -f "$deb" Package)" = "$deb_name" ] || fail "the .deb is not named $deb_name"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$UPDATER_MAINTAINER" ] || fail "the .deb's Maintainer is not $UPDATER_MAINTAINER"
[ "$(dpkg-deb -f "$deb" Homepage)" = "$UPDATER_HOMEPAGE" ] || fail "the .deb's Homepage is not '$UPDATER_HOMEPAGE'"
contents=$(dpkg-deb -c "$deb")
echo "$contents"
expected=(
  "./usr/lib/udev/rules.d/70-$deb_name.rules"
  "./usr/share/doc/$deb_name/copyright"
  "./usr/share/doc/$deb_name/changelog.gz")
for program in $UPDATER_PROGRAMS; do
  command=$(command_of "$program")
  lower=${program,,}
  expected+=("./usr/lib/$deb_name/$program" "./usr/bin/$command -> ../lib/$deb_name/$program"
    "./usr/share/applications/${command,,}.desktop" "./usr/share/man/man1/$command.1.gz"
    "./usr/share/metainfo/$UPDATER_APPSTREAM_PREFIX.$lower.metainfo.xml")
  [ -z "$(image_of "$program")" ] || expected+=("./usr/lib/$deb_name/$(image_name_of "$program")")
  # Its console program beside it, linked under the command with "-cli", with a manual page
  # and a bash completion.
  console=${lower}-cli
  expected+=("./usr/lib/$deb_name/$console" "./usr/bin/${command,,}-cli -> ../lib/$deb_name/$console"
    "./usr/share/man/man1/${command,,}-cli.1.gz"
    "./usr/share/bash-completion/completions/${command,,}-cli")
done
expected+=("./usr/share/doc/$deb_name/cli-events.schema.json" "./usr/lib/$deb_name/launch")
for size in $UPDATER_ICON_SIZES; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$deb_name.png")
done
for path in "${expected[@]}"; do
  grep -qF " $path" <<<"$contents" || fail "the .deb lacks $path"
done
files=$(grep -vc '/$' <<<"$contents")
[ "$files" = "${#expected[@]}" ] || fail "the .deb holds $files files, expected ${#expected[@]}"
if grep -qE 'demo|gtest|gmock|_tests' <<<"$contents"; then fail "the .deb carries build-only files"; fi

# The programs as packaged: stripped, and built with Debian's hardening flags (relro and
# now, the stack protector, fortified calls).
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
binaries=()
for program in $UPDATER_PROGRAMS; do binaries+=("$program" "${program,,}-cli"); done
for program in "${binaries[@]}"; do
  binary=$unpacked/usr/lib/$deb_name/$program
  file "$binary" | grep -q ', stripped' || fail "$program is not stripped"
  readelf -d "$binary" | grep -q 'BIND_NOW' || fail "$program is not linked with -z now"
  readelf -l "$binary" | grep -q 'GNU_RELRO' || fail "$program is not linked with -z relro"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "$program calls no fortified function"
done

# The project's icon as the icon script draws it; each packaged one (the project's or the
# maker's) at the size its folder names.
icons=$(mktemp -d)
python3 packaging/icons/make_icon.py "$icons"
for picture in "$icons"/*; do
  cmp -s "$picture" "packaging/icons/$(basename "$picture")" ||
    fail "packaging/icons/$(basename "$picture") is not what make_icon.py draws"
done
rm -rf "$icons"
for size in $UPDATER_ICON_SIZES; do
  identify -format '%wx%h' "$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/$deb_name.png" |
    grep -qx "${size}x${size}" || fail "the ${size}x${size} icon has another size"
done

# The maker's images, byte for byte, beside the programs under the names they read; the
# maker's names where the package shows them.
for program in $UPDATER_PROGRAMS; do
  image=$(image_of "$program")
  [ -n "$image" ] || continue
  cmp -s "$image" "$unpacked/usr/lib/$deb_name/$(image_name_of "$program")" ||
    fail "the .deb's $(image_name_of "$program") is not $image"
  [ "$(stat -c %a "$unpacked/usr/lib/$deb_name/$(image_name_of "$program")")" = 644 ] ||
    fail "$(image_name_of "$program") is not installed 0644"
done
copyright_file=$unpacked/usr/share/doc/$deb_name/copyright
grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" "$copyright_file" ||
  fail "the copyright file lacks the project's copyright"
if [ -n "$UPDATER_COPYRIGHT" ]; then
  grep -qxF " $UPDATER_COPYRIGHT" "$copyright_file" || fail "the copyright file lacks $UPDATER_COPYRIGHT"
fi
# Machine-readable: every line a field, a continuation or the blank line between paragraphs.
if grep -qvE '^($|[A-Za-z-]+: | )' "$copyright_file"; then
  fail "the copyright file holds a line that is neither a field nor its continuation"
fi
for program in $UPDATER_PROGRAMS; do
  [ -z "$(image_of "$program")" ] ||
    grep -qE "^Files: (.* )?usr/lib/$deb_name/$(image_name_of "$program")( |$)" "$copyright_file" ||
    fail "the copyright file does not name $(image_name_of "$program") as the maker's"
done
zcat "$unpacked/usr/share/doc/$deb_name/changelog.gz" | head -n 1 | grep -q "^$deb_name (" ||
  fail "the changelog does not name $deb_name"
zcat "$unpacked/usr/share/doc/$deb_name/changelog.gz" | grep -qF " -- $UPDATER_MAINTAINER  " ||
  fail "the changelog is not signed by $UPDATER_MAINTAINER"
# Made from the build's changelog (CHANGELOG.md or the profile's): the same releases in the same order, each item's first line in it.
[ "$(zcat "$unpacked/usr/share/doc/$deb_name/changelog.gz" | sed -n "s/^$deb_name (\([^)]*\)).*/\1/p")" = \
  "$(sed -n 's/^## \([^ ]*\) - .*/\1/p' "$UPDATER_CHANGELOG")" ] || fail "the changelog's releases are not $UPDATER_CHANGELOG's"
while IFS= read -r item; do
  zcat "$unpacked/usr/share/doc/$deb_name/changelog.gz" | grep -qxF "  * $item" ||
    fail "the changelog lacks the item of $UPDATER_CHANGELOG: $item"
done < <(sed -n 's/^- //p' "$UPDATER_CHANGELOG")

# Where to read more and where to report problems, in each manual page.
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
  text=$(zcat "$page" | sed 's/\\-/-/g')
  [ -z "$UPDATER_HOMEPAGE" ] || grep -qxF ".I $UPDATER_HOMEPAGE" <<<"$text" ||
    fail "$(basename "$page") does not name the home page $UPDATER_HOMEPAGE"
  [ -z "$UPDATER_BUG_REPORT" ] || grep -qxF ".IR $UPDATER_BUG_REPORT ." <<<"$text" ||
    fail "$(basename "$page") does not say where to report problems ($UPDATER_BUG_REPORT)"
done

echo "=== AppStream"
for metainfo in "$unpacked"/usr/share/metainfo/*.metainfo.xml; do
  appstreamcli validate --no-net "$metainfo" || fail "$(basename "$metainfo") does not validate"
  url() { sed -n "s:.*<url type=\"$1\">\(.*\)</url>.*:\1:p" "$metainfo" | sed 's/&amp;/\&/g'; }
  [ "$(url homepage)" = "$UPDATER_HOMEPAGE" ] || fail "$(basename "$metainfo") names the home page '$(url homepage)'"
  case $UPDATER_BUG_REPORT in
    http*) [ "$(url bugtracker)" = "$UPDATER_BUG_REPORT" ] ||
      fail "$(basename "$metainfo") names the bug tracker '$(url bugtracker)'" ;;
    *) [ -z "$(url bugtracker)" ] || fail "$(basename "$metainfo") names a bug tracker that is no web page" ;;
  esac
  developer=$(sed -n 's:.*<developer_name>\(.*\)</developer_name>.*:\1:p' "$metainfo" |
    sed 's/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g')
  [ "$developer" = "$UPDATER_VENDOR" ] || fail "$(basename "$metainfo") names the developer '$developer'"
done

echo "=== none of the project's names in a maker's .deb and --version"
consoles=()
for program in $UPDATER_PROGRAMS; do consoles+=("cmd:$build/bin/${program,,}-cli"); done
bash tests/support/check-maker-names.sh "$build/generated/build_settings.sh" "$deb" "${consoles[@]}"

echo "=== lintian"
findings=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
echo "${findings:-lintian: nothing to report}"
if grep -qE '^[EW]: ' <<<"$findings"; then fail "lintian reports errors or warnings"; fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libqt6widgets6 libqt6dbus6 libudev1 qt6-qpa-plugins; do
  grep -q "$package" <<<"$depends" || fail "the .deb does not depend on $package"
done
# The window's tables are laid out for Liberation Sans's metrics.
grep -qE '(^|, )fonts-liberation2 \| fonts-liberation(,|$)' <<<"$depends" ||
  fail "the .deb does not depend on fonts-liberation2 | fonts-liberation"

echo "=== The menu entries start the programs through the launcher"
for program in $UPDATER_PROGRAMS; do
  entry=$unpacked/usr/share/applications/$(command_of "$program" | tr '[:upper:]' '[:lower:]').desktop
  grep -qxF "Exec=/usr/lib/$deb_name/launch $program %f" "$entry" ||
    fail "$(basename "$entry") does not start $program through the launcher: $(grep ^Exec= "$entry")"
done

echo "=== Debug symbols: the -dbgsym package beside the .deb"
ddeb=$(ls "$build/packages/${deb_name}-dbgsym_"*.ddeb 2>/dev/null) || fail "no -dbgsym package beside the .deb"
[ "$(dpkg-deb -f "$ddeb" Depends)" = "$deb_name (= $(dpkg-deb -f "$deb" Version))" ] ||
  fail "the -dbgsym package does not depend on this very .deb"
lintian_ddeb=$(lintian "$ddeb" 2>&1 | grep -v 'running with root privileges' || true)
if grep -qE '^[EW]: ' <<<"$lintian_ddeb"; then echo "$lintian_ddeb"; fail "lintian reports on the -dbgsym package"; fi
symbols=$(mktemp -d)
dpkg-deb -x "$ddeb" "$symbols"
for program in "${binaries[@]}"; do
  binary=$unpacked/usr/lib/$deb_name/$program
  id=$(readelf -n "$binary" | sed -n 's/.*Build ID: //p')
  debug=$symbols/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  [ -f "$debug" ] || fail "the -dbgsym package has no debug file for $program (build ID $id)"
  # A crash address as a user reports it: an offset into the program, here that of main.
  offset=$(nm "$debug" | awk '$3 == "main" {print $1}')
  [ -n "$offset" ] || fail "the debug file of $program does not name main"
  line=$(addr2line -e "$debug" "0x$offset")
  grep -qE '(^|/)\./(cli|single_pass_updater|retrying_updater)/[a-z_]+\.cpp:[0-9]+$' <<<"$line" ||
    fail "the debug file of $program turns main's address into '$line', not a file and a line of the tree"
  echo "$program: build ID $id, main at 0x$offset is $line"
done
rm -rf "$symbols"

# The rule as packaged: one line per served ID, each matching the HID device's own name with
# the configured IDs as the kernel spells them (the kernel test proves them on real nodes).
rules=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/lib/udev/rules.d/70-$deb_name.rules")
rule_line() {
  echo "SUBSYSTEM==\"hidraw\", SUBSYSTEMS==\"hid\", KERNELS==\"????:$1:$2.*\", TAG+=\"uaccess\""
}
# Only the shipped programs' devices: five lines for Zuzev, one for OrvexUpdate.
lines=0
if ships Zuzev; then
  lines=$((lines + 5))
  for product in $UPDATER_FAMILY_PIDS; do
    grep -qxF "$(rule_line "$UPDATER_VID" "$product")" <<<"$rules" ||
      fail "the udev rule misses $UPDATER_VID:$product"
  done
fi
if ships OrvexUpdate; then
  lines=$((lines + 1))
  grep -qxF "$(rule_line '????' "$UPDATER_PID_B2")" <<<"$rules" ||
    fail "the udev rule misses OrvexUpdate's ID under any vendor"
fi
[ "$(grep -c 'TAG+="uaccess"$' <<<"$rules")" = "$lines" ] ||
  fail "the udev rule does not hold $lines uaccess lines"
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
grep -q "The udev rule went to /usr/local/lib/udev/rules.d/70-$deb_name.rules, where udev does not read it" \
  <<<"$note" || fail "a /usr/local installation does not say where the udev rule went"
rm -rf "$installed"

# The packaged program copied into a folder of the user's own beside an image (how the manual
# pages say to update without writing under /usr) starts from there and waits for the user;
# tests/linux/program_folder_test.cpp shows that it then looks for the image beside the copy.
own=$(mktemp -d)
first=${UPDATER_PROGRAMS%% *}
cp "$unpacked/usr/lib/$deb_name/$first" "$own/"
head -c 400 /dev/zero >"$own/$(image_name_of "$first")"
status=0
(cd / && QT_QPA_PLATFORM=offscreen timeout 3 "$own/$first" >"$own/log" 2>&1) || status=$?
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
cmake ${UPDATER_PROFILE:+-C "$UPDATER_PROFILE"} -S . -B "$plain" >/dev/null
if grep -qE -- '-Werror( |")' "$plain/compile_commands.json"; then
  fail "a plain configure treats warnings as errors"
fi
rm -rf "$plain"

echo "=== Screenshots"
tools/qt-screenshot.sh "$build"

echo "linux-platform: passed in $(($(date +%s) - started)) s"
