#!/usr/bin/env bash
# What serving viewers costs the station against the floor: the station's CPU per delivered
# frame beyond its CPU when capturing with no viewer, against build/bench/epoll_frame_server
# (one thread and epoll sending pictures made before it starts, with the same header, commands
# and pacing) serving the same viewers: sixteen cameras at 30 frames a second, VIEWERS per
# camera at 30 frames a second and quality QUALITY, WINDOW seconds measured after WARMUP.
# REPEAT runs of each, then the medians and their ratio.
#   bench/server_overhead.sh             (after cmake --build build)
# Environment: VIEWERS (10), QUALITY (50), WARMUP (3), WINDOW (10), REPEAT (3). Loopback only.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
viewers="${VIEWERS:-10}"
quality="${QUALITY:-50}"
warmup="${WARMUP:-3}"
window="${WINDOW:-10}"
repeat="${REPEAT:-3}"
cameras=16
deadline=$((3 * (warmup + window) + 60))

for tool in "$build/VyraServer" "$build/bench/seed_bench_station" "$build/bench/video_load" \
    "$build/bench/epoll_frame_server"; do
    [ -x "$tool" ] || { echo "missing $tool: build first (cmake --build build)" >&2; exit 1; }
done

source "$here/bench/station_common.sh"
enter_scratch_folder vyra-overhead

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

station_costs=()
floor_costs=()
for run in $(seq 1 "$repeat"); do
    echo "run $run:"
    base="$(free_ports 18)"
    start_bench_station "$folder/station" "$deadline" "$cameras" 30 "$base" 30 100
    wait_listening $((base + 1)) 17
    idle="$(idle_cpu "$station_pid")"
    station_costs+=("$(served "$station_pid" $((base + 2)) "$idle" station)")
    kill -TERM "$station_pid"
    wait "$guard_pid" || true

    base="$(free_ports 16)"
    timeout -s TERM "$deadline" "$build/bench/epoll_frame_server" "$base" "$cameras" 30 \
        "$deadline" &
    guard_pid=$!
    floor_pid="$(served_pid "$guard_pid")"
    wait_listening "$base" 16
    idle="$(idle_cpu "$floor_pid")"
    floor_costs+=("$(served "$floor_pid" "$base" "$idle" "epoll server")")
    kill -TERM "$floor_pid"
    wait "$guard_pid" || true
    guard_pid=""
done

median() {
    sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
s="$(printf '%s\n' "${station_costs[@]}" | median)"
f="$(printf '%s\n' "${floor_costs[@]}" | median)"
echo "median CPU per delivered frame beyond capturing: station ${s} s, epoll server ${f} s:" \
    "$(awk -v s="$s" -v f="$f" 'BEGIN { printf "%.2f", s / f }') times"
