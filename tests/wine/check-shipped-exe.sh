#!/usr/bin/env bash
# Checks a shipped Windows executable the way antivirus heuristics and the loader read it:
# every function it imports, by DLL, is in tests/wine/allowed-imports.txt; its header says
# Windows GUI (a console program, *-cli.exe: Windows CUI), subsystem and OS version 6.1
# (Windows 7), terminal-server aware, and loaded the hardened way: at a random base
# (DYNAMICBASE), with data never executable (NXCOMPAT) and, on x64, a base anywhere in the
# 64-bit space (HIGHENTROPYVA).
#
#   tests/wine/check-shipped-exe.sh OBJDUMP EXE...
#   tests/wine/check-shipped-exe.sh --refuses OBJDUMP EXE
#
# OBJDUMP is the mingw-w64 objdump of the executables' architecture. Prints each executable's
# imports; exits 1 naming every import that is not allowed and every header field that is off.
# With --refuses: EXE passes, and a copy of it with each of those flags cleared in turn fails,
# naming the flag: the check can fail.
set -uo pipefail
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
allowed_list=$(dirname "$self")/allowed-imports.txt

# Copies EXE to OUT with the DllCharacteristics bits MASK (hex) cleared: the optional header's
# field at offset 70, in PE32 and PE32+ alike.
without_flags() {
  python3 -c '
import struct, sys
exe, out, mask = sys.argv[1], sys.argv[2], int(sys.argv[3], 16)
data = bytearray(open(exe, "rb").read())
at = struct.unpack_from("<I", data, 0x3C)[0] + 4 + 20 + 70
struct.pack_into("<H", data, at, struct.unpack_from("<H", data, at)[0] & ~mask & 0xFFFF)
open(out, "wb").write(data)' "$@"
}

# One field of the executable's headers as objdump prints it.
header_field() { "$objdump" -p "$1" | awk -v f="$2" '$1 == f { print $2; exit }'; }

if [ "${1:-}" = --refuses ]; then
  objdump=$2 exe=$3 status=0
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  bash "$self" "$objdump" "$exe" >"$work/out" || { echo "$exe fails as built:"; cat "$work/out"; exit 1; }
  flags="8000:terminal-server-aware 0040:DYNAMICBASE 0100:NXCOMPAT"
  [ "$(header_field "$exe" Magic)" = 020b ] && flags+=" 0020:HIGHENTROPYVA"
  copy=$work/$(basename "$exe")
  for flag in $flags; do
    without_flags "$exe" "$copy" "${flag%%:*}"
    if bash "$self" "$objdump" "$copy" >"$work/out"; then
      echo "$(basename "$exe") without ${flag#*:} passes the check"
      status=1
    elif ! grep -q "not ${flag#*:} " "$work/out"; then
      echo "$(basename "$exe") without ${flag#*:} fails without naming it:"
      cat "$work/out"
      status=1
    else
      echo "refused: $(grep "not ${flag#*:} " "$work/out")"
    fi
  done
  exit $status
fi

objdump=$1
shift

# "dll function" pairs, the DLL in lower case; an import by ordinal as "dll #N".
imports_of() {
  "$objdump" -p "$1" | awk '
    /DLL Name:/ { dll = tolower($3); next }
    dll != "" && /^$/ { dll = ""; next }
    dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print dll, $3; next }
    dll != "" && NF == 2 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll, "#" $2 }'
}
allowed() { sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$allowed_list" | awk '{print tolower($1), $2}'; }

status=0
for exe in "$@"; do
  name=$(basename "$exe")
  if [ ! -f "$exe" ]; then
    echo "$name: missing ($exe)"
    status=1
    continue
  fi
  imports=$(imports_of "$exe" | sort -u)
  if [ -z "$imports" ]; then
    echo "$name: no import table read"
    status=1
    continue
  fi
  echo "$name imports $(wc -l <<<"$imports") functions:"
  awk '{ by[$1] = by[$1] " " $2 } END { for (d in by) print "  " d ":" by[d] }' <<<"$imports" | sort
  outside=$(comm -23 <(echo "$imports") <(allowed | sort -u))
  if [ -n "$outside" ]; then
    echo "$name imports what tests/wine/allowed-imports.txt does not allow:"
    sed 's/^/  /' <<<"$outside"
    status=1
  fi

  subsystem=$(header_field "$exe" Subsystem)
  version="$(header_field "$exe" MajorSubsystemVersion).$(header_field "$exe" MinorSubsystemVersion)"
  os="$(header_field "$exe" MajorOSystemVersion).$(header_field "$exe" MinorOSystemVersion)"
  characteristics=$(header_field "$exe" DllCharacteristics)
  case $name in
    *-cli.exe) want=00000003 kind="Windows CUI" ;;
    *) want=00000002 kind="Windows GUI" ;;
  esac
  [ "$subsystem" = "$want" ] || { echo "$name: subsystem $subsystem, not $kind"; status=1; }
  [ "$version" = 6.1 ] || { echo "$name: subsystem version $version, not 6.1"; status=1; }
  [ "$os" = 6.1 ] || { echo "$name: OS version $os, not 6.1"; status=1; }
  # A PE32+ (x64) executable can take a base anywhere in the 64-bit space as well.
  required="0x8000:terminal-server-aware 0x0040:DYNAMICBASE 0x0100:NXCOMPAT"
  [ "$(header_field "$exe" Magic)" = 020b ] && required+=" 0x0020:HIGHENTROPYVA"
  for flag in $required; do
    if [ -z "$characteristics" ] || (((16#$characteristics & ${flag%%:*}) == 0)); then
      echo "$name: not ${flag#*:} (DllCharacteristics ${characteristics:-none})"
      status=1
    fi
  done
done
exit $status
