#!/usr/bin/env bash
# lumenoctl collect of STATIONS (default 20) simulated stations over loopback TCP, each paced to
# BAUD (default 38400) bit/s and holding about SIZE bytes (default 16 KiB) of flash, collected with
# --jobs 1 and with --jobs 8: both wall times and the speed-up. Each station is its own line, so
# the speed-up should approach the job count. Run from the checkout (./run bench does); BIN_DIR
# overrides build/bin.
set -euo pipefail

bin=$(cd "${BIN_DIR:-build/bin}" && pwd)
stations=${STATIONS:-20}
baud=${BAUD:-38400}
size=${SIZE:-16384}
work=$(mktemp -d)
pids=()

cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Starts the stations and writes a setup file naming them all.
start_stations() {
    local comports="" entries=""
    for i in $(seq "$stations"); do
        local id=$((7000 + i)) ready="$work/station_$i.ready" endpoint=""
        "$bin/lumeno-station" --tcp 127.0.0.1:0 --station-id "$id" --flash-records 4 \
            --flash-bytes "$size" \
            --seed "$i" --baud-pace "$baud" >"$ready" 2>/dev/null &
        pids+=($!)
        for _ in $(seq 100); do
            endpoint=$(sed -n 's/^READY tcp \(.*\)$/\1/p' "$ready")
            [ -n "$endpoint" ] && break
            sleep 0.1
        done
        [ -n "$endpoint" ] || { echo "station $i did not start" >&2; exit 1; }
        comports+="    <COMPORT type=\"lan\" port=\"$endpoint\"/>"$'\n'
        entries+="    <STATION id=\"$id\" comport=\"$endpoint\"/>"$'\n'
    done
    printf '<SETUP>\n  <COMPORTS>\n%s  </COMPORTS>\n  <STATIONS>\n%s  </STATIONS>\n</SETUP>\n' \
        "$comports" "$entries" >"$work/setup.xml"
}

# collect_run JOBS: a fresh data folder (so every station sends its whole flash), the wall time
# in seconds on stdout.
collect_run() {
    local jobs=$1 run="$work/jobs_$1"
    mkdir -p "$run"
    # A fresh station set: an incremental download would find nothing left on a second run.
    start_stations
    local start end
    start=$(date +%s.%N)
    (cd "$run" && "$bin/lumenoctl" collect --setup "$work/setup.xml" --jobs "$jobs" \
        --data-dir "$run/data" --quiet --json >"$run/result.json" 2>"$run/err.txt") ||
        { echo "collect --jobs $jobs failed, see below" >&2; cat "$run/result.json" >&2; exit 1; }
    end=$(date +%s.%N)
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }' 
}

echo "== collect_jobs: $stations stations of about $size bytes, each paced to $baud bit/s"
one=$(collect_run 1)
eight=$(collect_run 8)
printf '  --jobs 1: %6.1f s\n' "$one"
printf '  --jobs 8: %6.1f s\n' "$eight"
awk -v a="$one" -v b="$eight" 'BEGIN { printf "  speed-up: %6.2f (ideal 8)\n", a / b }' 
