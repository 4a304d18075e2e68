#!/usr/bin/env bash
# What the shared transform saves the whole station: sixteen test cameras at 30 frames a second,
# VIEWERS per camera at rate 30, once with the viewers spread over the four quality steps and once
# all at quality 25; each time the station encoding through its shared transform and, with
# VYRA_JPEG_ENCODER=plain, with libjpeg-turbo's own compression of the same planes. The two
# encoders alternate (their order swapped every run) REPEAT times, so drift of a shared machine
# falls on both. CPU is the station's user + system over WINDOW seconds after WARMUP.
#   bench/encoder_compare.sh              (after cmake --build build)
# Environment: VIEWERS (10), WARMUP (3), WINDOW (10), REPEAT (5), DISPLAY_RATE (2). Loopback only.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
viewers="${VIEWERS:-10}"
warmup="${WARMUP:-3}"
window="${WINDOW:-10}"
repeat="${REPEAT:-5}"
cameras=16
deadline=$((warmup + window + 40))
source "$here/bench/station_common.sh"
require_built "$build/VyraServer" "$build/bench/seed_bench_station" "$build/bench/video_load"
enter_scratch_folder vyra-encoders

# Prints "CPU-SECONDS FRAMES" of one station serving QUALITIES with ENCODER.
measure() { # ENCODER QUALITIES
    local result
    VYRA_JPEG_ENCODER="$1" start_thirty_fps_station "$cameras" "$deadline"
    result="$("$build/bench/video_load" --warmup "$warmup" --pid "$station_pid" $((base + 2)) \
        "$cameras" "$viewers" 30 "$2" $((warmup + window)) | sed -n 's/^RESULT //p')"
    kill -TERM "$station_pid"
    wait "$guard_pid" || true
    guard_pid=""
    echo "$(field cpu_s "$result") $(field frames "$result")"
}

declare -A cpu frames per_frame run_cpu run_ratios
for run in $(seq 1 "$repeat"); do
    order=(shared plain)
    [ $((run % 2)) = 0 ] && order=(plain shared)
    for qualities in 25,50,75,100 25; do
        for encoder in "${order[@]}"; do
            read -r c f <<< "$(measure "$encoder" "$qualities")"
            echo "run $run, qualities $qualities, $encoder: ${c} s CPU, $f frames"
            cpu[$encoder,$qualities]+="$c "
            frames[$encoder,$qualities]+="$f "
            per_frame[$encoder,$qualities]+="$(awk -v c="$c" -v f="$f" \
                'BEGIN { printf "%.4g", (f > 0 ? c * 1e6 / f : 0) }') "
            run_cpu[$encoder]="$c"
        done
        run_ratios[$qualities]+="$(ratio "${run_cpu[shared]}" "${run_cpu[plain]}" 3) "
    done
done

echo
printf '%-14s %-7s %12s %10s %12s\n' qualities encoder "CPU s (med)" frames "us/frame"
for qualities in 25,50,75,100 25; do
    for encoder in shared plain; do
        # shellcheck disable=SC2086
        printf '%-14s %-7s %12s %10s %12s\n' "$qualities" "$encoder" \
            "$(median ${cpu[$encoder,$qualities]})" "$(median ${frames[$encoder,$qualities]})" \
            "$(median ${per_frame[$encoder,$qualities]})"
    done
    # shellcheck disable=SC2086
    echo "  shared/plain: CPU $(ratio "$(median ${cpu[shared,$qualities]})" \
        "$(median ${cpu[plain,$qualities]})" 3), per frame" \
        "$(ratio "$(median ${per_frame[shared,$qualities]})" \
        "$(median ${per_frame[plain,$qualities]})" 3); median of the runs' CPU ratios" \
        "$(median ${run_ratios[$qualities]}) (runs: ${run_ratios[$qualities]% })"
done
