# Shared by the benchmark scripts that run a station on loopback: sourced, not run.

# First port of COUNT consecutive ports that no TCP socket uses, below the ephemeral range.
free_ports() {
    local count=$1 base
    for base in $(seq 20000 100 31900); do
        if ss -Htan | awk -v lo="$base" -v hi=$((base + count - 1)) '
            { n = split($4, a, ":"); if (a[n] >= lo && a[n] <= hi) busy = 1 }
            END { exit busy }'; then
            echo "$base"
            return 0
        fi
    done
    echo "no free block of $count ports" >&2
    return 1
}

# Waits until COUNT ports from FIRST listen on loopback.
wait_listening() {
    local first=$1 count=$2 tries
    for tries in $(seq 1 150); do
        if [ "$(ss -Htln | awk -v lo="$first" -v hi=$((first + count - 1)) \
            '{ n = split($4, a, ":"); if (a[n] >= lo && a[n] <= hi) print a[n] }' |
            sort -u | wc -l)" -ge "$count" ]; then
            return 0
        fi
        sleep 0.1
    done
    echo "ports $first..$((first + count - 1)) not listening" >&2
    return 1
}

# The process started under the deadline guard: the guard's child.
served_pid() {
    local guard=$1 child="" tries
    for tries in $(seq 1 50); do
        child="$(pgrep -P "$guard" || true)"
        [ -n "$child" ] && break
        sleep 0.05
    done
    echo "$child"
}

# Makes a scratch folder named after PREFIX and works in it; at exit the station still running
# under the deadline guard (guard_pid) is stopped and the folder removed.
enter_scratch_folder() {
    folder="$(mktemp -d "/tmp/$1-XXXXXX")"
    cd "$folder"
    guard_pid=""
    trap leave_scratch_folder EXIT
}
leave_scratch_folder() {
    if [ -n "$guard_pid" ] && kill -0 "$guard_pid" 2> /dev/null; then
        kill -TERM "$guard_pid" 2> /dev/null || true
        wait "$guard_pid" 2> /dev/null || true
    fi
    rm -rf "$folder"
}

# Lays out a station in the folder STATION, seeded with seed_bench_station's arguments after the
# folder, and starts it under a deadline of SECONDS (its output in STATION.log); sets guard_pid
# and station_pid. Needs $build.
start_bench_station() {
    local station=$1 seconds=$2
    shift 2
    rm -rf "$station"
    mkdir -p "$station"
    cp "$build/VyraServer" "$station/"
    "$build/bench/seed_bench_station" "$station" "$@"
    QT_QPA_PLATFORM=offscreen timeout -s TERM "$seconds" "$station/VyraServer" \
        > "$station.log" 2>&1 &
    guard_pid=$!
    station_pid="$(served_pid "$guard_pid")"
    [ -n "$station_pid" ] || { echo "the station did not start" >&2; return 1; }
}

# The value of KEY in a tool's "RESULT key=value ..." line.
field() { # KEY RESULT-LINE
    echo "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"
}

# The CPU ticks (user and system) process PID has used so far.
cpu_ticks() {
    # Fields 14 and 15 after the command name, which may hold spaces.
    sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# CPU seconds PID spends in $window seconds after $warmup, with nobody connected.
idle_cpu() {
    local pid=$1 start end
    sleep "$warmup"
    start="$(cpu_ticks "$pid")"
    sleep "$window"
    end="$(cpu_ticks "$pid")"
    awk -v t=$((end - start)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }'
}

# Stops the script unless every TOOL was built.
require_built() { # TOOL...
    local tool
    for tool in "$@"; do
        [ -x "$tool" ] || { echo "missing $tool: build first (cmake --build build)" >&2; exit 1; }
    done
}

# A / B with DIGITS (2) decimals; 0 when B is not above 0, as when a side delivered nothing.
ratio() { # A B [DIGITS]
    awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { printf "%.*f", d, (b > 0 ? a / b : 0) }'
}

# A - B to two decimals.
difference() { # A B
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a - b }'
}

# The median of the numbers given (the mean of the middle two for an even count); "-" for none.
median() { # NUMBER...
    printf '%s\n' "$@" | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) print "-"; else print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# A station with CAMERAS test cameras at 30 frames a second that lets viewers ask up to 30 frames
# at quality 100, on free ports from $base (HTTP), listening, for at most SECONDS. It draws its
# tiles DISPLAY_RATE (2) times a second: drawing all sixteen at every frame swings by more between
# runs than the serving these stations are started to measure.
start_thirty_fps_station() { # CAMERAS SECONDS
    base="$(free_ports 18)"
    start_bench_station "$folder/station" "$2" "$1" "30:${DISPLAY_RATE:-2}" "$base" 30 100
    wait_listening $((base + 1)) $(($1 + 1))
    sleep 3
}

# Starts build/bench/epoll_frame_server for CAMERAS cameras at RATE frames a second with the
# pictures in SCENES (draw_scenes), the words after those given before its own, under a deadline
# of SECONDS, and waits until it listens; sets guard_pid, floor_pid and floor_base (its first
# port). Needs $build.
start_epoll_floor() { # SCENES CAMERAS RATE SECONDS [OPTION...]
    local scenes=$1 count=$2 rate=$3 seconds=$4
    shift 4
    floor_base="$(free_ports "$count")"
    timeout -s TERM "$seconds" "$build/bench/epoll_frame_server" "$@" --scenes "$scenes" \
        "$floor_base" "$count" "$rate" "$seconds" &
    guard_pid=$!
    floor_pid="$(served_pid "$guard_pid")"
    wait_listening "$floor_base" "$count"
}

# The test patterns seed_bench_station gives cameras 1 to 16, in order.
bench_patterns=(smpte ball pinwheel circular snow gamut zone-plate checkers-8 bar spokes gradient
                colors smpte75 smpte100 chroma-zone-plate blink)

# Draws PATTERN... (one per camera, in camera order) into FOLDER/cameraNN.bgr, 30 pictures of
# 320 x 240 BGR each from the same source the station's test cameras use, for
# build/bench/epoll_frame_server --scenes: the floor then encodes and sends what the station's
# cameras show.
draw_scenes() { # FOLDER PATTERN...
    local scenes=$1 camera=0 pattern
    shift
    mkdir -p "$scenes"
    for pattern in "$@"; do
        camera=$((camera + 1))
        gst-launch-1.0 -q videotestsrc pattern="$pattern" num-buffers=30 ! \
            video/x-raw,format=BGR,width=320,height=240,framerate=30/1 ! \
            filesink location="$(printf '%s/camera%02d.bgr' "$scenes" "$camera")"
    done
}
