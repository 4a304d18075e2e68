#!/usr/bin/env bash
# Builds the station's package and runs its postinst as dpkg would after unpacking it, in a mount
# namespace over a scratch /opt holding the package's files and scratch user and group lists that
# already name the user vyra; the commands that would reach the machine's services or add users
# are stand-ins. Then takes the README's step for a network camera before the first start.
#   check_station_postinst.sh BUILD_FOLDER
set -euo pipefail

build="$1"
if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
    echo "running the postinst needs root and a mount namespace"
    exit 77
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$scratch/packages" -D CPACK_COMPONENTS_ALL=station \
    >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
package="$(ls "$scratch"/packages/vyra-station_*.deb)"
mkdir "$scratch/root" "$scratch/control" "$scratch/bin"
dpkg-deb --extract "$package" "$scratch/root"
dpkg-deb --control "$package" "$scratch/control"
# An id no user or group of this machine has.
id="$(awk -F: '{ taken[$3] = 1 } END { for (i = 999; i > 100; --i) if (!(i in taken)) { print i; exit } }' \
    /etc/passwd /etc/group)"
cp /etc/passwd /etc/group "$scratch/"
echo "vyra:x:$id:$id:Vyra station:/opt/vyra:/usr/sbin/nologin" >>"$scratch/passwd"
echo "vyra:x:$id:" >>"$scratch/group"
for stand_in in adduser deb-systemd-helper deb-systemd-invoke systemctl; do
    printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/$stand_in"
    chmod +x "$scratch/bin/$stand_in"
done

unshare --mount bash -euc '
    scratch="$1"
    mount --make-rprivate /
    mount --bind "$scratch/passwd" /etc/passwd
    mount --bind "$scratch/group" /etc/group
    mount --bind "$scratch/root/opt" /opt
    PATH="$scratch/bin:$PATH" sh "$scratch/control/postinst" configure
    failed=0
    said() { echo "$1"; failed=1; }
    [ "$(stat -c "%U:%G %a" /opt/vyra)" = "root:vyra 1775" ] ||
        said "the station folder is $(stat -c "%U:%G %a" /opt/vyra)"
    [ "$(stat -c "%U:%G %a" /opt/vyra/Settings)" = "vyra:vyra 700" ] ||
        said "the settings folder is $(stat -c "%U:%G %a" /opt/vyra/Settings 2>&1)"
    # The README adds a network camera before the first start as the user vyra.
    echo "rtsp://192.0.2.10/stream1" |
        setpriv --reuid=vyra --regid=vyra --clear-groups \
            tee -a /opt/vyra/Settings/NetworkCameraDevice.ini >/dev/null ||
        said "vyra cannot add a camera to /opt/vyra/Settings/NetworkCameraDevice.ini"
    exit "$failed"
' postinst "$scratch"
