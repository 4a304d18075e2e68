#!/usr/bin/env bash
# Connect bursts against one station with sixteen test cameras at 30 frames a second: VIEWERS
# video connections per camera started at once (each asks for 30 frames a second and waits for
# its first whole picture), then CONTROLS control connections at once (each waits for the first
# line of the state report). Prints the time to the first answer (median, 90 %, most), how many
# waited over 100 ms and over a second, and the kernel's listen-queue overflows, for each of
# REPEAT runs on a fresh station, then the medians.
#   bench/connect_burst.sh             (after cmake --build build)
# Environment: VIEWERS (10), CONTROLS (500), REPEAT (3). Loopback only.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
viewers="${VIEWERS:-10}"
controls="${CONTROLS:-500}"
repeat="${REPEAT:-3}"
cameras=16

for tool in "$build/VyraServer" "$build/bench/seed_bench_station" "$build/bench/connect_burst"; do
    [ -x "$tool" ] || { echo "missing $tool: build first (cmake --build build)" >&2; exit 1; }
done
wanted=$((controls + cameras * viewers + 256))
[ "$(ulimit -Sn)" != unlimited ] && [ "$(ulimit -Sn)" -lt "$wanted" ] && ulimit -Sn "$wanted"
echo "listen queue limit (net.core.somaxconn): $(cat /proc/sys/net/core/somaxconn)"

source "$here/bench/station_common.sh"
enter_scratch_folder vyra-burst

results=()
for run in $(seq 1 "$repeat"); do
    base="$(free_ports 18)"
    start_bench_station "$folder/station" 120 "$cameras" 30 "$base" 30 50
    wait_listening $((base + 1)) 17
    # Every camera delivers pictures before the burst.
    sleep 3
    output="$("$build/bench/connect_burst" $((base + 1)) $((base + 2)) "$cameras" "$viewers" \
        "$controls" || true)"
    echo "run $run:"
    printf '%s\n' "$output" | grep -v '^RESULT' | sed 's/^/  /'
    results+=("$(printf '%s\n' "$output" | sed -n 's/^RESULT //p')")
    kill -TERM "$station_pid"
    wait "$guard_pid" || true
    guard_pid=""
done

median_of() { # KEY
    local values
    mapfile -t values < <(printf '%s\n' "${results[@]}" | tr ' ' '\n' | sed -n "s/^$1=//p")
    median "${values[@]}"
}
echo "medians of $repeat runs:"
echo "  video ($((cameras * viewers)) at once): first picture median $(median_of video_median_ms) ms," \
    "most $(median_of video_most_ms) ms, over 100 ms $(median_of video_over_100ms)," \
    "none $(median_of video_none), listen overflows $(median_of video_overflows)"
echo "  control ($controls at once): first line median $(median_of control_median_ms) ms," \
    "most $(median_of control_most_ms) ms, none $(median_of control_none)," \
    "listen overflows $(median_of control_overflows)"
