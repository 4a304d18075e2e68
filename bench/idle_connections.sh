#!/usr/bin/env bash
# One station with sixteen test cameras at 30 frames a second holds CONTROLS idle control
# connections and VIDEO_PER_CAMERA idle video connections per camera (rate 0) for HOLD seconds:
# every connection must stay open, a fresh control connection must still get the GetServerState
# report, and the station's memory per connection is printed (VmRSS before and after).
#   bench/idle_connections.sh             (after cmake --build build)
# Environment: CONTROLS (1000), VIDEO_PER_CAMERA (50), HOLD (10). Loopback only; the station is
# stopped by SIGTERM at the end and by its own deadline whatever happens.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
controls="${CONTROLS:-1000}"
per_camera="${VIDEO_PER_CAMERA:-50}"
hold="${HOLD:-10}"
cameras=16

for tool in "$build/VyraServer" "$build/bench/seed_bench_station" \
    "$build/bench/idle_connections"; do
    [ -x "$tool" ] || { echo "missing $tool: build first (cmake --build build)" >&2; exit 1; }
done

# Every connection is a descriptor on both sides; the station inherits this limit.
wanted=$((controls + cameras * per_camera + 256))
hard="$(ulimit -Hn)"
if [ "$hard" != unlimited ] && [ "$hard" -lt "$wanted" ]; then
    echo "the hard descriptor limit $hard is below the $wanted needed" >&2
    exit 1
fi
[ "$(ulimit -Sn)" != unlimited ] && [ "$(ulimit -Sn)" -lt "$wanted" ] && ulimit -Sn "$wanted"
echo "descriptor limit: $(ulimit -Sn)"

source "$here/bench/station_common.sh"
enter_scratch_folder vyra-idle

base="$(free_ports 18)"

start_bench_station "$folder/station" $((hold + 90)) "$cameras" 30 "$base"
wait_listening $((base + 1)) 17
# The cameras start after the listeners; memory is taken once they run.
sleep 3

status=0
"$build/bench/idle_connections" "$station_pid" $((base + 1)) $((base + 2)) "$cameras" \
    "$controls" "$per_camera" "$hold" || status=$?

kill -TERM "$station_pid"
wait "$guard_pid" || true
guard_pid=""
history="$(cat station/History/*.ini 2> /dev/null || true)"
count() { printf '%s\n' "$history" | grep -c "$1" || true; }
echo "station history: control connected $(count 'CONTROL CONNECTED'), disconnected" \
    "$(count 'CONTROL DISCONNECTED'); video connected $(count 'VIDEO [0-9]* CONNECTED')," \
    "disconnected $(count 'VIDEO [0-9]* DISCONNECTED'); closed in order: $(count 'PROGRAM CLOSED')"
exit "$status"
