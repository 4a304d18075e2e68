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

folder="$(mktemp -d /tmp/vyra-idle-XXXXXX)"
cd "$folder"
guard_pid=""
cleanup() {
    if [ -n "$guard_pid" ] && kill -0 "$guard_pid" 2> /dev/null; then
        kill -TERM "$guard_pid" 2> /dev/null || true
        wait "$guard_pid" 2> /dev/null || true
    fi
    rm -rf "$folder"
}
trap cleanup EXIT

# First port of 18 consecutive ones that no TCP socket uses, below the ephemeral range.
base=""
for candidate in $(seq 20000 100 31900); do
    if ss -Htan | awk -v lo="$candidate" -v hi=$((candidate + 17)) \
        '{ n = split($4, a, ":"); if (a[n] >= lo && a[n] <= hi) busy = 1 } END { exit busy }'; then
        base="$candidate"
        break
    fi
done
[ -n "$base" ] || { echo "no free ports" >&2; exit 1; }

mkdir station
cp "$build/VyraServer" station/
"$build/bench/seed_bench_station" station "$cameras" 30 "$base"
QT_QPA_PLATFORM=offscreen timeout -s TERM $((hold + 90)) station/VyraServer > station.log 2>&1 &
guard_pid=$!
station_pid=""
for tries in $(seq 1 50); do
    station_pid="$(pgrep -P "$guard_pid" || true)"
    [ -n "$station_pid" ] && break
    sleep 0.05
done
[ -n "$station_pid" ] || { echo "the station did not start" >&2; exit 1; }
for tries in $(seq 1 150); do
    listening="$(ss -Htln | awk -v lo=$((base + 1)) -v hi=$((base + 17)) \
        '{ n = split($4, a, ":"); if (a[n] >= lo && a[n] <= hi) print a[n] }' | sort -u | wc -l)"
    [ "$listening" -ge 17 ] && break
    sleep 0.1
done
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
