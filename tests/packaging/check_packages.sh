#!/usr/bin/env bash
# Builds both Debian packages from a build folder into a scratch folder and checks them: what
# each holds, their maintainer scripts, the viewer package inside the station's cabinet, and
# that lintian finds no error.
#   check_packages.sh BUILD_FOLDER
set -euo pipefail

build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; exit 1; }
station="$(ls "$scratch"/vyra-station_*.deb)"
viewer="$(ls "$scratch"/vyra-viewer_*.deb)"

failed=0
expect_file() {  # package, path inside it
    if ! dpkg-deb --contents "$1" | awk '{print $6}' | grep -qx "./$2"; then
        echo "$(basename "$1") lacks $2"
        failed=1
    fi
}
for file in opt/vyra/VyraServer opt/vyra/VyraClient.cab lib/systemd/system/vyra.service \
    etc/default/vyra usr/share/doc/vyra-station/copyright; do
    expect_file "$station" "$file"
done
for file in usr/bin/VyraViewer usr/lib/vyra/libVyraClient.so usr/share/man/man1/VyraViewer.1.gz \
    usr/share/doc/vyra-viewer/copyright; do
    expect_file "$viewer" "$file"
done

mkdir "$scratch/control"
dpkg-deb --control "$viewer" "$scratch/control/viewer"
dpkg-deb --control "$station" "$scratch/control/station"
grep -q -- "--register --system" "$scratch/control/viewer/postinst" ||
    { echo "the viewer's postinst does not register it for every user"; failed=1; }
grep -q -- "--unregister --system" "$scratch/control/viewer/prerm" ||
    { echo "the viewer's prerm does not unregister it"; failed=1; }
grep -q "adduser --system" "$scratch/control/station/postinst" ||
    { echo "the station's postinst makes no service user"; failed=1; }
grep -qx "/etc/default/vyra" "$scratch/control/station/conffiles" ||
    { echo "/etc/default/vyra is no conffile"; failed=1; }
# The unit names the program where the package puts it.
dpkg-deb --fsys-tarfile "$station" | tar -xO ./lib/systemd/system/vyra.service |
    grep -qx "ExecStart=/opt/vyra/VyraServer" ||
    { echo "the packaged unit does not start /opt/vyra/VyraServer"; failed=1; }

# The cabinet the station offers holds the viewer's package.
mkdir "$scratch/cab"
dpkg-deb --fsys-tarfile "$station" | tar -x -C "$scratch/cab" ./opt/vyra/VyraClient.cab
if ! gcab --list "$scratch/cab/opt/vyra/VyraClient.cab" | grep -q "^vyra-viewer_.*\.deb$"; then
    echo "VyraClient.cab does not hold the viewer's package"
    failed=1
fi

# Errors only: warnings and notes are lintian's advice.
if lintian --tag-display-limit 0 "$station" "$viewer" 2>/dev/null | grep "^E:"; then
    failed=1
fi
exit "$failed"
