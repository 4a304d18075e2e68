#!/usr/bin/env bash
# From a camera's first moving picture to the station's "MotionEvent 01 Start " line, with the
# camera capturing at 5 pictures a second: a station with one MJPEG camera that the tool serves
# on loopback, TRIALS (5) times.
#   bench/motion_start.sh            (after cmake --build build)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"
source "$here/bench/station_common.sh"
require_built "$build/VyraServer" "$build/bench/seed_bench_station" "$build/bench/motion_start_latency"
trials="${TRIALS:-5}"
enter_scratch_folder vyra-motion-start
first="$(free_ports 20)"
camera_port=$((first + 19))
# The camera listens before the station first looks for it.
"$build/bench/motion_start_latency" "$camera_port" $((first + 1)) "$trials" &
tool_pid=$!
BENCH_CAMERA_URL="http://127.0.0.1:$camera_port/" \
    start_bench_station station $((30 * trials + 60)) 1 5 "$first"
wait "$tool_pid"
