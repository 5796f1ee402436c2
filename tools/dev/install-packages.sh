#!/usr/bin/env bash
# Installs Debian packages for a CI step or the run command, as root or through sudo, after refreshing the
# package lists; waits for another apt that holds the lock rather than failing at once.
# Usage: install-packages.sh [--quiet] PACKAGE...
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" = 0 ]; then SUDO=""; else SUDO="sudo"; fi
quiet=()
if [ "${1:-}" = --quiet ]; then quiet=(-qq); shift; fi
apt=($SUDO apt-get -o DPkg::Lock::Timeout=600 "${quiet[@]}")
# The package lists' lock is not dpkg's: another apt-get update holding it makes this one fail
# at once, so it is tried again for up to ten minutes.
update() {
  for _ in $(seq 120); do
    if "${apt[@]}" update; then return 0; fi
    sleep 5
  done
  "${apt[@]}" update
}
if [ ${#quiet[@]} -gt 0 ]; then
  update >/dev/null
  "${apt[@]}" install -y --no-install-recommends "$@" >/dev/null
else
  update
  "${apt[@]}" install -y --no-install-recommends "$@"
fi
