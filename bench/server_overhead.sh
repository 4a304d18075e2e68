#!/usr/bin/env bash
# What serving viewers costs the station against the floor: the station's CPU per delivered
# frame beyond its CPU when capturing with no viewer, against build/bench/epoll_frame_server (one
# thread and epoll, with the same header, commands and pacing) serving the same viewers, in two
# ways: sending pictures made before it starts (the cost of serving and nothing else), and
# encoding every frame once per quality step in use as the station does (the same job). Both
# floors send the pictures the station's cameras show: each camera's test pattern is drawn
# into a file first with the same source. Sixteen cameras at 30 frames a second, VIEWERS per
# camera at 30 frames a second and quality QUALITY, WINDOW seconds measured after WARMUP.
# REPEAT runs of each, the three one after the other in every run; the ratios are the medians of
# each run's own ratios, so that a machine whose speed drifts between runs does not put one run's
# station against another run's floor.
#   bench/server_overhead.sh             (after cmake --build build)
# Environment: VIEWERS (10), QUALITY (50), WARMUP (3), WINDOW (10), REPEAT (3), DISPLAY_RATE (2:
# the station's tile drawing rate; drawing is no part of serving, and drawing every frame adds
# its own spread to both of the station's windows). Loopback only.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
viewers="${VIEWERS:-10}"
quality="${QUALITY:-50}"
warmup="${WARMUP:-3}"
window="${WINDOW:-10}"
repeat="${REPEAT:-3}"
display_rate="${DISPLAY_RATE:-2}"
cameras=16
deadline=$((3 * (warmup + window) + 60))

for tool in "$build/VyraServer" "$build/bench/seed_bench_station" "$build/bench/video_load" \
    "$build/bench/epoll_frame_server"; do
    [ -x "$tool" ] || { echo "missing $tool: build first (cmake --build build)" >&2; exit 1; }
done

source "$here/bench/station_common.sh"
enter_scratch_folder vyra-overhead

# The pictures of the patterns the bench station's cameras draw, for the floors.
draw_scenes "$folder/scenes" "${bench_patterns[@]}"

# Seconds of CPU per frame beyond the idle CPU, from video_load's result against PID.
served() { # PID FIRST-VIDEO-PORT IDLE-CPU LABEL
    local pid=$1 port=$2 idle=$3 label=$4 result cpu frames
    result="$("$build/bench/video_load" --warmup "$warmup" --pid "$pid" "$port" "$cameras" \
        "$viewers" 30 "$quality" $((warmup + window)) | sed -n 's/^RESULT //p')"
    cpu="$(field cpu_s "$result")"
    frames="$(field frames "$result")"
    awk -v c="$cpu" -v i="$idle" -v f="$frames" -v w="$window" -v l="$label" \
        -v m="$(field min_per_viewer "$result")" 'BEGIN {
            printf "  %s: idle %.2f s, with viewers %.2f s, %d frames (least per viewer %d):" \
                " %.3g s per frame\n", l, i, c, f, m, (c - i) / f > "/dev/stderr"
            printf "%.6g\n", (c - i) / f }'
}

# The floor served the viewers for one run, made pictures or encoding (--encode).
floor_cost() { # LABEL [--encode]
    local label=$1 idle
    shift
    start_epoll_floor "$folder/scenes" "$cameras" 30 "$deadline" "$@"
    idle="$(idle_cpu "$floor_pid")"
    served "$floor_pid" "$floor_base" "$idle" "$label"
    kill -TERM "$floor_pid"
    wait "$guard_pid" || true
    guard_pid=""
}

station_costs=()
made_costs=()
encoding_costs=()
made_ratios=()
encoding_ratios=()
floor_ratios=()
for run in $(seq 1 "$repeat"); do
    echo "run $run:"
    base="$(free_ports 18)"
    start_bench_station "$folder/station" "$deadline" "$cameras" "30:$display_rate" "$base" 30 \
        100
    wait_listening $((base + 1)) 17
    idle="$(idle_cpu "$station_pid")"
    station_costs+=("$(served "$station_pid" $((base + 2)) "$idle" station)")
    kill -TERM "$station_pid"
    wait "$guard_pid" || true
    made_costs+=("$(floor_cost "epoll server, made pictures")")
    encoding_costs+=("$(floor_cost "epoll server, encoding" --encode)")
    made_ratios+=("$(ratio "${station_costs[-1]}" "${made_costs[-1]}")")
    encoding_ratios+=("$(ratio "${station_costs[-1]}" "${encoding_costs[-1]}")")
    floor_ratios+=("$(ratio "${encoding_costs[-1]}" "${made_costs[-1]}")")
    echo "  station against made pictures ${made_ratios[-1]} times, against encoding" \
        "${encoding_ratios[-1]} times; the floor that encodes against made pictures" \
        "${floor_ratios[-1]} times"
done

s="$(median "${station_costs[@]}")"
m="$(median "${made_costs[@]}")"
e="$(median "${encoding_costs[@]}")"
echo "median CPU per delivered frame beyond capturing: station ${s} s; epoll server with made" \
    "pictures ${m} s, encoding ${e} s"
echo "median of the runs' ratios: station against made pictures" \
    "$(median "${made_ratios[@]}") times, against encoding" \
    "$(median "${encoding_ratios[@]}") times"
# Serving with encoding costs at least the encoding: what the floor that encodes reads against
# made pictures is about the least a server encoding with the station's codec can read there.
echo "the floor that encodes against made pictures (about the least a server encoding as the" \
    "station does can read there), median of the runs: $(median "${floor_ratios[@]}") times"
