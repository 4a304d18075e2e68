#!/usr/bin/env bash
# How fast one station with a test camera takes new control connections while it holds HELD
# idle ones, for each count in HELD_COUNTS: BURST connections at once, each asking for the state
# report (connections answered a second), how long the owner's report took right after that
# burst, and how long the station took to end on SIGTERM sent in the middle of a second burst.
# Each count runs on a fresh station.
#   bench/accept_rate.sh             (after cmake --build build)
#   unshare -n bash -c 'ip link set lo up && bench/accept_rate.sh'
# Environment: HELD_COUNTS ("100 20000"), BURST (2000), BUILD (build: the station's build),
# TOOLS (BUILD: where bench/accept_rate is, so that an older station can be measured with it).
# The descriptor limit is raised as far as the system lets: its hard limit (as root, up to what
# the counts need) and the soft one to it; a count the limit cannot hold is lowered and said.
# Loopback only.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
tools="${TOOLS:-$build}"
held_counts="${HELD_COUNTS:-100 20000}"
burst="${BURST:-2000}"

require_tools() {
    local tool
    for tool in "$build/VyraServer" "$build/bench/seed_bench_station" "$tools/bench/accept_rate"; do
        [ -x "$tool" ] || { echo "missing $tool: build first (cmake --build build)" >&2; exit 1; }
    done
}
require_tools

# The station keeps an eighth of its limit from peers; room for the connections, the burst
# twice and the station's own.
most=0
for held in $held_counts; do
    [ "$held" -gt "$most" ] && most=$held
done
wanted=$(((most + 2 * burst + 1000) * 8 / 7))
if [ "$(ulimit -Hn)" != unlimited ] && [ "$(ulimit -Hn)" -lt "$wanted" ]; then
    ulimit -Hn "$wanted" 2> /dev/null || true
fi
hard="$(ulimit -Hn)"
[ "$hard" = unlimited ] && hard=1048576
ulimit -Sn "$hard"
echo "descriptor limit: $hard (the station raises its soft limit to it)"

source "$here/bench/station_common.sh"
enter_scratch_folder vyra-accepts

for held in $held_counts; do
    fits=$((hard * 7 / 8 - 2 * burst - 1000))
    if [ "$held" -gt "$fits" ]; then
        echo "$held held connections do not fit the limit of $hard: $fits instead"
        held=$fits
    fi
    base="$(free_ports 18)"
    start_bench_station "$folder/station" 1800 1 10 "$base"
    wait_listening $((base + 1)) 2
    sleep 2
    output="$("$tools/bench/accept_rate" "$station_pid" $((base + 1)) "$held" "$burst" --term ||
        true)"
    printf '%s\n' "$output" | grep -v '^RESULT' | sed 's/^/  /'
    result="$(printf '%s\n' "$output" | sed -n 's/^RESULT //p')"
    # -1: no answer, or no end within the tool's time; - : the tool failed (said above).
    value() { # KEY
        local got
        got="$(field "$1" "$result")"
        echo "${got:--}"
    }
    echo "held $held: $(value accepts_per_second) connections answered a second," \
        "owner's report $(value owner_ms) ms, SIGTERM to end $(value end_ms) ms"
    # Ended by the SIGTERM, or else by force.
    kill -KILL "$station_pid" 2> /dev/null || true
    wait "$guard_pid" 2> /dev/null || true
    guard_pid=""
done
