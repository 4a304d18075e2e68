#!/usr/bin/env bash
# What a power cut costs the station. The station runs from a loop-mounted ext4 image, records
# CAMERAS test-pattern cameras and takes UPLOADS settings uploads a second from a viewer on
# loopback (each one history line). After CUT_AFTER seconds of recording the image file is
# copied without any sync: the copy holds what the file system had written back to its device,
# and nothing of what still sat in the page cache, which is what a power cut leaves. The copy is
# checked with e2fsck and mounted; its recordings are repaired as the station repairs them at
# its start and decoded to their end, and its history lines counted. The same is done at the
# same moment with the files as the running station sees them, which is what was written.
#   unshare -n bash -c 'ip link set lo up && bench/power_cut.sh'          (as root)
#   BUILD=/tmp/before/build bench/power_cut.sh                             (another build)
# Environment: BUILD (build/: its VyraServer and seed_bench_station run; the measuring tool is
# always this tree's), CAMERAS (2), RATE (10 frames a second), CUT_AFTER (42), UPLOADS (2),
# IMAGE_MB (4096: the free-space rule needs 2 GiB free). Loopback only.
# What it cannot show: the disk's own volatile write cache (the copy counts every write the
# device completed as kept, flushed or not, so it is the best case for writes not yet flushed),
# and the reordering of completed writes a real disk may do; the kernel may still write back
# during the copy (the station is stopped for it, but a writeback timer is not), so on a machine
# with a short dirty page expiry the "before" figures vary with the moment.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${BUILD:-$here/build}" && pwd)"
survey="$here/build/bench/recording_survey"
cameras="${CAMERAS:-2}"
rate="${RATE:-10}"
cut_after="${CUT_AFTER:-42}"
uploads="${UPLOADS:-2}"
image_mb="${IMAGE_MB:-4096}"
source "$here/bench/station_common.sh"
require_built "$build/VyraServer" "$build/bench/seed_bench_station" "$survey"
[ "$(id -u)" = 0 ] || { echo "run as root: it mounts file system images" >&2; exit 1; }

enter_scratch_folder vyra-power-cut
live="$folder/live"
cut="$folder/cut"
leave() {
    if [ -n "$guard_pid" ] && kill -0 "$guard_pid" 2> /dev/null; then
        kill -KILL "$station_pid" 2> /dev/null || true
        wait "$guard_pid" 2> /dev/null || true
    fi
    guard_pid=""
    for mounted in "$live" "$cut"; do
        mountpoint -q "$mounted" && umount "$mounted"
    done
    leave_scratch_folder
}
trap leave EXIT
mkdir "$live" "$cut"

truncate -s "${image_mb}M" "$folder/disk.img"
# Inode tables written now, so that no lazy initialisation writes behind the station's back.
mkfs.ext4 -q -F -N 8192 -E lazy_itable_init=0,lazy_journal_init=0 "$folder/disk.img"
mount -o loop "$folder/disk.img" "$live"
station="$live/station"
first_port="$(free_ports 18)"
start_bench_station "$station" $((${cut_after%.*} + 120)) "$cameras" "$rate" "$first_port"
wait_listening $((first_port + 1)) 1
exec 3<> "/dev/tcp/127.0.0.1/$((first_port + 1))"
# The cameras' first pictures come before the recording is asked for.
sleep 2
printf 'PressButton Record \n' >&3
recording_since="$(date +%s.%N)"
sent=0
deadline="$(awk -v s="$recording_since" -v c="$cut_after" 'BEGIN { printf "%.3f", s + c }')"
while awk -v d="$deadline" -v n="$(date +%s.%N)" 'BEGIN { exit !(n < d) }'; do
    sent=$((sent + 1))
    printf 'WriteAlarmSirenFile \nSIREN %d\n\nENABLED\n\004' "$sent" >&3
    sleep "$(awk -v u="$uploads" 'BEGIN { print 1 / u }')"
done

# The cut: the station is stopped where it is, so that the copies show one moment; writes the
# device had begun end meanwhile (half a second), as they would before the power fails.
kill -STOP "$station_pid"
recorded="$(awk -v s="$recording_since" -v n="$(date +%s.%N)" 'BEGIN { printf "%.1f", n - s }')"
sleep 0.5
# The image as its device holds it, and the files as the station wrote them.
cp --sparse=always "$folder/disk.img" "$folder/cut.img"
mkdir "$folder/written"
cp "$station"/Video/*.avi "$folder/written/" 2> /dev/null || true
written_lines="$(cat "$station"/History/*_UserHistory.ini 2> /dev/null | wc -l)"
kill -KILL "$station_pid"
wait "$guard_pid" 2> /dev/null || true
guard_pid=""
umount "$live"

fsck_status=0
e2fsck -fy "$folder/cut.img" > "$folder/fsck.log" 2>&1 || fsck_status=$?
mount -o loop "$folder/cut.img" "$cut"
kept="$cut/station"
kept_lines="$(cat "$kept"/History/*_UserHistory.ini 2> /dev/null | wc -l)"
missing_groups=0
for label in "$kept"/Settings/*Label.ini; do
    [ -e "$label" ] || continue
    group="${label%Label.ini}"
    [ -e "${group}Value.ini" ] && [ -e "${group}Status.ini" ] || missing_groups=$((missing_groups + 1))
done

# Seconds of pictures that play, per recording, as written and as kept.
seconds() { # FOLDER
    local line
    for file in "$1"/*.avi; do
        [ -e "$file" ] || continue
        line="$("$survey" "$file")"
        awk -v d="$(field decoded "$line")" -v r="$rate" -v f="$(basename "$file")" \
            -v b="$(field bytes "$line")" -v o="$(field outcome "$line")" \
            'BEGIN { printf "%s %d bytes, %s, %.1f s\n", f, b, o, (d > 0 ? d / r : 0) }'
    done
}
echo "build: $build"
echo "dirty page expiry of this machine: $(cat /proc/sys/vm/dirty_expire_centisecs) cs," \
    "write-back every $(cat /proc/sys/vm/dirty_writeback_centisecs) cs"
echo "recorded $recorded s on $cameras cameras at $rate frames a second; $sent uploads"
echo "e2fsck exit status $fsck_status; what it fixed:"
awk '/^Fix\? yes/ { print "  " previous } { previous = $0 }' "$folder/fsck.log"
echo "as written:"
seconds "$folder/written" | sed 's/^/  /'
echo "after the cut (repaired):"
seconds "$kept/Video" | sed 's/^/  /'
echo "history lines: $written_lines written, $kept_lines kept, $((written_lines - kept_lines)) lost"
echo "settings groups without all three files after the cut: $missing_groups"
