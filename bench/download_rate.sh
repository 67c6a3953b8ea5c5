#!/usr/bin/env bash
# Flash download throughput of "btp" and "fast_btp" side by side, against lumeno-station over
# loopback TCP through the real line resource, dispatcher and download manager:
#   - SIZE bytes (default 256 KiB) from a station paced to 9600, 38400 and 115200 bit/s, with 0 and
#     3 % of the frames dropped each way and 0 and 300 ms of latency each way; each figure is the
#     payload rate over the line's capacity (baud / 10 bytes a second). The frame format carries
#     at most about 0.83 of the line as payload.
#   - the same unpaced on loopback, in MB/s (best of three for "fast_btp").
# The paced cases run at the same time (each is bound by its paced line, not by the CPU), so the
# whole table takes about as long as its slowest case ("btp" at 9600 bit/s with loss and latency).
# Run from the checkout (./run bench does); BIN_DIR overrides build/bin, SIZE the byte count,
# BAUDS the paced rates.
set -euo pipefail

bin=${BIN_DIR:-build/bin}
size=${SIZE:-262144}
bauds=${BAUDS:-"9600 38400 115200"}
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

# run_case NAME PROTOCOL [station options...]: one station and one download; writes the payload
# rate in B/s (or "failed") to $work/NAME.
run_case() {
    local name=$1 protocol=$2
    shift 2
    local ready="$work/$name.ready" port="" station
    "$bin/lumeno-station" --tcp 127.0.0.1:0 --flash-bytes $((size + 4096)) --seed 5 "$@" \
        >"$ready" 2>"$work/$name.err" &
    station=$!
    for _ in $(seq 100); do
        port=$(sed -n 's/^READY tcp .*:\([0-9]*\)$/\1/p' "$ready")
        [ -n "$port" ] && break
        sleep 0.1
    done
    local line=""
    if [ -n "$port" ]; then
        line=$("$bin/download_rate" 127.0.0.1 "$port" "$size" "$protocol" 2>>"$work/$name.err" ||
            true)
    fi
    kill "$station" 2>/dev/null || true
    wait "$station" 2>/dev/null || true
    local rate
    rate=$(echo "$line" | sed -n 's/.*: \([0-9.]*\) B\/s$/\1/p')
    # No rate: the transfer failed or outlasted download_rate's 10 minutes.
    echo "${rate:-failed}" >"$work/$name"
}

echo "== download_rate: $size bytes over loopback TCP, btp and fast_btp side by side"
for baud in $bauds; do
    for loss in 0 3; do
        for latency in 0 300; do
            for protocol in btp fast_btp; do
                run_case "${protocol}_${baud}_${loss}_${latency}" "$protocol" --baud-pace "$baud" \
                    --drop "$loss%" --latency "$latency" &
                pids+=($!)
            done
        done
    done
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
pids=()

fraction() { # fraction RATE BAUD
    if [ "$1" = failed ]; then echo failed; else awk -v r="$1" -v b="$2" 'BEGIN { printf "%.2f", r / (b / 10) }'; fi
}

printf "%-8s %-6s %-9s %8s %9s\n" "bit/s" "loss" "latency" "btp" "fast_btp"
for baud in $bauds; do
    for loss in 0 3; do
        for latency in 0 300; do
            printf "%-8s %-6s %-9s %8s %9s\n" "$baud" "$loss %" "$latency ms" \
                "$(fraction "$(cat "$work/btp_${baud}_${loss}_${latency}")" "$baud")" \
                "$(fraction "$(cat "$work/fast_btp_${baud}_${loss}_${latency}")" "$baud")"
        done
    done
done

mbs() { # mbs RATE
    if [ "$1" = failed ] || [ "$1" = 0 ]; then echo failed; else awk -v r="$1" 'BEGIN { printf "%.3f MB/s", r / 1e6 }'; fi
}

# Unpaced: one after another, so that they do not share the CPU.
run_case unpaced_btp btp
best=0
for i in 1 2 3; do
    run_case "unpaced_fast_$i" fast_btp
    best=$(awk -v a="$best" -v b="$(cat "$work/unpaced_fast_$i")" 'BEGIN { print (b + 0 > a + 0) ? b : a }')
done
echo "unpaced loopback: btp $(mbs "$(cat "$work/unpaced_btp")"), fast_btp $(mbs "$best")"
