#!/usr/bin/env bash
# Gathers one release's downloads into a folder, with SHA256SUMS beside them: the .deb and its
# -dbgsym package (`cd build/linux && cpack`), each Windows zip and its symbols zip
# (`cmake --build --preset windows-x64 --target package`, likewise windows-x86), and
# the build's changelog as CHANGELOG.md, the release notes (the project's, or a maker's
# UPDATER_CHANGELOG). It builds nothing: what a build folder lacks stops it.
# Usage: tools/release.sh [FOLDER]   (default build/release)
# RELEASE_PRESETS="linux windows-x64" takes only the builds named.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/release}
presets=${RELEASE_PRESETS:-linux windows-x64 windows-x86}
fail() { echo "release: $*" >&2; exit 1; }

files=()
changelog=""
for preset in $presets; do
  settings=build/$preset/generated/build_settings.sh
  [ -f "$settings" ] || fail "build/$preset is not configured"
  [ -n "$changelog" ] || changelog=$(. "$settings" && echo "$UPDATER_CHANGELOG")
  version=$(. "$settings" && echo "$UPDATER_VERSION")
  case $preset in
    linux)
      package=$(. "$settings" && echo "$UPDATER_PACKAGE_NAME")
      expected=("build/linux/packages/${package}_${version}_"*.deb "build/linux/packages/${package}-dbgsym_${version}_"*.ddeb)
      ;;
    windows-*)
      zip=$(. "$settings" && echo "$UPDATER_ZIP_NAME")-$version-$preset
      expected=("build/$preset/$zip.zip" "build/$preset/$zip-symbols.zip")
      ;;
    *) fail "no downloads of the preset $preset" ;;
  esac
  for file in "${expected[@]}"; do
    [ -f "$file" ] || fail "no $file: build the packages of $preset first"
    files+=("$file")
  done
done

rm -rf "$out"
mkdir -p "$out"
cp "${files[@]}" "$out/"
cp "$changelog" "$out/CHANGELOG.md"
(cd "$out" && LC_ALL=C ls | grep -vx SHA256SUMS | xargs sha256sum >SHA256SUMS && sha256sum --quiet -c SHA256SUMS)
echo "release: $(($(wc -l <"$out/SHA256SUMS"))) files and SHA256SUMS in $out"
cat "$out/SHA256SUMS"
