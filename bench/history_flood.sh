#!/usr/bin/env bash
# What a connection flood costs the user history: one station without cameras takes SECONDS of
# connections that come and go at once, from 127.0.0.1, on its control port, its HTTP port and
# camera 1's video port. Prints the connections made, the history's bytes and lines written
# during the flood and per second, and what the station wrote by the time it closed.
#   bench/history_flood.sh             (after cmake --build build)
# Environment: SECONDS_FLOOD (10), STATION (the VyraServer to run: $BUILD/VyraServer). Loopback
# only: run it inside `unshare -n` after `ip link set lo up`.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
seconds="${SECONDS_FLOOD:-10}"
station_program="${STATION:-$build/VyraServer}"

source "$here/bench/station_common.sh"
require_built "$station_program" "$build/bench/seed_bench_station" "$build/bench/connection_flood"
enter_scratch_folder vyra-history-flood

history_bytes() { cat "$folder"/station/History/*.ini 2> /dev/null | wc -c; }
history_lines() { cat "$folder"/station/History/*.ini 2> /dev/null | wc -l; }

base="$(free_ports 18)"
mkdir -p "$folder/station"
cp "$station_program" "$folder/station/VyraServer"
"$build/bench/seed_bench_station" "$folder/station" 0 1 "$base"
QT_QPA_PLATFORM=offscreen timeout -s TERM $((seconds + 60)) "$folder/station/VyraServer" \
    > "$folder/station.log" 2>&1 &
guard_pid=$!
station_pid="$(served_pid "$guard_pid")"
[ -n "$station_pid" ] || { echo "the station did not start" >&2; exit 1; }
wait_listening "$base" 3

bytes_before="$(history_bytes)"
lines_before="$(history_lines)"
result="$("$build/bench/connection_flood" "$seconds" $((base + 1)) "$base" $((base + 2)))"
bytes_flood=$(($(history_bytes) - bytes_before))
lines_flood=$(($(history_lines) - lines_before))
kill -TERM "$station_pid"
wait "$guard_pid" || true
guard_pid=""
bytes_closed=$(($(history_bytes) - bytes_before))
lines_closed=$(($(history_lines) - lines_before))

connections="$(field connections "$result")"
echo "connections: $connections in $seconds s ($(ratio "$connections" "$seconds" 0) a second)," \
    "$(field refused "$result") refused"
echo "history during the flood: $bytes_flood bytes, $lines_flood lines;" \
    "$(ratio "$bytes_flood" "$seconds" 0) bytes a second"
echo "history by the station's close: $bytes_closed bytes, $lines_closed lines"
