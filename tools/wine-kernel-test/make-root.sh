#!/usr/bin/env bash
# Builds the Wine kernel test's guest root in ROOT: a Debian minbase made with debootstrap, the
# packages of guest-packages installed with apt inside it, and a Wine prefix in /root/.wine made
# once with wineboot. Nothing is rebuilt while ROOT/.key matches the package list and this
# script. Needs root. Usage: make-root.sh ROOT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$1
key=$(cat "$here/guest-packages" "$here/make-root.sh" | sha256sum | cut -c1-16)
if [ -f "$root/.key" ] && [ "$(cat "$root/.key")" = "$key" ]; then
  echo "make-root: guest root kept ($key)" >&2
  exit 0
fi
packages=$(sed 's/#.*//' "$here/guest-packages" | xargs)

# The machine's own archive, as its apt sources name it, and its release.
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
  awk -v s="$suite" '$1 == "deb" && $3 == s { print $2; exit }')
if [ -z "$mirror" ]; then
  mirror=$({ cat /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } | awk -v s="$suite" '
    /^URIs:/ { uri = $2 } /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == s) found = uri }
    /^$/ { if (found) { print found; exit } }
    END { if (found) print found }' | head -n 1)
fi
if [ -z "$mirror" ]; then
  echo "make-root: no apt source for $suite on this machine" >&2
  exit 1
fi

tmp=$root.new
mounted=()
cleanup() {
  local m
  for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
}
trap cleanup EXIT
rm -rf "$tmp"
mkdir -p "$(dirname "$root")"
echo "make-root: debootstrap $suite minbase" >&2
debootstrap --variant=minbase "$suite" "$tmp" "$mirror" >"$tmp.debootstrap.log" 2>&1 || {
  tail -n 20 "$tmp.debootstrap.log" >&2
  exit 1
}
rm -f "$tmp.debootstrap.log"

# apt inside the root sees the machine's sources; it needs /proc and the name service.
rm -f "$tmp/etc/apt/sources.list"
cp /etc/apt/sources.list "$tmp/etc/apt/" 2>/dev/null || true
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && cp "$f" "$tmp/etc/apt/sources.list.d/"
done
cp /etc/resolv.conf "$tmp/etc/resolv.conf"
mount -t proc proc "$tmp/proc" && mounted+=("$tmp/proc")
in_root() { chroot "$tmp" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
echo "make-root: apt-get install $packages" >&2
in_root apt-get update -q >/dev/null
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  $packages >"$tmp/var/log/guest-packages.log" 2>&1 || {
  tail -n 20 "$tmp/var/log/guest-packages.log" >&2
  exit 1
}
in_root apt-get clean
rm -rf "$tmp"/var/lib/apt/lists/* "$tmp/var/log/guest-packages.log"

# The prefix, made once here at native speed rather than in every boot of the guest.
# Wine's hidraw bus starts only with SDL's bus switched off; no window manager runs on the
# guest's screen, so Wine draws the frames itself.
echo "make-root: wineboot --init" >&2
wine_env=(WINEPREFIX=/root/.wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=")
in_root env "${wine_env[@]}" timeout 900 /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
cat >"$tmp/root/guest.reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\winebus]
"Enable SDL"=dword:00000000
"DisableHidraw"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"
REG
in_root env "${wine_env[@]}" timeout 600 /usr/lib/wine/wine64 regedit /root/guest.reg >/dev/null 2>&1
in_root env "${wine_env[@]}" timeout 300 /usr/lib/wine/wineserver -w
rm -f "$tmp/root/guest.reg"
# Wine copies every builtin DLL into the prefix; hard links to the originals keep one copy.
lib=$tmp/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
find "$tmp/root/.wine/drive_c/windows" -type f | while read -r f; do
  original=$lib/$(basename "$f")
  if [ -f "$original" ] && cmp -s "$f" "$original"; then ln -f "$original" "$f"; fi
done
cp "$tmp/usr/share/wine/fonts/marlett.ttf" "$tmp/root/.wine/drive_c/windows/Fonts/" 2>/dev/null || true
test -f "$tmp/root/.wine/system.reg" || { echo "make-root: no Wine prefix was made" >&2; exit 1; }
grep -q '"Enable SDL"=dword:00000000' "$tmp/root/.wine/system.reg" || {
  echo "make-root: the winebus setting did not reach the prefix" >&2
  exit 1
}
cleanup
mounted=()
rm -f "$tmp/etc/resolv.conf"

rm -rf "$root"
mv "$tmp" "$root"
echo "$key" >"$root/.key"
echo "make-root: guest root built ($key, $(du -sh "$root" | cut -f1))" >&2
