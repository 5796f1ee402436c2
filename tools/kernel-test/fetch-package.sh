#!/usr/bin/env bash
# Fetches the archive's current version of a package and unpacks it under DIR (never
# installs it). Prints the unpacked root. Usage: fetch-package.sh PACKAGE DIR
set -euo pipefail
package=$1
dir=$2
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

version=$(apt-cache policy "$package" 2>/dev/null | awk '/Candidate:/ { print $2; exit }')
if [ -z "$version" ] || [ "$version" = "(none)" ]; then
  echo "fetch-package: no $package in the archive (run apt-get update)" >&2
  exit 1
fi
root="$dir/${package}_${version//:/%3a}"
if [ ! -f "$root/.unpacked" ]; then
  rm -rf "$root" "$dir/download"
  mkdir -p "$dir/download"
  (cd "$dir/download" && apt-get download "$package=$version" >&2)
  dpkg-deb -x "$dir"/download/"$package"_*.deb "$root"
  rm -rf "$dir/download"
  touch "$root/.unpacked"
fi
echo "$root"
