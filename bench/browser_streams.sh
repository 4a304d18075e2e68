#!/usr/bin/env bash
# What browsers' picture streams cost against video-port viewers: one station with sixteen test
# cameras at 30 frames a second serves ten viewers per camera (160 in all, RATE frames a second at
# QUALITY) for a 10 s window after a warm-up, first on the video ports, then as browsers' MJPEG
# streams on the HTTP port (one camera each, multipart parts), in turns, REPEAT times each.
# Prints the station's CPU in each window, the frames per viewer, and the medians with their
# ratio.
#   bench/browser_streams.sh             (after cmake --build build)
# Environment: RATE (30), QUALITY (50), REPEAT (1), DISPLAY_RATE (2: the station's tiles drawn per
# second).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
rate="${RATE:-30}"
quality="${QUALITY:-50}"
repeat="${REPEAT:-1}"
cameras=16
viewers=10
warmup=5
window=10

source "$here/bench/station_common.sh"
require_built "$build/VyraServer" "$build/bench/seed_bench_station" "$build/bench/video_load"
enter_scratch_folder vyra-browsers

start_thirty_fps_station "$cameras" $((repeat * 2 * (warmup + window + 5) + 60))

ports=()
browsers=()
for run in $(seq 1 "$repeat"); do
    for kind in ports browsers; do
        if [ "$kind" = ports ]; then
            how=("$((base + 2))")
        else
            how=(--http "$base")
        fi
        out="$("$build/bench/video_load" --warmup "$warmup" --pid "$station_pid" "${how[@]}" \
            "$cameras" "$viewers" "$rate" "$quality" $((warmup + window)))"
        result="$(printf '%s\n' "$out" | sed -n 's/^RESULT //p')"
        cpu="$(field cpu_s "$result")"
        echo "run $run, $kind: station CPU ${cpu} s in $(field window_s "$result") s;" \
            "frames per viewer min $(field min_per_viewer "$result")" \
            "median $(field median_per_viewer "$result") max $(field max_per_viewer "$result");" \
            "$(field cpu_per_frame "$result") CPU s per frame delivered; failed $(field failed "$result")"
        if [ "$kind" = ports ]; then ports+=("$cpu"); else browsers+=("$cpu"); fi
        sleep 2
    done
done
p="$(median "${ports[@]}")"
b="$(median "${browsers[@]}")"
echo "median station CPU: $((cameras * viewers)) video-port viewers ${p} s," \
    "$((cameras * viewers)) browser streams ${b} s:" \
    "$(ratio "$b" "$p" 3) times"
