#!/usr/bin/env bash
# A 32-bit Debian system with 32-bit Wine in it, where the windows-x86 builds are run. Debian's
# wine32 cannot be installed beside the 64-bit mingw toolchain, but it runs well from a chroot
# of an i386 system of the same release. Made with debootstrap from the machine's own apt
# mirror, and reused as long as the list of packages below is unchanged.
#
#   tools/wine32/make-root.sh [ROOT]      ROOT defaults to build/wine32-root; run as root
#
# tools/wine32/run.sh runs a program inside it.
set -euo pipefail
tree=$(cd "$(dirname "$0")/../.." && pwd)
target=$(realpath -m "${1:-$tree/build/wine32-root}")
fail() { echo "make-root: $*" >&2; exit 1; }

# Wine and what its X11 driver loads at run time; the fonts the windows are laid out with.
packages="wine wine32 fonts-wine fonts-liberation libxrender1 libxrandr2 libxi6 libxcursor1
libxcomposite1 libxinerama1 libxfixes3 libxxf86vm1"
packages=$(echo $packages)
stamp=$target/.updater-wine32
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$packages" ] && [ -x "$target/usr/lib/wine/wine" ]; then
  echo "make-root: $target is ready"
  exit 0
fi
[ "$(id -u)" = 0 ] || fail "debootstrap and chroot need root"

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 'Identifier: Packages' |
  awk -v release="$codename" '$1 == release { print $2; exit }')
[ -n "$mirror" ] || fail "no $codename archive among the machine's apt sources"

# Never delete through a mount that an interrupted run left inside.
if findmnt -rn -o TARGET | grep -q "^$target\(/\|$\)"; then fail "something is mounted under $target"; fi
rm -rf "$target"
mkdir -p "$target"
started=$(date +%s)
echo "make-root: debootstrap $codename i386 from $mirror into $target"
# In a mount namespace of its own: whatever it mounts inside the new system goes with it.
unshare --mount debootstrap --arch=i386 --variant=minbase "$codename" "$target" "$mirror" \
  >"$target.log" 2>&1 || { tail -20 "$target.log"; fail "debootstrap failed (log: $target.log)"; }
cp /etc/resolv.conf "$target/etc/resolv.conf" 2>/dev/null || true
unshare --mount /bin/sh -c '
  set -e
  mount -t proc proc "$1/proc"
  chroot "$1" /usr/bin/env DEBIAN_FRONTEND=noninteractive apt-get update -q
  chroot "$1" /usr/bin/env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends $2
  chroot "$1" apt-get clean
' make-root "$target" "$packages" >>"$target.log" 2>&1 ||
  { tail -20 "$target.log"; fail "installing Wine failed (log: $target.log)"; }
[ -x "$target/usr/lib/wine/wine" ] || fail "no 32-bit wine in $target"
echo "$packages" >"$stamp"
echo "make-root: ready in $(($(date +%s) - started)) s: $(WINE32_ROOT=$target "$tree/tools/wine32/run.sh" /usr/lib/wine/wine --version)"
