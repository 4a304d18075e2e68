#!/usr/bin/env bash
# What motion detection costs here beside Debian's `motion` (apt-get install motion) on the same
# clip: sixteen cameras at 5 and at 30 pictures a second. The clip is GStreamer's moving ball,
# 320 x 240, as an MJPEG AVI for `motion` (its file:// source, played in a loop) and decoded
# once to raw BGR for motion_bench, since the station's detector gets pictures the station has
# already decoded. `motion` is run twice per rate, with detection and with it off (-m), so that
# its decoding falls out: its detection is the difference. CPU is user + system over WINDOW
# seconds after WARMUP; nothing listens, nothing is written outside a temporary folder.
#   bench/motion_compare.sh              (after cmake --build build)
# Environment: WARMUP (3), WINDOW (20). Run it inside its own network namespace:
#   unshare -n sh -c 'ip link set lo up; bench/motion_compare.sh'
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
warmup="${WARMUP:-3}"
window="${WINDOW:-20}"
cameras=16
command -v motion >/dev/null || { echo "needs Debian's motion: apt-get install motion" >&2; exit 1; }
[ -x "$build/bench/motion_bench" ] || { echo "build motion_bench first" >&2; exit 1; }
work="$(mktemp -d)"
motion_pid=""
trap '[ -n "$motion_pid" ] && kill "$motion_pid" 2>/dev/null; rm -rf "$work"' EXIT

gst-launch-1.0 -q videotestsrc pattern=ball num-buffers=600 \
    ! video/x-raw,width=320,height=240,framerate=30/1 ! videoconvert ! jpegenc quality=85 \
    ! avimux ! filesink location="$work/clip.avi"
gst-launch-1.0 -q filesrc location="$work/clip.avi" ! avidemux ! jpegdec ! videoconvert \
    ! video/x-raw,format=BGR,width=320,height=240 ! filesink location="$work/clip.bgr"

# The process's user + system clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# CPU of `motion` in % of one core: $1 the rate, $2 extra flags.
motion_cpu() {
    local rate=$1 flags=$2 conf="$work/motion-$1" camera before after
    mkdir -p "$conf/out"
    {
        echo "daemon off"; echo "log_file $conf/motion.log"; echo "log_level 4"
        echo "target_dir $conf/out"; echo "picture_output off"; echo "movie_output off"
        echo "webcontrol_port 0"; echo "stream_port 0"
        for camera in $(seq 1 $cameras); do echo "camera $conf/camera$camera.conf"; done
    } >"$conf/motion.conf"
    for camera in $(seq 1 $cameras); do
        printf 'camera_id %d\nnetcam_url file://%s\nwidth 320\nheight 240\nframerate %d\n' \
            "$camera" "$work/clip.avi" "$rate" >"$conf/camera$camera.conf"
    done
    # shellcheck disable=SC2086
    motion -n $flags -c "$conf/motion.conf" >/dev/null 2>&1 &
    motion_pid=$!
    sleep "$warmup"
    before=$(ticks "$motion_pid")
    sleep "$window"
    after=$(ticks "$motion_pid")
    kill "$motion_pid"; wait "$motion_pid" 2>/dev/null || true; motion_pid=""
    awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v w="$window" \
        'BEGIN { printf "%.2f", 100 * t / hz / w }'
}

printf '%-6s %-10s %-12s %-14s %-12s %s\n' rate ours motion motion_-m motion_det ratio
for rate in 5 30; do
    ours=$("$build/bench/motion_bench" "$work/clip.bgr" "$rate" "$window" "$cameras" |
        awk '/^detection/ { print $5 }')
    with=$(motion_cpu "$rate" "")
    without=$(motion_cpu "$rate" "-m")
    awk -v r="$rate" -v o="$ours" -v w="$with" -v n="$without" 'BEGIN {
        d = w - n; printf "%-6d %-10s %-12s %-14s %-12.2f %s\n", r, o "%", w "%", n "%", d,
            (o > 0 && d > 0) ? sprintf("motion detection / ours = %.1f", d / o) : "n/a" }'
done
echo "(% of one core for $cameras cameras; ours: the detection alone, motion: the whole process"
echo " with detection, without it (-m), and their difference)"
