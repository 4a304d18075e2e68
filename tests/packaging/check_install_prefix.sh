#!/usr/bin/env bash
# Installs a build below a temporary prefix (DESTDIR unset) in a mount namespace where every other
# folder is read-only, so that a file meant for the machine's own folders fails the install; then
# checks that the tree below the prefix holds the station, the service and the viewer, and that
# the service names the station by its place there.
#   check_install_prefix.sh BUILD_FOLDER
set -euo pipefail

build="$(cd "$1" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/root"
mkdir "$prefix"

namespace=(unshare --mount)
[ "$(id -u)" -eq 0 ] || namespace+=(--map-root-user)
if ! "${namespace[@]}" true 2>/dev/null; then
    echo "no mount namespace to be had here"
    exit 77
fi
# The install writes its manifest into the build folder; nothing else may be written.
if ! "${namespace[@]}" env -u DESTDIR bash -euc '
    mount --make-rprivate /
    for writable in "$1" "$2"; do mount --bind "$writable" "$writable"; done
    mount -o remount,bind,ro /
    cmake --install "$2" --prefix "$1"
' install "$prefix" "$build" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log"
    echo "the install below $prefix failed"
    exit 1
fi

failed=0
for file in opt/vyra/VyraServer opt/vyra/VyraClient.cab lib/systemd/system/vyra.service \
    etc/default/vyra usr/bin/VyraViewer usr/lib/vyra/libVyraClient.so \
    usr/share/man/man1/VyraViewer.1.gz usr/share/doc/vyra-station/copyright; do
    if [ ! -f "$prefix/$file" ]; then
        echo "the install below the prefix lacks $file"
        failed=1
    fi
done
unit="$prefix/lib/systemd/system/vyra.service"
for line in "ExecStart=$prefix/opt/vyra/VyraServer" "WorkingDirectory=$prefix/opt/vyra" \
    "EnvironmentFile=-$prefix/etc/default/vyra"; do
    if ! grep -qxF -- "$line" "$unit"; then
        echo "the installed unit lacks $line"
        failed=1
    fi
done
exit "$failed"
