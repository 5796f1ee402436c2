#!/usr/bin/env bash
# The Windows downloads: for each architecture, the zip (`--target package`) with its layout
# and contents checked, then the same zip with both exes signed through SIGN_COMMAND by
# osslsigncode and a throwaway self-signed certificate made here, and the signatures in the
# zip verified. Leaves the unsigned zips in build/windows-*/, as a default build makes them.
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
  osslsigncode openssl unzip

fail() { echo "windows-package: $*" >&2; exit 1; }
work=$(mktemp -d /tmp/updater-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The throwaway signing identity and a SIGN_COMMAND over it: signs the one exe it is given,
# in place.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Firmware Update test signing" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
cat >"$work/sign" <<EOF
#!/bin/sh
set -e
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 -n "Firmware Update" \
  -in "\$1" -out "\$1.signed" >/dev/null
mv "\$1.signed" "\$1"
EOF
chmod +x "$work/sign"

expected_listing='LICENSE
OrvexUpdate/
OrvexUpdate/OrvexUpdate.exe
OrvexUpdate/README.txt
OrvexUpdate/orvexupdate-cli.exe
Zuzev/
Zuzev/README.txt
Zuzev/Zuzev.exe
Zuzev/zuzev-cli.exe'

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
verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }
security_directory() { "$objdump" -p "$1" | awk '/Security Directory/{print $4}'; }

package() {
  local preset=$1 sign=$2
  cmake --preset "$preset" -DSIGN_COMMAND="$sign" >/dev/null
  rm -f build/"$preset"/FirmwareUpdate-*.zip
  cmake --build --preset "$preset" --target package -j "$(nproc)" >"$work/package.log" ||
    { cat "$work/package.log"; fail "$preset: the package target failed"; }
  zip=build/$preset/FirmwareUpdate-$version-$preset.zip
  [ -f "$zip" ] || fail "$preset: no $zip"
  rm -rf "$work/unpacked" && mkdir "$work/unpacked" && unzip -q "$zip" -d "$work/unpacked"
}

for preset in windows-x64 windows-x86; do
  echo "=== $preset"
  case $preset in
    windows-x64) objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 ;;
    windows-x86) objdump=i686-w64-mingw32-objdump format=pei-i386 ;;
  esac
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/"$preset"/CMakeCache.txt)
  [ -n "$version" ] || fail "$preset: no project version in the build's cache (run .ci/windows.sh first)"

  package "$preset" ""
  listing=$(zipinfo -1 "$zip")
  echo "$listing"
  [ "$listing" = "$expected_listing" ] || fail "$preset: the zip holds other files than expected"
  echo "$(basename "$zip"): $(stat -c %s "$zip") bytes"
  for program in Zuzev OrvexUpdate; do
    exe=$work/unpacked/$program/$program.exe
    cmp -s "$exe" build/"$preset"/bin/$program.exe || fail "$preset: $program.exe is not the one built"
    "$objdump" -f "$exe" | grep -q "file format $format" || fail "$preset: $program.exe is not $format"
    [ "$(security_directory "$exe")" = 00000000 ] || fail "$preset: $program.exe is signed without SIGN_COMMAND"
    readme=$work/unpacked/$program/README.txt
    windows_lines "$readme" || fail "$preset: $program/README.txt lacks Windows line ends"
    case $program in Zuzev) image=Zuzev.bin ;; OrvexUpdate) image=orvex.bin ;; esac
    grep -q "^    $image"$'\r$' "$readme" || fail "$preset: $program/README.txt does not name $image"
    grep -q "^WHEN NO DEVICE IS FOUND" "$readme" || fail "$preset: $program/README.txt has no no-device help"
    grep -q "^$program $version, " "$readme" || fail "$preset: $program/README.txt does not give the version"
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
  windows_lines "$work/unpacked/LICENSE" || fail "$preset: LICENSE lacks Windows line ends"
  diff <(tr -d '\r' <"$work/unpacked/LICENSE") LICENSE >/dev/null || fail "$preset: LICENSE differs from the tree's"

  echo "--- signed through SIGN_COMMAND"
  package "$preset" "$work/sign"
  for exe in "$work"/unpacked/*/*.exe; do
    program=$(basename "$exe" .exe)
    verify "$exe" || { cat "$work/verify.log"; fail "$preset: $program.exe in the zip is not signed"; }
    grep -q "Subject: /CN=Firmware Update test signing" "$work/verify.log" ||
      fail "$preset: $program.exe is signed by someone else"
    grep -qF "The programs in this zip are signed." "$work/unpacked/$program/README.txt" ||
      fail "$preset: $program/README.txt of the signed zip does not say so"
    echo "$program.exe: signature verified"
  done
  # The checks above can fail: an unsigned exe and a signed one changed after signing do.
  ! verify build/"$preset"/bin/Zuzev.exe || fail "$preset: an unsigned exe passed verification"
  cp "$work/unpacked/Zuzev/Zuzev.exe" "$work/tampered.exe"
  printf 'X' | dd of="$work/tampered.exe" bs=1 seek=4096 conv=notrunc status=none
  ! verify "$work/tampered.exe" || fail "$preset: a changed signed exe passed verification"

  # Back to the default: unsigned, as the reproducibility check compares it.
  package "$preset" ""
  cmp -s "$work/unpacked/Zuzev/Zuzev.exe" build/"$preset"/bin/Zuzev.exe ||
    fail "$preset: the zip stays signed once SIGN_COMMAND is cleared"
done

echo "windows-package.sh took $(($(date +%s) - start)) s"
