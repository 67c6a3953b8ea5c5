#!/usr/bin/env bash
# The desktop program's download rate beside lumenoctl's, against one lumeno-station over loopback
# TCP (unpaced): each downloads and decodes the whole flash (SIZE bytes, default 4 MiB), timed from
# the connect to the end of the download; best of three each, and their ratio.
# Run from the checkout; BIN_DIR overrides build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${BIN_DIR:-build/bin}
size=${SIZE:-4194304}
for program in lumeno-station lumenoctl desktop_download; do
    [ -x "$bin/$program" ] || { echo "desktop_download: $bin/$program not built"; exit 0; }
done
bin=$(cd "$bin" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumeno-desktop-download.XXXXXX")
station=""
cleanup() {
    [ -n "$station" ] && { kill "$station" 2>/dev/null || true; wait "$station" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT

"$bin/lumeno-station" --tcp 127.0.0.1:0 --flash-bytes "$size" --seed 5 >"$work/ready" 2>"$work/station.err" &
station=$!
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^READY tcp .*:\([0-9]*\)$/\1/p' "$work/ready" 2>/dev/null || true)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "desktop_download: the station did not start"; exit 1; }

best() { sort -g | tail -1; }
ctl_rates=() gui_rates=()
for run in 1 2 3; do
    mkdir -p "$work/ctl$run" "$work/gui$run"
    start=$(date +%s.%N)
    (cd "$work/ctl$run" && "$bin/lumenoctl" --lan "127.0.0.1:$port" --data-dir data --quiet \
        --protocol fast_btp download >out 2>err)
    end=$(date +%s.%N)
    file=$(sed -n 's/^download file: //p' "$work/ctl$run/out")
    bytes=$(stat -c %s "$work/ctl$run/$file" 2>/dev/null || stat -c %s "$file")
    ctl_rates+=("$(echo "$bytes / ($end - $start)" | bc -l)")
    line=$(cd "$work/gui$run" && QT_QPA_PLATFORM=offscreen "$bin/desktop_download" "127.0.0.1:$port")
    gui_rates+=("$(echo "$line" | sed -n 's/.*: \([0-9.]*\) B\/s$/\1/p')")
done
ctl=$(printf '%s\n' "${ctl_rates[@]}" | best)
gui=$(printf '%s\n' "${gui_rates[@]}" | best)
printf 'desktop_download: %s bytes over loopback TCP, connect to end of download, best of 3\n' "$bytes"
printf '  lumenoctl  %10.0f B/s   (runs: %s)\n' "$ctl" "$(printf '%.0f ' "${ctl_rates[@]}")"
printf '  lumeno     %10.0f B/s   (runs: %s)\n' "$gui" "$(printf '%.0f ' "${gui_rates[@]}")"
printf '  lumeno / lumenoctl: %.2f\n' "$(echo "$gui / $ctl" | bc -l)"
