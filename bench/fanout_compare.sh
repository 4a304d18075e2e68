#!/usr/bin/env bash
# Sixteen test cameras at 30 frames a second, VIEWERS viewers on every video port asking for
# rate 30: the station's CPU seconds per delivered frame and peak memory, against one
# gst-launch-1.0 process doing the same job with stock elements (test source, JPEG encoder,
# multipart muxer, TCP server sink; with mixed qualities one encoder and port per quality).
# Once with quality 25, once with the qualities spread over 25,50,75,100. CPU is user + system
# of the serving process only (/proc/PID/stat), over WINDOW seconds after WARMUP seconds of
# streaming; frames are those video_load counted in the same window. The station's own cost
# without viewers (capture, conversion, preview) is measured first, over the same window.
#   bench/fanout_compare.sh               (after cmake --build build)
#   PROFILE=1 bench/fanout_compare.sh     also perf profiles of both quality-25 windows
# Environment: WARMUP (3), WINDOW (10), VIEWERS (10 per camera), REPEAT (1: runs of each pair,
# ours and the pipeline alternating; the summary gives the median ratio), DISPLAY_RATE (2: the
# station's tile drawing rate; 30 shows what drawing every frame costs), PIPELINE_FORMAT (I420:
# the pipeline's encoder gets the format it takes without any colour conversion and writes the
# same 4:2:0 JPEG as the station; BGR makes its sources draw what the station's cameras draw,
# and its encoder then writes full-resolution colour), PATTERN (unset: sixteen different test
# patterns on both sides; a pattern's name, such as ball, puts that one on every camera of
# both). Without viewers both sides are measured too: capture and, for the pipeline, the
# encoding it does whether anyone watches or not; and in every run the sixteen test sources
# alone, in either format, show how much of each side's CPU is drawing the test patterns, and
# the ratio of what each side spends beyond that is printed beside the whole ratio. Every run
# also measures build/bench/epoll_frame_server --encode, one thread converting, encoding and
# sending the same patterns' pictures to the same viewers, which with the station's test
# sources added is what a station with no work of its own beyond serving would read against the
# pipeline; without viewers the sources alone are the least any station can read. All traffic
# stays on 127.0.0.1 and every process is stopped by its own deadline. The "machine"
# line of each run is a rough sign (tick-sampled, about +-1 s) of other work on the host during
# the window.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build}"
warmup="${WARMUP:-3}"
window="${WINDOW:-10}"
viewers="${VIEWERS:-10}"
profile="${PROFILE:-0}"
display_rate="${DISPLAY_RATE:-2}"
pipeline_format="${PIPELINE_FORMAT:-I420}"
cameras=16
rate=30
seconds=$((warmup + window))
# Hard deadline of every server started here, whatever happens to this script.
deadline=$((2 * seconds + 30))
source "$here/bench/station_common.sh"
patterns=("${bench_patterns[@]}")
if [ -n "${PATTERN:-}" ]; then
    patterns=()
    for camera in $(seq 1 "$cameras"); do patterns+=("$PATTERN"); done
    export BENCH_PATTERN="$PATTERN"
fi

require_built "$build/VyraServer" "$build/bench/seed_bench_station" "$build/bench/video_load" \
    "$build/bench/epoll_frame_server"
command -v gst-launch-1.0 > /dev/null || { echo "gst-launch-1.0 not found" >&2; exit 1; }
if [ "$profile" = 1 ] && ! command -v perf > /dev/null; then
    echo "PROFILE=1 needs perf" >&2
    exit 1
fi

enter_scratch_folder vyra-fanout
draw_scenes "$folder/scenes" "${patterns[@]}"

# Where the CPU went in a perf recording, in shares and in seconds of the window's CPU.
profile_report() {
    local data=$1 cpu=$2
    echo "  where the CPU went (perf, share of samples -> seconds of the ${cpu} s):"
    perf report -i "$data" --no-children --sort dso --stdio -g none 2> /dev/null |
        awk -v cpu="$cpu" '/^ *[0-9.]+%/ {
            share = $1 + 0; dso = $2
            if (dso ~ /turbojpeg|libjpeg|libyuv/) g = "JPEG encoding (with its colour conversion)"
            else if (dso ~ /orcexec|libgstvideo-/) g = "colour conversion and scaling"
            else if (dso ~ /videotestsrc/) g = "test picture generation"
            else if (dso ~ /Qt6Gui|Qt6Widgets|qoffscreen/) g = "preview drawing (Qt)"
            else if (dso ~ /kernel/) g = "kernel (see below)"
            else if (dso ~ /^libc/) g = "libc: memcpy, memset, malloc"
            else if (dso ~ /VyraServer/) g = "station code"
            else if (dso ~ /gsttcp|gstmultipart/) g = "tcp sink and multipart muxer"
            else g = "GStreamer, GLib, Qt core and the rest"
            sum[g] += share
        } END {
            for (g in sum) printf "    %5.1f%%  %5.2f s  %s\n", sum[g], sum[g] * cpu / 100, g
        }' |
        sort -rn
    echo "  kernel entry points (inclusive, they may overlap):"
    perf report -i "$data" --children --sort sym --stdio -g none 2> /dev/null |
        awk -v cpu="$cpu" '/^ *[0-9.]+%/ {
            name = $NF
            wanted = "^(__sys_sendmsg|do_sys_poll|__x64_sys_futex|ksys_write|ksys_read|__schedule)$"
            if (name ~ wanted && !(name in seen)) {
                seen[name] = 1
                printf "    %5.1f%%  %5.2f s  %s\n", $1, $1 * cpu / 100, name
            }
        }'
}

# gst-launch-1.0 words for camera CAMERA's test source (0-based) drawing in FORMAT.
test_source() { # CAMERA FORMAT
    echo "videotestsrc is-live=true pattern=${patterns[$1]} !" \
        "video/x-raw,format=$2,width=320,height=240,framerate=$rate/1"
}

# Measures PID, which serves as SIDE (station or pipeline) under guard_pid: with MEASURE_IDLE 1
# first its CPU without viewers (printed with WHAT it spends it on, kept in IDLE_CPU) and, with
# PROFILE=1, a perf recording of the window with viewers; then video_load at QUALITIES with the
# arguments after WHAT before its own. Stops PID with SIGNAL and sets RESULT.
measure_serving() { # SIDE PID SIGNAL QUALITIES MEASURE_IDLE WHAT VIDEO_LOAD_ARG...
    local side=$1 pid=$2 signal=$3 qualities=$4 idle=$5 what=$6 out perf_pid=""
    shift 6
    IDLE_CPU=""
    if [ "$idle" = 1 ]; then
        IDLE_CPU="$(idle_cpu "$pid")"
        echo "$side, no viewers: ${IDLE_CPU} s CPU in ${window} s ($what)"
        if [ "$profile" = 1 ]; then
            (sleep "$warmup"; perf record -q -F 499 -g -p "$pid" -o "$folder/$side.perf" \
                -- sleep $((window - 1)) > /dev/null 2>&1) &
            perf_pid=$!
        fi
    fi
    out="$("$build/bench/video_load" --warmup "$warmup" --pid "$pid" "$@" "$cameras" "$viewers" \
        "$rate" "$qualities" "$seconds")" || true
    [ -z "$perf_pid" ] || wait "$perf_pid" || true
    kill "-$signal" "$pid"
    wait "$guard_pid" || true
    guard_pid=""
    echo "$out" | grep -E "^(viewers|window|pid|machine)" | sed "s/^/  $side: /"
    RESULT="$(echo "$out" | grep '^RESULT')"
    if [ -n "$perf_pid" ]; then
        profile_report "$folder/$side.perf" "$(field cpu_s "$RESULT")"
    fi
}

measure_station() { # QUALITIES MEASURE_IDLE
    local qualities=$1 idle=$2 base
    base="$(free_ports 18)"
    start_bench_station "$folder/station" "$deadline" "$cameras" "$rate:$display_rate" "$base" \
        30 100
    wait_listening $((base + 1)) 17
    measure_serving station "$station_pid" TERM "$qualities" "$idle" \
        "capture, conversion, preview" $((base + 2))
    [ -z "$IDLE_CPU" ] || station_idle+=("$IDLE_CPU")
}

measure_pipeline() { # QUALITIES MEASURE_IDLE
    local qualities=$1 idle=$2 list steps base camera step port args=()
    IFS=, read -r -a list <<< "$qualities"
    steps=${#list[@]}
    base="$(free_ports $((cameras * steps)))"
    for camera in $(seq 0 $((cameras - 1))); do
        args+=($(test_source "$camera" "$pipeline_format"))
        if [ "$steps" = 1 ]; then
            args+=('!' jpegenc "quality=${list[0]}" '!' multipartmux '!'
                   tcpserversink host=127.0.0.1 "port=$((base + camera))")
        else
            args+=('!' tee "name=t$camera")
            for step in $(seq 0 $((steps - 1))); do
                port=$((base + camera * steps + step))
                args+=("t$camera." '!' queue '!' jpegenc "quality=${list[$step]}" '!'
                       multipartmux '!' tcpserversink host=127.0.0.1 "port=$port")
            done
        fi
    done
    timeout -s INT "$deadline" gst-launch-1.0 -q "${args[@]}" > "$folder/pipeline.log" 2>&1 &
    guard_pid=$!
    wait_listening "$base" $((cameras * steps))
    measure_serving pipeline "$(served_pid "$guard_pid")" INT "$qualities" "$idle" \
        "capture, conversion, encoding" --multipart "$base"
    [ -z "$IDLE_CPU" ] || pipeline_idle+=("$IDLE_CPU")
}

# The floor of the station's own work: build/bench/epoll_frame_server, one thread and epoll,
# converting and encoding the pictures the cameras draw (drawn once beforehand) as the station
# does and sending them to the same viewers. With the test sources' own CPU added, it is what a
# station that drew the same patterns and did nothing but serve would spend.
measure_floor() { # QUALITIES
    start_epoll_floor "$folder/scenes" "$cameras" "$rate" "$deadline" --encode
    measure_serving floor "$floor_pid" TERM "$1" 0 "" "$floor_base"
}

# CPU seconds of the sixteen test sources alone in FORMAT (no station, no encoder), over the
# window: what each side pays for drawing its test patterns before doing any work of its own.
measure_sources() { # FORMAT
    local format=$1 camera gpid args=()
    for camera in $(seq 0 $((cameras - 1))); do
        args+=($(test_source "$camera" "$format") '!' fakesink sync=false)
    done
    timeout -s INT "$deadline" gst-launch-1.0 -q "${args[@]}" > "$folder/sources.log" 2>&1 &
    guard_pid=$!
    gpid="$(served_pid "$guard_pid")"
    idle_cpu "$gpid"
    kill -INT "$gpid"
    wait "$guard_pid" || true
    guard_pid=""
}

# One line per run: label, s/frame ours, s/frame pipeline, ratio, peak memories, rough CPU of
# the rest of the machine in the two windows, CPU seconds ours and pipeline, the ratio of what
# each spends beyond its test sources, the sources' CPU seconds in either format, and the ratio
# the floor with the station's test sources reads against the pipeline.
runs=()
station_idle=()
pipeline_idle=()
compare() { # QUALITIES LABEL MEASURE_IDLE
    local ours theirs floor station_sources pipeline_sources
    measure_station "$1" "$3"
    ours="$RESULT"
    measure_pipeline "$1" "$3"
    theirs="$RESULT"
    measure_floor "$1"
    floor="$RESULT"
    # The sources alone in the same run as the readings they are subtracted from: on a busy
    # host one reading taken at the end says little about windows minutes earlier.
    station_sources="$(measure_sources BGR)"
    pipeline_sources="$(measure_sources "$pipeline_format")"
    runs+=("$(awk -v label="$2" \
        -v oc="$(field cpu_s "$ours")" -v of="$(field frames "$ours")" \
        -v om="$(field vmhwm_kb "$ours")" -v oo="$(field others_cpu_s "$ours")" \
        -v pc="$(field cpu_s "$theirs")" -v pf="$(field frames "$theirs")" \
        -v pm="$(field vmhwm_kb "$theirs")" -v po="$(field others_cpu_s "$theirs")" \
        -v os="$station_sources" -v ps="$pipeline_sources" \
        -v fc="$(field cpu_s "$floor")" -v ff="$(field frames "$floor")" 'BEGIN {
            o = of > 0 ? oc / of : 0; p = pf > 0 ? pc / pf : 0
            ob = of > 0 ? (oc - os) / of : 0; pb = pf > 0 ? (pc - ps) / pf : 0
            f = ff > 0 ? (fc + os) / ff : 0
            printf "%s|%.4g|%.4g|%.3f|%d|%d|%.2f|%.2f|%.2f|%.2f|%.3f|%.2f|%.2f|%.3f|%.2f", label,
                o, p, (p > 0 ? o / p : 0), om, pm, oo, po, oc, pc, (pb > 0 ? ob / pb : 0), os, ps,
                (p > 0 ? f / p : 0), fc }')")
}

repeats="${REPEAT:-1}"
# The runs at one quality also measure both sides without viewers.
idle_label="quality 25"
for qualities in 25 25,50,75,100; do
    label="$idle_label"
    [ "$qualities" = 25 ] || label="mixed quality"
    for run in $(seq 1 "$repeats"); do
        echo "== $label ($qualities), run $run of $repeats: $cameras cameras x $viewers viewers" \
            "at rate $rate, ${window} s window after ${warmup} s =="
        idle=0
        [ "$label" = "$idle_label" ] && idle=1
        compare "$qualities" "$label" "$idle"
    done
done

echo
echo "== CPU seconds per delivered frame, ours (station) against the pipeline (gst-launch-1.0);" \
    "goal ours/pipeline <= 0.5 =="
printf '%s\n' "${runs[@]}" | awk -F'|' '{
    printf "%-13s ours %.3g s/frame (%.2f s) | ", $1, $2, $9
    printf "pipeline %.3g s/frame (%.2f s) | ", $3, $10
    printf "ours/pipeline %.2f | VmHWM ours %d kB, pipeline %d kB | ", $4, $5, $6
    printf "beyond the test sources (%.2f s, %.2f s) %.2f | ", $12, $13, $11
    printf "floor %.2f s, with the sources %.2f\n", $15, $14 }'
# FIELD of every run labelled LABEL, one per line.
label_column() { # LABEL FIELD
    printf '%s\n' "${runs[@]}" | awk -F'|' -v l="$1" -v f="$2" '$1 == l { print $f }'
}

# The median of the numbers to two decimals with UNIT, then the numbers themselves.
median_of_runs() { # UNIT NUMBER...
    local unit=$1
    shift
    printf "%.2f%s (runs: %s)" "$(median "$@")" "$unit" "$*"
}

mapfile -t labels < <(printf '%s\n' "${runs[@]}" | cut -d'|' -f1 | sort -u)
for label in "${labels[@]}"; do
    mapfile -t label_ratios < <(label_column "$label" 4)
    mapfile -t beyond_ratios < <(label_column "$label" 11)
    mapfile -t floor_ratios < <(label_column "$label" 14)
    printf "%-13s median ours/pipeline over %d run(s): %.2f; of what each spends beyond its" \
        "$label" "${#label_ratios[@]}" "$(median "${label_ratios[@]}")"
    printf " test sources: %.2f; the one-thread floor encoding and sending the same pictures," \
        "$(median "${beyond_ratios[@]}")"
    printf " plus the test sources: %.2f\n" "$(median "${floor_ratios[@]}")"
done
# The records of the runs without viewers, in the order of the idle readings, hold the sources
# measured beside them.
mapfile -t sources_bgr < <(label_column "$idle_label" 12)
mapfile -t sources_pipeline < <(label_column "$idle_label" 13)
ratios=()
sources_ratios=()
station_beyond=()
pipeline_beyond=()
for run in "${!station_idle[@]}"; do
    ratios+=("$(ratio "${station_idle[$run]}" "${pipeline_idle[$run]}" 3)")
    sources_ratios+=("$(ratio "${sources_bgr[$run]}" "${pipeline_idle[$run]}" 3)")
    station_beyond+=("$(difference "${station_idle[$run]}" "${sources_bgr[$run]}")")
    pipeline_beyond+=("$(difference "${pipeline_idle[$run]}" "${sources_pipeline[$run]}")")
done
echo "without viewers, per ${window} s window, medians over ${#ratios[@]} run(s): station" \
    "$(median_of_runs " s" "${station_idle[@]}") CPU (capture at $rate/s, conversion to BGR," \
    "drawing of $cameras tiles at $display_rate/s), pipeline" \
    "$(median_of_runs " s" "${pipeline_idle[@]}") (capture, encoding): ours/pipeline" \
    "$(median_of_runs "" "${ratios[@]}")"
echo "  of which the test sources alone, measured in each run: BGR (the station's frames)" \
    "$(median_of_runs " s" "${sources_bgr[@]}"), $pipeline_format (the pipeline's)" \
    "$(median_of_runs " s" "${sources_pipeline[@]}"); beyond them, run by run: station" \
    "$(median_of_runs " s" "${station_beyond[@]}"), pipeline" \
    "$(median_of_runs " s" "${pipeline_beyond[@]}")"
# A station spends at least what its test sources cost, whatever else it does.
echo "  the least a station drawing the same sources can read (its test sources alone against" \
    "the pipeline): $(median_of_runs "" "${sources_ratios[@]}")"
echo "encodings per frame: the station does not expose its counters; build/bench/fanout_bench" \
    "measures them in-process"
