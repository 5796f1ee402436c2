#!/usr/bin/env bash
# Fetches the archive's current kernel package and unpacks it under DIR (never installs it).
# Prints the unpacked root. Usage: fetch-kernel.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# The metapackage names the versioned image package the archive ships right now.
pkg=$(apt-cache depends linux-image-amd64 2>/dev/null |
  awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
if [ -z "$pkg" ]; then
  echo "fetch-kernel: no linux-image package in the archive (run apt-get update)" >&2
  exit 1
fi
root="$dir/$pkg"
if [ ! -f "$root/.unpacked" ]; then
  rm -rf "$root" "$dir"/download
  mkdir -p "$dir/download"
  (cd "$dir/download" && apt-get download "$pkg" >&2)
  dpkg-deb -x "$dir"/download/"$pkg"_*.deb "$root"
  rm -rf "$dir/download"
  touch "$root/.unpacked"
fi
echo "$root"
