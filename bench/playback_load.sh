#!/usr/bin/env bash
# Sixteen test-pattern cameras: the station's CPU use while they preview live, then while their
# recordings play back at normal speed, in one run of one station (offscreen, 10 frames a second
# captured and drawn). The cameras record first, so that there is something to play.
# With SOURCES=clips the cameras are file:// clips of H.264 at 640 x 480 (made here with
# x264enc), which the station decodes like a network camera's stream; by default they are test
# patterns, which cost next to nothing to make.
#   bench/playback_load.sh                  (after ./vyra test has built build/)
#   SOURCES=clips bench/playback_load.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
record="${RECORD_SECONDS:-40}"
seconds="${SECONDS_TO_RUN:-20}"
port="${FIRST_PORT:-24300}"
folder="$(mktemp -d /tmp/vyra-playback-bench-XXXXXX)"
station=""
cleanup() {
    [ -n "$station" ] && kill "$station" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$folder"
}
trap cleanup EXIT

cp "$here/build/VyraServer" "$folder/"
if [ "${SOURCES:-patterns}" = clips ]; then
    mkdir "$folder/clips"
    for camera in $(seq 1 16); do
        gst-launch-1.0 -q videotestsrc pattern=$((camera - 1)) num-buffers=600 \
            ! video/x-raw,width=640,height=480,framerate=10/1 \
            ! x264enc speed-preset=veryfast key-int-max=20 ! mp4mux \
            ! filesink location="$(printf '%s/clips/clip%02d.mp4' "$folder" "$camera")"
    done
    export BENCH_CLIP_FOLDER="$folder/clips"
fi
"$here/build/bench/seed_bench_station" "$folder" 16 10 "$port"
QT_QPA_PLATFORM=offscreen "$folder/VyraServer" 2> "$folder/station.log" &
station=$!
for attempt in $(seq 1 20); do
    { exec 3<>"/dev/tcp/127.0.0.1/$((port + 1))"; } 2>/dev/null && break
    [ "$attempt" -eq 20 ] && { echo "the station does not listen" >&2; exit 1; }
    sleep 0.5
done
ticks="$(getconf CLK_TCK)"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$station/stat"; }
measure() {
    local before after
    before="$(cpu_ticks)"
    sleep "$seconds"
    after="$(cpu_ticks)"
    awk -v c=$((after - before)) -v t="$ticks" -v s="$seconds" -v what="$1" \
        'BEGIN { printf "%s: %.2f CPU s in %d s = %.1f %% of one core\n", what, c / t, s, 100 * c / t / s }'
}

sleep 3
printf 'PressButton Record \n' >&3
started="$(date +%s)"
sleep "$record"
printf 'PressButton Record \n' >&3
sleep 3
measure "16 cameras previewing live"

# Back to five seconds into the recordings, and play.
from="$(date -d "@$((started + 5))" '+%Y %m %d %H %M %S')"
printf 'SetNewPlaybackTime %s \nPressButton Play \n' "$from" >&3
sleep 2
measure "16 cameras playing back"
printf 'PressButton Stop \n' >&3
ls "$folder/Video" | wc -l | sed 's/^/recordings: /'
