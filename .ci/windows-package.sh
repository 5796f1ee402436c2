#!/usr/bin/env bash
# The Windows downloads: for each architecture, the zip (`--target package`) with its layout
# and contents checked against the build's settings (the shipped programs, the maker's images
# beside them, the zip's name), then the same zip signed through SIGN_COMMAND as a device maker
# signs it: packaging/windows/sign-exe.sh with a key on a PKCS#11 token and an RFC 3161
# timestamp (a throwaway SoftHSM token and a local time-stamp server, tests/signing), and the
# signatures and timestamps in the zip verified. A signing that fails (a wrong PIN, a
# time-stamp server that does not answer) must leave no zip at all and say what failed.
# Leaves the unsigned zips in build/windows-*/, as a default build makes them.
# WINDOWS_PACKAGE_PRESETS="windows-x64" checks only that one.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
start=$(date +%s)

bash tools/dev/install-packages.sh \
  cmake make python3 binutils coreutils googletest \
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 \
  g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32 \
  g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 \
  mingw-w64-x86-64-dev mingw-w64-i686-dev \
  osslsigncode openssl unzip softhsm2 libengine-pkcs11-openssl

fail() { echo "windows-package: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/updater-package.XXXXXX)
TSA_PID=""
trap '[ -z "$TSA_PID" ] || kill "$TSA_PID" 2>/dev/null; rm -rf "$work"' EXIT
root=$(pwd)
# shellcheck source=../tests/support/build-settings.sh
source tests/support/build-settings.sh

# The throwaway signing identity, and the SIGN_COMMAND a maker would give for it.
bash tests/signing/make-identity.sh "$work/identity"
# shellcheck source=/dev/null
source "$work/identity/identity.sh"
sign_command() {
  echo "$root/packaging/windows/sign-exe.sh --module $SIGN_MODULE --token $SIGN_TOKEN" \
    "--key $SIGN_KEY --certs $SIGN_CERTS --pin-file $1 --timestamp $2 --name \"$UPDATER_PRODUCT_NAME\""
}
echo 0000 >"$work/wrong-pin"

# The zip's listing as the build's settings make it, in the sorted order the zip holds it: one
# folder of the zip's own name, and in it LICENSE.txt, CHANGELOG.txt and each shipped
# program's folder with the program, its console program, its README and the maker's image
# beside them.
expected_listing() {
  local program name image top=$1
  {
    printf '%s\n' "$top/" "$top/LICENSE.txt" "$top/CHANGELOG.txt"
    for program in $UPDATER_PROGRAMS; do
      printf '%s\n' "$top/$program/" "$top/$program/$program.exe" "$top/$program/README.txt" \
        "$top/$program/${program,,}-cli.exe"
      name=UPDATER_${program^^}_IMAGE_NAME
      image=UPDATER_${program^^}_IMAGE
      [ -z "${!image}" ] || echo "$top/$program/${!name}"
    done
  } | LC_ALL=C sort
}
# The symbols zip: the same programs, unstripped, under a folder of its own name.
expected_symbols_listing() {
  local program top=$1
  {
    echo "$top/"
    for program in $UPDATER_PROGRAMS; do
      printf '%s\n' "$top/$program/" "$top/$program/$program.exe" "$top/$program/${program,,}-cli.exe"
    done
  } | LC_ALL=C sort
}
# Every entry's Unix owner (the 0x7875 field) is user and group 0.
owners() {
  python3 - "$@" <<'PY'
import struct, sys, zipfile
for path in sys.argv[1:]:
    for info in zipfile.ZipFile(path).infolist():
        extra, at = info.extra, 0
        while at + 4 <= len(extra):
            tag, size = struct.unpack_from("<HH", extra, at)
            body = extra[at + 4:at + 4 + size]
            if tag == 0x7875:
                n = body[1]
                uid = int.from_bytes(body[2:2 + n], "little")
                gid = int.from_bytes(body[3 + n:3 + n + body[2 + n]], "little")
                if uid or gid:
                    sys.exit(f"{path}: {info.filename} is user {uid}'s, group {gid}'s")
            at += 4 + size
PY
}
# The bytes of a section of an exe, by name.
section_sum() { "$objcopy" -O binary --only-section="$2" "$1" "$work/section" && sha256sum <"$work/section"; }
section_address() { "$objdump" -h "$1" | awk -v s="$2" '$2 == s {print $4}'; }

# Every line ends in CR LF.
windows_lines() { [ -s "$1" ] && ! grep -qv $'\r$' "$1"; }
# Every text a README quotes is one the programs show (a string of their sources) or one of
# the names Windows itself shows; a quote may run over a line end.
windows_names='Windows protected your PC|Unknown publisher|More info|Run anyway|Digital Signatures
Extract All...|System type|Human Interface Devices|Hardware Ids'
quotes_known() {
  local quote known=0
  while IFS= read -r quote; do
    if tr '|' '\n' <<<"$windows_names" | grep -qxF "$quote"; then continue; fi
    if grep -rqF "\"$quote\"" update_protocol single_pass_updater retrying_updater updater_common; then
      continue
    fi
    echo "$1 quotes \"$quote\", which neither the programs nor Windows show"
    known=1
  done < <(tr -d '\r' <"$1" | tr -s ' \n' '  ' | grep -oE '"[^"]+"' | tr -d '"')
  return $known
}
verify() {
  osslsigncode verify -CAfile "$SIGN_CA" -TSA-CAfile "$TSA_CA" -in "$1" >"$work/verify.log" 2>&1
}
security_directory() { "$objdump" -p "$1" | awk '/Security Directory/{print $4}'; }

configure_signing() {
  bash tools/dev/configure.sh "$1" -DSIGN_COMMAND="$2" >/dev/null
}
package() {
  local preset=$1 sign=$2
  configure_signing "$preset" "$sign"
  rm -f build/"$preset"/*.zip
  cmake --build --preset "$preset" --target package -j "$(nproc)" >"$work/package.log" ||
    { cat "$work/package.log"; fail "$preset: the package target failed"; }
  top=$UPDATER_ZIP_NAME-$version-$preset
  zip=build/$preset/$top.zip
  symbols_zip=build/$preset/$top-symbols.zip
  [ -f "$zip" ] || fail "$preset: no $zip"
  [ -f "$symbols_zip" ] || fail "$preset: no $symbols_zip"
  [ "$(ls build/"$preset"/*.zip)" = "$(printf '%s\n' "$zip" "$symbols_zip" | LC_ALL=C sort)" ] ||
    fail "$preset: other zips beside $zip and $symbols_zip"
  rm -rf "$work/unpacked" && mkdir "$work/unpacked" && unzip -q "$zip" -d "$work/unpacked"
  unpacked=$work/unpacked/$top
}
# A SIGN_COMMAND that fails: the package target fails, the zip of the run before is gone and
# no new one is written, and the output says what failed.
signing_fails() {
  local preset=$1 sign=$2 why=$3
  cp "$work/earlier.zip" "$zip"
  configure_signing "$preset" "$sign"
  if cmake --build --preset "$preset" --target package -j "$(nproc)" >"$work/package.log" 2>&1; then
    fail "$preset: the package target passed though signing failed ($why)"
  fi
  if compgen -G "build/$preset/*.zip" >/dev/null; then
    fail "$preset: a zip is left after the signing failed ($why): $(ls build/"$preset"/*.zip)"
  fi
  grep -qE "signing [A-Za-z-]+\.exe failed" "$work/package.log" &&
    grep -q "No zip was written" "$work/package.log" ||
    { cat "$work/package.log"; fail "$preset: the failed signing ($why) does not say what failed"; }
  echo "signing fails ($why): the package target fails, no zip is left, and it says:"
  grep -E "signing .* failed|sign-exe.sh:" "$work/package.log" | sed 's/^/  /'
}

# The signing script says how it is called, on --help and on a call it cannot take.
help=$(bash packaging/windows/sign-exe.sh --help) && grep -qF -- "--module MODULE.so" <<<"$help" &&
  grep -qF -- "--timestamp URL" <<<"$help" || fail "sign-exe.sh --help does not print its usage: $help"
refused=$(bash packaging/windows/sign-exe.sh --bogus x y 2>&1) &&
  fail "sign-exe.sh takes an option it does not know"
grep -qF -- "--module MODULE.so" <<<"$refused" ||
  fail "sign-exe.sh does not print its usage on an option it does not know: $refused"

for preset in ${WINDOWS_PACKAGE_PRESETS:-windows-x64 windows-x86}; do
  echo "=== $preset"
  case $preset in
    windows-x64) triple=x86_64-w64-mingw32 format=pei-x86-64 ;;
    windows-x86) triple=i686-w64-mingw32 format=pei-i386 ;;
  esac
  load_build_settings "build/$preset/generated/build_settings.sh"
  version=$UPDATER_VERSION
  [ -n "$version" ] || fail "$preset: no version in the build's settings (run .ci/windows.sh first)"
  objdump=$triple-objdump objcopy=$triple-objcopy

  package "$preset" ""
  listing=$(zipinfo -1 "$zip")
  echo "$listing"
  [ "$listing" = "$(expected_listing "$top")" ] ||
    { diff <(echo "$listing") <(expected_listing "$top"); fail "$preset: the zip holds other files than expected"; }
  echo "$(basename "$zip"): $(stat -c %s "$zip") bytes"
  # Nothing in the zips keeps its builder: every entry owned by user and group 0.
  owners "$zip" "$symbols_zip" || fail "$preset: a zip records its builder's user or group"

  echo "--- the symbols zip"
  symbols_listing=$(zipinfo -1 "$symbols_zip")
  [ "$symbols_listing" = "$(expected_symbols_listing "$top-symbols")" ] ||
    { diff <(echo "$symbols_listing") <(expected_symbols_listing "$top-symbols"); fail "$preset: the symbols zip holds other files than expected"; }
  rm -rf "$work/symbols" && mkdir "$work/symbols" && unzip -q "$symbols_zip" -d "$work/symbols"
  for program in $UPDATER_PROGRAMS; do
    for name in "$program" "${program,,}-cli"; do
      shipped=$unpacked/$program/$name.exe
      unstripped=$work/symbols/$top-symbols/$program/$name.exe
      # The same code at the same addresses as the exe users run, and the lines to read it.
      for section in .text .rdata .data; do
        [ "$(section_address "$shipped" $section)" = "$(section_address "$unstripped" $section)" ] &&
          [ "$(section_sum "$shipped" $section)" = "$(section_sum "$unstripped" $section)" ] ||
          fail "$preset: $name.exe of the symbols zip differs from the shipped one in $section"
      done
      # Every line read to the end: a reader that stops early leaves its writer a SIGPIPE, which
      # pipefail and errexit would take for a failure of the step.
      "$objdump" -h "$unstripped" | grep ' \.debug_line ' >/dev/null || fail "$preset: $name.exe of the symbols zip has no line table"
      # A crash address as Windows reports it: the image base plus the offset; here main's.
      address=$("$triple-nm" "$unstripped" | awk '!found && ($3 == "main" || $3 == "_main" || $3 == "wmain" || $3 == "_wmain") {print $1; found = 1}')
      [ -n "$address" ] || fail "$preset: $name.exe of the symbols zip names no main"
      line=$("$triple-addr2line" -e "$unstripped" "0x$address")
      grep -qE '(^|/)\./(cli|single_pass_updater|retrying_updater)/[a-z_]+\.cpp:[0-9]+$' <<<"$line" ||
        fail "$preset: $name.exe of the symbols zip turns main's address into '$line'"
      echo "$name.exe: main at 0x$address is $line"
    done
  done
  for program in $UPDATER_PROGRAMS; do
    exe=$unpacked/$program/$program.exe
    cmp -s "$exe" build/"$preset"/bin/$program.exe || fail "$preset: $program.exe is not the one built"
    "$objdump" -f "$exe" | grep -q "file format $format" || fail "$preset: $program.exe is not $format"
    [ "$(security_directory "$exe")" = 00000000 ] || fail "$preset: $program.exe is signed without SIGN_COMMAND"
    # The maker's names in the version block, as Explorer's Properties show them.
    strings=$(python3 tests/support/version_strings.py "$exe")
    for expected in "CompanyName=$UPDATER_COMPANY" "ProductName=$UPDATER_PRODUCT_NAME" \
      "FileVersion=$version"; do
      grep -qxF "$expected" <<<"$strings" || { echo "$strings"; fail "$preset: $program.exe lacks $expected"; }
    done
    grep -q "^LegalCopyright=Copyright (c) .*$UPDATER_COPYRIGHT" <<<"$strings" ||
      fail "$preset: $program.exe's LegalCopyright lacks '$UPDATER_COPYRIGHT'"
    readme=$unpacked/$program/README.txt
    windows_lines "$readme" || fail "$preset: $program/README.txt lacks Windows line ends"
    name=UPDATER_${program^^}_IMAGE_NAME
    name=${!name}
    grep -q "^    $name"$'\r$' "$readme" || fail "$preset: $program/README.txt does not name $name"
    image=UPDATER_${program^^}_IMAGE
    if [ -n "${!image}" ]; then
      cmp -s "${!image}" "$unpacked/$program/$name" || fail "$preset: $program/$name is not ${!image}"
      grep -q "^The firmware image comes in this folder" "$readme" ||
        fail "$preset: $program/README.txt does not say that the image comes with it"
    fi
    grep -q "^WHEN NO DEVICE IS FOUND" "$readme" || fail "$preset: $program/README.txt has no no-device help"
    grep -qxF "$UPDATER_DISPLAY_NAME $version: $program for Windows (${preset#windows-})"$'\r' "$readme" ||
      fail "$preset: $program/README.txt does not give the maker's name and the version"
    grep -qxF "$UPDATER_DESCRIPTION."$'\r' "$readme" || fail "$preset: $program/README.txt lacks the description"
    # Every exe of the zip, by its folder and name.
    while IFS= read -r exe; do
      exe=${exe#"$top/"}
      grep -qF "    ${exe//\//\\}    " "$readme" || fail "$preset: $program/README.txt does not name $exe"
    done < <(grep '\.exe$' <<<"$listing")
    [ -z "$UPDATER_HOMEPAGE" ] || grep -qxF "More: $UPDATER_HOMEPAGE"$'\r' "$readme" ||
      fail "$preset: $program/README.txt does not name the home page $UPDATER_HOMEPAGE"
    [ -z "$UPDATER_BUG_REPORT" ] || grep -qxF "Report problems to $UPDATER_BUG_REPORT"$'\r' "$readme" ||
      fail "$preset: $program/README.txt does not say where to report problems ($UPDATER_BUG_REPORT)"
    quotes_known "$readme" || fail "$preset: $program/README.txt quotes what no one says"
    for part in "FIRST, EXTRACT THE ZIP" "WHEN WINDOWS WARNS BEFORE STARTING IT" "WHICH WINDOWS AND WHICH ZIP" \
      "IF AN UPDATE WAS INTERRUPTED" "REMOVING IT"; do
      grep -qxF "$part"$'\r' "$readme" || fail "$preset: $program/README.txt has no part $part"
    done
    grep -qF "This copy comes from $(basename "$zip")." "$readme" ||
      fail "$preset: $program/README.txt names another zip"
    grep -qF "The programs in this zip are not signed" "$readme" ||
      fail "$preset: $program/README.txt does not say the programs are unsigned"
  done
  # The messages each README.txt lists, against what the programs show (built natively).
  readmes=()
  for program in $UPDATER_PROGRAMS; do readmes+=(--readme-txt "$program=$unpacked/$program/README.txt"); done
  [ -x build/linux/bin/message_table ] || fail "no build/linux/bin/message_table: build the linux preset first"
  python3 tests/docs/check_message_tables.py --table build/linux/bin/message_table "${readmes[@]}" ||
    fail "$preset: a README.txt's messages are not what the programs show"
  for text in LICENSE:LICENSE.txt "$UPDATER_CHANGELOG:CHANGELOG.txt"; do
    windows_lines "$unpacked/${text#*:}" || fail "$preset: ${text#*:} lacks Windows line ends"
    diff <(tr -d '\r' <"$unpacked/${text#*:}") "${text%%:*}" >/dev/null || fail "$preset: ${text#*:} differs from the tree's ${text%%:*}"
  done

  # None of the project's names in a maker's zip: READMEs, changelog, manifests, version blocks.
  bash tests/support/check-maker-names.sh "build/$preset/generated/build_settings.sh" "$zip"

  echo "--- signed through SIGN_COMMAND: a key on a PKCS#11 token, an RFC 3161 timestamp"
  package "$preset" "$(sign_command "$SIGN_PIN_FILE" "$TSA_URL")"
  for exe in "$unpacked"/*/*.exe; do
    program=$(basename "$(dirname "$exe")")
    verify "$exe" || { cat "$work/verify.log"; fail "$preset: $(basename "$exe") in the zip is not signed"; }
    grep -q "Subject: /CN=Firmware Update test signing" "$work/verify.log" ||
      fail "$preset: $(basename "$exe") is signed by someone else"
    grep -q "^Timestamp Server Signature verification: ok" "$work/verify.log" ||
      { cat "$work/verify.log"; fail "$preset: $(basename "$exe") carries no valid timestamp"; }
    grep -qF "The programs in this zip are signed." "$unpacked/$program/README.txt" ||
      fail "$preset: $program/README.txt of the signed zip does not say so"
    echo "$(basename "$exe"): signature and timestamp verified"
  done
  cp "$zip" "$work/earlier.zip"
  signing_fails "$preset" "$(sign_command "$work/wrong-pin" "$TSA_URL")" "a wrong PIN"
  # A port that nothing listens on: a fresh socket's, closed at once.
  silent=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  signing_fails "$preset" "$(sign_command "$SIGN_PIN_FILE" "http://127.0.0.1:$silent/")" \
    "no answer from the time-stamp server"
  # The checks above can fail: an unsigned exe and a signed one changed after signing do.
  first=${UPDATER_PROGRAMS%% *}
  ! verify build/"$preset"/bin/$first.exe || fail "$preset: an unsigned exe passed verification"
  cp "$unpacked/$first/$first.exe" "$work/tampered.exe"
  printf 'X' | dd of="$work/tampered.exe" bs=1 seek=4096 conv=notrunc status=none
  ! verify "$work/tampered.exe" || fail "$preset: a changed signed exe passed verification"

  # Back to the default: unsigned, as the reproducibility check compares it.
  package "$preset" ""
  cmp -s "$unpacked/$first/$first.exe" build/"$preset"/bin/$first.exe ||
    fail "$preset: the zip stays signed once SIGN_COMMAND is cleared"
done

echo "windows-package.sh took $(($(date +%s) - start)) s"
