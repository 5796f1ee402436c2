#!/usr/bin/env bash
# Runs PROGRAM inside the 32-bit root of tools/wine32/make-root.sh, seeing this machine's tree
# (at the same path, so builds and tests find their files), /tmp (test prefixes, Wine's and
# X's sockets), /dev and /proc. The current folder, which must lie in one of those, and the
# environment are kept; so is the exit code. The mounts belong to this command's own mount
# namespace and vanish with it and whatever it starts.
#
#   tools/wine32/run.sh PROGRAM [ARG...]     e.g. run.sh /usr/lib/wine/wine app.exe
#
# WINE32_ROOT names another root than build/wine32-root.
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
root=${WINE32_ROOT:-$tree/build/wine32-root}
if [ ! -x "$root/usr/lib/wine/wine" ]; then
  echo "wine32/run.sh: no 32-bit root at $root (tools/wine32/make-root.sh makes it)" >&2
  exit 125
fi
exec unshare --mount /bin/sh -c '
  set -e
  root=$1 tree=$2
  shift 2
  mkdir -p "$root$tree"
  mount --bind "$tree" "$root$tree"
  mount --bind /tmp "$root/tmp"
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  exec chroot "$root" /usr/bin/env -C "$PWD" "$@"
' wine32-run "$root" "$tree" "$@"
