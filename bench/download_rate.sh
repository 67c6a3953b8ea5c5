#!/usr/bin/env bash
# Flash download throughput against lumeno-station over loopback TCP, with the download
# manager's own timing (2-second completion periods):
#   - 64 KiB from a station whose output is paced to 38400 bit/s (10 bits a byte), printed as
#     the fraction of the line's 3840 B/s that carries payload;
#   - the same 64 KiB unpaced, in KB/s; with 2-second periods each 4096-byte block costs at least
#     one period, so this is bounded by the protocol's timing, not by the line. A last figure with
#     25 ms periods shows what the loopback line and the PC side could carry.
# Run from the checkout (./run bench does); BIN_DIR overrides build/bin, SIZE the byte count.
set -euo pipefail

bin=${BIN_DIR:-build/bin}
size=${SIZE:-65536}
baud=38400
work=$(mktemp -d)
station_pid=""

cleanup() {
    if [ -n "$station_pid" ]; then
        kill "$station_pid" 2>/dev/null || true
        wait "$station_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Starts lumeno-station with the given options on a free loopback port; sets $port.
start_station() {
    "$bin/lumeno-station" --tcp 127.0.0.1:0 --flash-bytes $((size + 4096)) --seed 5 "$@" \
        >"$work/ready" 2>"$work/station.err" &
    station_pid=$!
    for _ in $(seq 100); do
        if grep -q '^READY tcp ' "$work/ready"; then
            port=$(sed -n 's/^READY tcp .*:\([0-9]*\)$/\1/p' "$work/ready")
            return 0
        fi
        sleep 0.1
    done
    echo "download_rate: lumeno-station did not get ready" >&2
    cat "$work/station.err" >&2
    exit 1
}

stop_station() {
    kill "$station_pid" 2>/dev/null || true
    wait "$station_pid" 2>/dev/null || true
    station_pid=""
}

# Prints the payload rate in B/s of one download; $1 is the completion period in ms.
measure() {
    local line
    line=$("$bin/download_rate" 127.0.0.1 "$port" "$size" "${1:-2000}")
    echo "  $line" >&2
    echo "$line" | sed -n 's/.*: \([0-9.]*\) B\/s$/\1/p'
}

echo "== download_rate: $size bytes over loopback TCP"
start_station --baud-pace "$baud"
paced=$(measure)
stop_station
awk -v r="$paced" -v b="$baud" \
    'BEGIN { printf "paced %d bit/s: %.0f B/s = %.2f of the line (%d B/s)\n", b, r, r / (b / 10), b / 10 }'

start_station
unpaced=$(measure)
short=$(measure 25)
stop_station
awk -v r="$unpaced" 'BEGIN { printf "unpaced loopback: %.2f KB/s\n", r / 1000 }'
awk -v r="$short" 'BEGIN { printf "unpaced loopback, 25 ms periods: %.1f KB/s\n", r / 1000 }'
