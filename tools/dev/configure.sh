#!/usr/bin/env bash
# Configures a preset, with the device maker's profile when UPDATER_PROFILE names one
# (docs/settings.md): cmake -DUPDATER_PROFILE=PROFILE --preset PRESET [ARGS...]. Every CI step
# and run command configures through here, so `UPDATER_PROFILE=my-device.cmake bash .ci/run`
# builds and tests everything with the maker's settings.
#
# The configure reads the profile afresh each time (cmake/Profile.cmake), so an edit of it is
# picked up; when the build folder was last configured here with another profile, the cache
# is made afresh all the same (--fresh), so that nothing else of the other build lingers.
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
  stamp=$profile
else
  stamp=defaults
fi
args=()
if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/updater-profile" 2>/dev/null || echo defaults)" != "$stamp" ]; then
  echo "configure.sh: $build was configured with another profile: its cache is made afresh"
  args+=(--fresh)
fi
args+=("-DUPDATER_PROFILE=$profile")
cmake "${args[@]}" --preset "$preset" "$@"
echo "$stamp" >"$build/updater-profile"
