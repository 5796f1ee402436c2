#!/bin/sh
# /init of the Wine kernel test's initramfs: loads the disk and file system drivers, mounts
# the guest root (a throwaway copy: qemu keeps the writes aside), puts this run's programs
# into it and hands over to its case script.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
fail() {
  echo "WKTEST boot: $*"
  poweroff -f
}
while read -r m; do
  insmod "/modules/$m" || echo "WKTEST boot: insmod $m failed"
done </modules/order
i=0
while [ ! -b /dev/vda ] && [ $i -lt 1200 ]; do
  usleep 50000
  i=$((i + 1))
done
mkdir -p /newroot
mount -t ext4 /dev/vda /newroot || fail "cannot mount the guest root"
rm -rf /newroot/opt/wine-kernel-test
mkdir -p /newroot/opt
cp -a /payload /newroot/opt/wine-kernel-test
cp /bin/busybox /newroot/opt/wine-kernel-test/busybox
umount /proc /sys
mount --move /dev /newroot/dev
exec switch_root /newroot /opt/wine-kernel-test/guest-cases.sh
