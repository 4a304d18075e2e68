#!/usr/bin/env bash
# Sixteen test-pattern cameras at 30 frames per second, previewing into the offscreen window
# for a fixed 20 s: the station's CPU use and peak memory, as /usr/bin/time reports them.
#   bench/sixteen_cameras.sh            (after ./vyra test has built build/)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${SECONDS_TO_RUN:-20}"
folder="$(mktemp -d /tmp/vyra-bench-XXXXXX)"
trap 'rm -rf "$folder"' EXIT

cp "$here/build/VyraServer" "$folder/"
"$here/build/bench/seed_bench_station" "$folder" 16 30
export QT_QPA_PLATFORM=offscreen
/usr/bin/time -v timeout -s TERM "$seconds" "$folder/VyraServer" 2> "$folder/time.txt" || true
grep -E "User time|System time|Percent of CPU|Maximum resident" "$folder/time.txt"
grep -c "PROGRAM CLOSED" "$folder"/History/*.ini | sed 's/^/closed in order: /'
