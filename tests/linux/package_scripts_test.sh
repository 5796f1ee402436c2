#!/usr/bin/env bash
# The .deb's scripts as the build configured them: the maintainer scripts reload udev only
# where udevd runs and leave the programs' folder with nothing but what a user put there,
# saying what that is; the menu entries' launcher starts a program from the user's own folder
# beside the image the user picked. The programs' folder, udev's control socket and the users'
# homes are the scripts' first lines; each case points them into a folder of its own. The
# launcher starts a probe in place of the program, which prints the folder where the program
# would look for its image.
# Usage: package_scripts_test.sh BUILD_DIR PROBE
set -uo pipefail
build=$1
probe=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../support/build-settings.sh
source "$root/tests/support/build-settings.sh"
load_build_settings "$build/generated/build_settings.sh" || exit 1
# shellcheck source=../support/checks.sh
source "$root/tests/support/checks.sh"
scripts=$build/packaging/scripts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
package=$UPDATER_PACKAGE_NAME
first=${UPDATER_PROGRAMS%% *}
image_name_of() { local name=UPDATER_${1^^}_IMAGE_NAME; echo "${!name}"; }
first_image=$(image_name_of "$first")

# A udevadm that says what the real one says where udevd does not run, and logs its calls.
mkdir "$work/bin"
cat >"$work/bin/udevadm" <<EOF
#!/bin/sh
echo "\$*" >>"$work/udevadm.log"
echo "Failed to send reload request: No such file or directory" >&2
EOF
chmod +x "$work/bin/udevadm"

# run SCRIPT ARGS...: the configured script with its folders in this case's own, its standard
# error in $work/err.
run() {
  local script=$1
  shift
  sed -e "s|^udev_control=.*|udev_control=$work/run/udev/control|" \
    -e "s|^program_dir=.*|program_dir=$work/programs|" \
    -e "s|^user_homes=.*|user_homes=\"$work/home/*\"|" "$scripts/$script" >"$work/$script"
  : >"$work/udevadm.log"
  PATH="$work/bin:$PATH" sh "$work/$script" "$@" 2>"$work/err"
}
calls() { cat "$work/udevadm.log"; }
said() { cat "$work/err"; }
lacks() { ! grep -q "$1" "$2"; }
fresh() { rm -rf "$work/run" "$work/programs" "$work/home" && mkdir -p "$work/run/udev" "$work/programs"; }
udevd_runs() { python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/run/udev/control"; }

echo "--- udev, where udevd does not run (a container, a chroot, an image being built)"
fresh
check "postinst configure ends well" run postinst configure
check "postinst calls no udevadm" [ -z "$(calls)" ]
check "postinst says nothing" [ -z "$(said)" ]
check "postrm remove ends well" run postrm remove
check "postrm calls no udevadm" [ -z "$(calls)" ]
check "postrm says nothing" [ -z "$(said)" ]

echo "--- udev, where udevd runs"
fresh
udevd_runs
run postinst configure
check "postinst reloads the rules and replays the hidraw nodes" \
  [ "$(calls)" = $'control --reload\ntrigger --subsystem-match=hidraw --action=change' ]
run postinst abort-upgrade
check "postinst does nothing on other actions" [ -z "$(calls)" ]
run postrm remove
check "postrm remove reloads the rules" [ "$(calls)" = "control --reload" ]
run postrm purge
check "postrm purge reloads the rules" [ "$(calls)" = "control --reload" ]

echo "--- the programs' folder on removal"
fresh
: >"$work/programs/$first_image"
run prerm upgrade
check "prerm upgrade keeps an empty image" [ -f "$work/programs/$first_image" ]
run prerm remove
check "prerm remove deletes the empty image a program created" [ ! -e "$work/programs/$first_image" ]
run postrm remove
check "with nothing left, postrm says nothing" [ -z "$(said)" ]
check "with nothing left, the folder is gone" [ ! -e "$work/programs" ]
fresh
echo firmware >"$work/programs/$first_image"
: >"$work/programs/notes.txt"
ln -s /nonexistent "$work/programs/link.bin"
run prerm remove
check "prerm keeps the user's image" [ -s "$work/programs/$first_image" ]
check "prerm keeps a file of any other name" [ -e "$work/programs/notes.txt" ]
check "prerm keeps a link" [ -L "$work/programs/link.bin" ]
run postrm remove
check "postrm keeps the user's files" [ -s "$work/programs/$first_image" ]
check "postrm names the image it kept" grep -qxF "  $work/programs/$first_image" "$work/err"
check "postrm names the other file it kept" grep -qxF "  $work/programs/notes.txt" "$work/err"
check "postrm says they were a user's" grep -q "kept what a user put into $work/programs" "$work/err"
mkdir -p "$work/home/someone/.local/share/$package/$first" "$work/home/other"
run postrm purge
check "a purge names a user's own folder" grep -qF "kept $work/home/someone/.local/share/$package," "$work/err"
check "a purge names no folder that is not there" lacks "home/other" "$work/err"

echo "--- the launcher"
installed=$work/installed
mkdir -p "$installed" "$work/picked"
cp "$scripts/launch" "$installed/launch"
cp "$probe" "$installed/$first"
head -c 400 /dev/urandom >"$work/picked/new firmware.bin"
launch() { HOME=$work/user XDG_DATA_HOME= "$installed/launch" "$@" 2>"$work/err"; }
own=$work/user/.local/share/$package/$first
rm -rf "$work/user"
check "without an image anywhere, the program starts from the user's folder" \
  [ "$(launch "$first")" = "$own" ]
check "and the launcher says where the image goes" grep -qF "put the firmware image at $own/$first_image" "$work/err"
check "picked: the program starts from the user's folder" \
  [ "$(launch "$first" "$work/picked/new firmware.bin")" = "$own" ]
check "picked: a copy of the program lies there" cmp -s "$own/$first" "$probe"
check "picked: a copy of the image lies beside it, under the name the program reads" \
  cmp -s "$own/$first_image" "$work/picked/new firmware.bin"
check "picked: nothing else lies there" [ "$(ls -A "$own" | sort | tr '\n' ' ')" = "$(printf '%s\n' "$first" "$first_image" | sort | tr '\n' ' ')" ]
cp "$work/picked/new firmware.bin" "$installed/$first_image"
check "an image in the user's folder wins over the package's" [ "$(launch "$first")" = "$own" ]
rm -rf "$work/user"
check "with the package's image and none of the user's, the installed program starts" \
  [ "$(launch "$first")" = "$installed" ]
check "and nothing is copied" [ ! -e "$own" ]
echo changed >>"$installed/$first"
launch "$first" "$work/picked/new firmware.bin" >/dev/null
check "a changed installed program is copied again" cmp -s "$own/$first" "$installed/$first"
XDG_DATA_HOME=$work/xdg HOME=$work/user "$installed/launch" "$first" "$work/picked/new firmware.bin" >"$work/out" 2>&1
check "XDG_DATA_HOME names the user's folder" [ "$(cat "$work/out")" = "$work/xdg/$package/$first" ]
launch NotAProgram >/dev/null
check "an unknown program is refused" [ $? = 1 ]
check "with the usage" grep -q usage "$work/err"
rm -rf "$work/user"
launch "$first" "$work/picked/missing.bin" >/dev/null
check "a missing image is refused" [ $? = 1 ]
check "with the reason" grep -q "missing.bin is not a file" "$work/err"
check "and nothing is copied" [ ! -e "$own" ]

echo "package scripts: $passed passed, $failed failed"
[ "$failed" = 0 ]
