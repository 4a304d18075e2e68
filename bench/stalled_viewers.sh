#!/usr/bin/env bash
# What viewers that stopped reading cost: one station with sixteen test cameras at 30 frames a
# second serves ten viewers per camera (30 frames a second, quality QUALITY) for a 10 s window
# after a warm-up, alone and then with STALLED viewers per camera at quality STALLED_QUALITY
# that never read, in turns, REPEAT times each. Prints the station's CPU in the window for both,
# the healthy viewers' frames in the window, and the medians with their ratio.
#   bench/stalled_viewers.sh             (after cmake --build build)
# Environment: QUALITY (50), STALLED (4, so 64 in all), STALLED_QUALITY (100), REPEAT (3),
# DISPLAY_RATE (2: the station's tiles drawn per second).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
quality="${QUALITY:-50}"
stalled="${STALLED:-4}"
stalled_quality="${STALLED_QUALITY:-100}"
repeat="${REPEAT:-3}"
cameras=16
viewers=10
# The stalled connections take pictures until the kernel's buffers on both ends are full, which
# takes a few seconds as the receiving end opens its window; the window measures what they cost
# once they are stalled.
warmup=8
window=10

source "$here/bench/station_common.sh"
require_built "$build/VyraServer" "$build/bench/seed_bench_station" "$build/bench/video_load"
enter_scratch_folder vyra-stalled

start_thirty_fps_station "$cameras" $((repeat * 2 * (warmup + window + 5) + 60))

alone=()
with=()
for run in $(seq 1 "$repeat"); do
    for kind in alone with; do
        extra=()
        [ "$kind" = with ] && extra=(--stalled "$stalled" --stalled-quality "$stalled_quality")
        out="$("$build/bench/video_load" --warmup "$warmup" --pid "$station_pid" "${extra[@]}" \
            $((base + 2)) "$cameras" "$viewers" 30 "$quality" $((warmup + window)))"
        result="$(printf '%s\n' "$out" | sed -n 's/^RESULT //p')"
        cpu="$(field cpu_s "$result")"
        echo "run $run, $kind: station CPU ${cpu} s in $(field window_s "$result") s;" \
            "healthy frames per viewer min $(field min_per_viewer "$result")" \
            "median $(field median_per_viewer "$result") max $(field max_per_viewer "$result")"
        if [ "$kind" = alone ]; then alone+=("$cpu"); else with+=("$cpu"); fi
        # The stalled connections close with the tool; the station notices before the next run.
        sleep 2
    done
done
a="$(median "${alone[@]}")"
w="$(median "${with[@]}")"
echo "median station CPU: alone ${a} s, with $((cameras * stalled)) stalled viewers ${w} s:" \
    "$(ratio "$w" "$a" 3) times"
