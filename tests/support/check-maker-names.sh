#!/usr/bin/env bash
# Greps what a maker's build ships for the project's default names: none of them may be left
# where the maker's belong. The defaults are read from the settings themselves (a configure of
# tests/settings without a profile), never written here; a default the maker kept as their own
# value is theirs and is not looked for. Looked for: the company, product, display name,
# description, vendor, package name, maintainer and their address, home page, bug address,
# AppStream prefix, zip name and manifest identity, and, when the build has a changelog of its
# own, every item of the project's. The project's copyright line (LICENSE), which the licence
# asks to keep beside the maker's, is not a finding.
#
#   check-maker-names.sh BUILD_SETTINGS WHAT...
#
# WHAT: a .deb (its control fields and every text file in it, compressed ones too), a .zip
# (every text file, and each exe's manifest and version strings), or cmd:PROGRAM (what
# PROGRAM --version prints).
set -euo pipefail
cd "$(dirname "$0")/../.."
fail() { echo "check-maker-names: $*" >&2; exit 1; }
[ $# -ge 2 ] || fail "usage: check-maker-names.sh BUILD_SETTINGS WHAT..."
settings=$1
shift
work=$(mktemp -d /tmp/maker-names.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The defaults, from a configure that gives none.
cmake -S tests/settings -B "$work/defaults" >"$work/defaults.log" 2>&1 ||
  { cat "$work/defaults.log"; fail "the settings project does not configure with the defaults"; }
names=(COMPANY PRODUCT_NAME DISPLAY_NAME DESCRIPTION VENDOR PACKAGE_NAME MAINTAINER HOMEPAGE
  BUG_REPORT APPSTREAM_PREFIX ZIP_NAME MANIFEST_NAME)
value_of() { (. "$1" && eval "printf '%s' \"\${UPDATER_$2}\""); }
wanted=()
for name in "${names[@]}"; do
  default=$(value_of "$work/defaults/generated/build_settings.sh" "$name")
  own=$(value_of "$settings" "$name")
  [ -n "$default" ] && [ "$default" != "$own" ] || continue
  wanted+=("$default")
  # The maintainer's address and the home page's host, which appear on their own too.
  case $name in
    MAINTAINER) address=${default##*<}; wanted+=("${address%>}") ;;
    HOMEPAGE) host=${default#*://}; wanted+=("${host%%/*}") ;;
  esac
done
default_changelog=$(value_of "$work/defaults/generated/build_settings.sh" CHANGELOG)
if [ "$(realpath "$(value_of "$settings" CHANGELOG)")" != "$(realpath "$default_changelog")" ]; then
  while IFS= read -r item; do wanted+=("$item"); done < <(sed -n 's/^- //p' "$default_changelog")
fi
if [ ${#wanted[@]} = 0 ]; then
  echo "check-maker-names: the build keeps every default name, so there is none to look for"
  exit 0
fi
printf '%s\n' "${wanted[@]}" >"$work/wanted"
project_copyright=$(sed -n 's/^Copyright (c) //p' LICENSE | head -n 1)

# Prints each default name TEXT (a file, or stdin) holds, as "WHERE: NAME".
findings() {
  local where=$1 file=$2
  sed "s/$(printf '%s' "$project_copyright" | sed 's/[][\.*^$/]/\\&/g')//g" "$file" >"$work/text"
  grep -oF -f "$work/wanted" "$work/text" | sort -u | sed "s|^|$where: |" || true
}
found=$work/found
: >"$found"
for what in "$@"; do
  case $what in
    *.deb)
      dir=$work/deb
      rm -rf "$dir" && mkdir -p "$dir"
      dpkg-deb -x "$what" "$dir/root" && dpkg-deb -e "$what" "$dir/control"
      while IFS= read -r -d '' file; do
        case $file in *.gz) zcat "$file" >"$work/unpacked" ;; *) cp "$file" "$work/unpacked" ;; esac
        grep -qI . "$work/unpacked" || continue  # binaries: the programs' own texts stay
        findings "$(basename "$what"):${file#"$dir/"}" "$work/unpacked" >>"$found"
      done < <(find "$dir" -type f -print0)
      ;;
    *.zip)
      dir=$work/zip
      rm -rf "$dir" && mkdir -p "$dir"
      unzip -q "$what" -d "$dir"
      while IFS= read -r -d '' file; do
        if [[ $file == *.exe ]]; then
          python3 tests/support/version_strings.py "$file" >"$work/unpacked"
          python3 -c 'import re, sys
data = open(sys.argv[1], "rb").read()
print(re.search(rb"<\?xml.*?</assembly>", data, re.S).group(0).decode())' "$file" >>"$work/unpacked"
        else
          cp "$file" "$work/unpacked"
          grep -qI . "$work/unpacked" || continue
        fi
        findings "$(basename "$what"):${file#"$dir/"}" "$work/unpacked" >>"$found"
      done < <(find "$dir" -type f -print0)
      ;;
    cmd:*)
      "${what#cmd:}" --version >"$work/unpacked"
      findings "$(basename "${what#cmd:}") --version" "$work/unpacked" >>"$found"
      ;;
    *) fail "$what: neither a .deb, a .zip nor cmd:PROGRAM" ;;
  esac
done
if [ -s "$found" ]; then
  echo "check-maker-names: the project's names are left in the maker's build:" >&2
  cat "$found" >&2
  exit 1
fi
echo "check-maker-names: none of ${#wanted[@]} default names in $*"
