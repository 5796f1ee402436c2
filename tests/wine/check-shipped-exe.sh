#!/usr/bin/env bash
# Checks a shipped Windows executable the way antivirus heuristics and the loader read it:
# every function it imports, by DLL, is in tests/wine/allowed-imports.txt; its header says
# Windows GUI (a console program, *-cli.exe: Windows CUI), subsystem and OS version 6.1
# (Windows 7) and terminal-server aware.
#
#   tests/wine/check-shipped-exe.sh OBJDUMP EXE...
#
# OBJDUMP is the mingw-w64 objdump of the executables' architecture. Prints each executable's
# imports; exits 1 naming every import that is not allowed and every header field that is off.
set -uo pipefail
allowed_list=$(cd "$(dirname "$0")" && pwd)/allowed-imports.txt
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
header_field() { "$objdump" -p "$1" | awk -v f="$2" '$1 == f { print $2; exit }'; }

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
  if [ -z "$characteristics" ] || (((16#$characteristics & 0x8000) == 0)); then
    echo "$name: not terminal-server aware (DllCharacteristics ${characteristics:-none})"
    status=1
  fi
done
exit $status
