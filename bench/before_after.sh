#!/usr/bin/env bash
# The frame-path, fan-out, server-overhead and accept-rate benchmarks of revision REV against
# the current tree, in one run: both are built with the benches' flags (RelWithDebInfo, each in a build
# folder of its own; REV from a temporary worktree), then ROUNDS rounds run each benchmark once
# for either side, the side that goes first swapped every round, so that a shared machine's
# drift falls on both. Prints the medians over the rounds side by side with after / before.
#   bench/before_after.sh REV
#   unshare -n bash -c 'ip link set lo up && CORES=2,3 bench/before_after.sh 8a5623c'
# Environment: ROUNDS (3), CORES (unset: the benchmarks run on any core; a taskset list pins
# them, never the builds), JOBS (6: build jobs), FANOUT_FRAMES (300: fanout_bench's long cases),
# BENCHES ("frame_path fanout overhead accepts": which of them run), the server-overhead
# benchmark's own (VIEWERS, QUALITY, WARMUP, WINDOW, DISPLAY_RATE; each round runs it once,
# REPEAT=1, per side) and the accept-rate benchmark's (HELD_COUNTS, BURST; both sides are driven
# by the current tree's accept_rate). Loopback only.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# = 1 ] || { echo "usage: $0 REV" >&2; exit 2; }
rev="$(git -C "$here" rev-parse --verify "$1^{commit}")"
rounds="${ROUNDS:-3}"
jobs="${JOBS:-6}"
fanout_frames="${FANOUT_FRAMES:-300}"
benches="${BENCHES:-frame_path fanout overhead accepts}"
pin=()
[ -z "${CORES:-}" ] || pin=(taskset -c "$CORES")
source "$here/bench/station_common.sh"
enter_scratch_folder vyra-before-after
leave() {
    git -C "$here" worktree remove --force "$folder/before" 2> /dev/null || true
    leave_scratch_folder
}
trap leave EXIT

targets=(VyraServer seed_bench_station video_load epoll_frame_server frame_path_bench
         fanout_bench)
build_side() { # SOURCE BUILD [TARGET...]
    local source=$1 side=$2
    shift 2
    cmake -S "$source" -B "$side" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        > "$side.configure.log" 2>&1 || { cat "$side.configure.log" >&2; return 1; }
    cmake --build "$side" -j "$jobs" --target "${targets[@]}" "$@" > "$side.build.log" 2>&1 ||
        { tail -40 "$side.build.log" >&2; return 1; }
}
git -C "$here" worktree add --detach "$folder/before" "$rev" > /dev/null
echo "building $(git -C "$here" log -1 --format='%h %s' "$rev" | cut -c1-80) (before)"
build_side "$folder/before" "$folder/before-build"
echo "building the current tree $(git -C "$here" describe --always --dirty) (after)"
build_side "$here" "$folder/after-build" accept_rate
declare -A builds=([before]="$folder/before-build" [after]="$folder/after-build")

# Every reading goes into readings[SIDE|NAME] as one more word.
declare -A readings
names=()
record() { # SIDE NAME VALUE
    [ -n "$3" ] || return 0
    [[ " ${names[*]} " == *" $2 "* ]] || names+=("$2")
    readings[$1|$2]+="$3 "
}

# frame_path_bench: the median CPU time of each case over its own repetitions, in microseconds.
frame_path() { # SIDE
    local name cpu
    while IFS=, read -r name cpu; do
        record "$1" "frame path ${name} (us)" "$cpu"
    done < <(QT_QPA_PLATFORM=offscreen "${pin[@]}" "${builds[$1]}/bench/frame_path_bench" \
        --benchmark_color=false 2> /dev/null |
        awk '$1 ~ /_median$/ && $5 == "us" { sub(/_median$/, "", $1); print $1 "," $4 }')
}

# fanout_bench: how long SendFrame holds the camera lock in its two long cases, and whether every
# figure it checks came out as it should (1) or not (0).
fanout() { # SIDE
    local out status=0
    out="$(QT_QPA_PLATFORM=offscreen "${pin[@]}" "${builds[$1]}/bench/fanout_bench" \
        "$fanout_frames")" || status=$?
    record "$1" "fan-out figures as expected (1 yes)" "$([ "$status" = 0 ] && echo 1 || echo 0)"
    record "$1" "fan-out SendFrame, ten viewers one quality (ms)" "$(echo "$out" |
        awk '/^\(b, c\) ten viewers, one quality/ { c = 1 } c && /SendFrame duration/ {
            print $7; exit }')"
    record "$1" "fan-out SendFrame, ten viewers four steps (ms)" "$(echo "$out" |
        awk '/^\(b, c\) ten viewers, four quality steps/ { c = 1 } c && /SendFrame duration/ {
            print $7; exit }')"
}

# server_overhead.sh once: CPU seconds per delivered frame beyond capturing, in microseconds.
overhead() { # SIDE
    local line
    line="$(BUILD="${builds[$1]}" REPEAT=1 "${pin[@]}" "$here/bench/server_overhead.sh" 2> /dev/null |
        grep '^median CPU per delivered frame')"
    record "$1" "server overhead, station (us/frame)" "$(echo "$line" |
        awk '{ for (i = 1; i < NF; ++i) if ($i == "station") { print $(i + 1) * 1e6; exit } }')"
    record "$1" "server overhead, epoll floor encoding (us/frame)" "$(echo "$line" |
        awk '{ for (i = 1; i < NF; ++i) if ($i == "encoding") { print $(i + 1) * 1e6; exit } }')"
}

# accept_rate.sh once: for each count of held connections, connections answered a second in a
# burst, the owner's report right after it and SIGTERM to the end, in milliseconds.
accepts() { # SIDE
    local line held
    while read -r line; do
        held="$(echo "$line" | awk '{ print $2 }' | tr -d :)"
        # -1 and -: no answer, no end, the tool failed.
        record "$1" "accepts, $held held (answered/s)" "$(echo "$line" |
            awk '$3 != "-" { print $3 }')"
        record "$1" "accepts, $held held: owner's report (ms)" "$(echo "$line" | awk '{
            for (i = 1; i < NF; ++i) if ($i == "report" && $(i + 1) !~ /^-/) print $(i + 1) }')"
        record "$1" "accepts, $held held: SIGTERM to end (ms)" "$(echo "$line" |
            awk '$(NF - 1) !~ /^-/ { print $(NF - 1) }')"
    done < <(BUILD="${builds[$1]}" TOOLS="${builds[after]}" "${pin[@]}" \
        "$here/bench/accept_rate.sh" 2> /dev/null | grep '^held ')
}

for round in $(seq 1 "$rounds"); do
    sides=(before after)
    [ $((round % 2)) = 1 ] || sides=(after before)
    for bench in $benches; do
        for side in "${sides[@]}"; do
            echo "round $round of $rounds: $bench, $side"
            "$bench" "$side"
        done
    done
done

echo
printf '%-52s %12s %12s %8s\n' "median over $rounds round(s)" before after ratio
for name in "${names[@]}"; do
    # shellcheck disable=SC2086
    b="$(median ${readings[before|$name]:-})"
    # shellcheck disable=SC2086
    a="$(median ${readings[after|$name]:-})"
    printf '%-52s %12s %12s %8s\n' "$name" "$b" "$a" "$(ratio "$a" "$b")"
done
