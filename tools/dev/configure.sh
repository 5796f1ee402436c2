#!/usr/bin/env bash
# Configures a preset, with the device maker's profile when UPDATER_PROFILE names one (a CMake
# initial-cache file, docs/settings.md): cmake -C PROFILE --preset PRESET [ARGS...]. Every CI
# step and run command configures through here, so `UPDATER_PROFILE=my-device.cmake bash
# .ci/run` builds and tests everything with the maker's settings.
#
# A cache keeps the values it was made with, whatever -C says later: when the profile (its
# path or its text) differs from the one the build folder was last configured with here, the
# cache is made afresh (--fresh), so no value of another profile or of the defaults lingers.
# Usage: configure.sh PRESET [CMAKE ARGS...]
set -euo pipefail
cd "$(dirname "$0")/../.."
preset=$1
shift
build=build/$preset  # every preset's binaryDir
profile=${UPDATER_PROFILE:-}
if [ -n "$profile" ]; then
  [ -f "$profile" ] || { echo "UPDATER_PROFILE: there is no file $profile" >&2; exit 1; }
  profile=$(realpath "$profile")
  stamp="$profile $(sha256sum <"$profile" | cut -d' ' -f1)"
else
  stamp=defaults
fi
args=()
if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/updater-profile" 2>/dev/null || echo defaults)" != "$stamp" ]; then
  echo "configure.sh: $build was configured with another profile: its cache is made afresh"
  args+=(--fresh)
fi
[ -z "$profile" ] || args+=(-C "$profile")
cmake "${args[@]}" --preset "$preset" "$@"
echo "$stamp" >"$build/updater-profile"
