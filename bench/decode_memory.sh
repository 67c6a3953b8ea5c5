#!/usr/bin/env bash
# Peak resident memory of "lumenoctl download" and "lumenoctl decode" for a large flash (default
# about 82 MB of generated acquisitions), against lumeno-station over loopback TCP. Decoding reads
# the flash file in pieces and writes the measurement text as it goes, so the figure should not
# grow with the flash size. Run from the checkout (./run bench does); BIN_DIR overrides build/bin,
# SIZE the flash bytes.
set -euo pipefail

bin=$(realpath "${BIN_DIR:-build/bin}")
size=${SIZE:-82000000}
work=$(mktemp -d)
station=""

cleanup() {
    if [ -n "$station" ]; then
        kill "$station" 2>/dev/null || true
        wait "$station" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# peak_kb COMMAND...: runs it, prints its maximum resident set size in KiB (GNU time).
peak_kb() {
    /usr/bin/time -f '%M' -o "$work/peak" "$@" >"$work/out" 2>"$work/err" || {
        echo "failed: $*" >&2
        tail -5 "$work/err" >&2
        return 1
    }
    cat "$work/peak"
}

# lumenoctl writes its log.txt in the current folder.
cd "$work"
"$bin/lumeno-station" --tcp 127.0.0.1:0 --flash-bytes "$size" --seed 3 >"$work/ready" \
    2>"$work/station.err" &
station=$!
port=""
for _ in $(seq 600); do
    port=$(sed -n 's/^READY tcp .*:\([0-9]*\)$/\1/p' "$work/ready")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "lumeno-station did not start" >&2; exit 1; }

echo "== decode_memory: peak resident memory for a flash of $size bytes"
download_kb=$(peak_kb "$bin/lumenoctl" --lan "127.0.0.1:$port" --data-dir "$work/data" --quiet \
    download)
binfile=$(sed -n 's/^download file: //p' "$work/out")
xml=$(sed -n 's/^measures file: //p' "$work/out")
decode_kb=$(peak_kb "$bin/lumenoctl" decode "$binfile" --out "$work/decoded")
printf "download (transfer and decode): %6.1f MB peak, %s bytes, measures file %s MB\n" \
    "$(awk -v k="$download_kb" 'BEGIN { print k / 1024 }')" \
    "$(($(stat -c %s "$binfile")))" "$(awk -v b="$(stat -c %s "$xml")" 'BEGIN { printf "%.0f", b / 1e6 }')"
printf "decode:                         %6.1f MB peak\n" \
    "$(awk -v k="$decode_kb" 'BEGIN { print k / 1024 }')"
