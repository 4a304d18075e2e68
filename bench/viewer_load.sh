#!/usr/bin/env bash
# The viewer watching sixteen test-pattern cameras at 4 frames per second (quality 25, what it
# asks for on connecting), on a virtual X screen: its CPU use as a share of one core over a fixed
# window after a warm-up, and the bytes it read, which show the pictures really came.
#   bench/viewer_load.sh            (after ./vyra test has built build/)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
warmup="${WARMUP_SECONDS:-10}"
seconds="${SECONDS_TO_RUN:-30}"
port="${FIRST_PORT:-24100}"
folder="$(mktemp -d /tmp/vyra-viewer-bench-XXXXXX)"
export XDG_DATA_HOME="$folder/data"
station=""
viewer=""
cleanup() {
    [ -n "$viewer" ] && kill "$viewer" 2>/dev/null || true
    [ -n "$station" ] && kill "$station" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$folder"
}
trap cleanup EXIT

cp "$here/build/VyraServer" "$folder/"
"$here/build/bench/seed_bench_station" "$folder" 16 30 "$port" 4 25
QT_QPA_PLATFORM=offscreen "$folder/VyraServer" 2> "$folder/station.log" &
station=$!
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$((port + 1))") 2>/dev/null && break
    sleep 0.1
done
"$here/build/VyraViewer" --register > /dev/null

ticks="$(getconf CLK_TCK)"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
read_bytes() { awk '/^rchar/ {print $2}' "/proc/$1/io"; }

xvfb-run -a -s "-screen 0 1280x1024x24" "$here/build/VyraViewer" "http://127.0.0.1:$port/" \
    2> "$folder/viewer.log" &
runner=$!
# xvfb-run starts the viewer as its child; find it.
for _ in $(seq 100); do
    viewer="$(pgrep -n -f "build/VyraViewer http://127.0.0.1:$port/" || true)"
    [ -n "$viewer" ] && [ "$viewer" != "$runner" ] && break
    sleep 0.1
done
sleep "$warmup"
cpu_before="$(cpu_ticks "$viewer")"
bytes_before="$(read_bytes "$viewer")"
sleep "$seconds"
cpu_after="$(cpu_ticks "$viewer")"
bytes_after="$(read_bytes "$viewer")"
awk -v c=$((cpu_after - cpu_before)) -v t="$ticks" -v s="$seconds" \
    'BEGIN { printf "viewer CPU: %.2f s in %d s = %.1f %% of one core\n", c / t, s, 100 * c / t / s }'
awk -v b=$((bytes_after - bytes_before)) -v s="$seconds" \
    'BEGIN { printf "viewer read: %.0f KB/s\n", b / s / 1024 }'
grep VmHWM "/proc/$viewer/status" | sed 's/^/viewer peak memory: /'
