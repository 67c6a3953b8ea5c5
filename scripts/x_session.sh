#!/usr/bin/env bash
# An operator's session of the desktop program under a real X server (Xvfb at 1366x768 with the
# openbox window manager), driven by its keyboard shortcuts alone with xdotool, against a
# simulated station over loopback TCP: connect (F5, 1, A, Enter), status (Ctrl+S), health
# (Ctrl+H), six downloads (Ctrl+D, Tab to "Download All", Space), disconnect (F7). A screenshot of the whole screen after each step goes to OUT (default
# build/screenshots/x_session); log.txt and the files written stay in a fresh folder whose path is
# printed. Needs xvfb, openbox, xdotool and x11-apps (xwd); scripts/xwd_to_png.py makes the PNGs.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(cd "${LUMENO_BIN_DIR:-build/bin}" && pwd)
out=$(mkdir -p "${OUT:-build/screenshots/x_session}" && cd "${OUT:-build/screenshots/x_session}" && pwd)
for tool in Xvfb openbox xdotool xwd python3; do
    command -v "$tool" >/dev/null || { echo "x_session: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/lumeno-x-session.XXXXXX")
display=:$((50 + RANDOM % 50))
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

"$bin/lumeno-station" --tcp 127.0.0.1:0 --station-id 4711 --pin 2468 --flash-records 40 \
    >"$work/station.ready" 2>"$work/station.err" &
pids+=($!)
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^READY tcp .*:\([0-9]*\)$/\1/p' "$work/station.ready")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "x_session: the station did not start" >&2; exit 1; }
cat >"$work/setup.xml" <<EOF
<?xml version="1.0"?>
<SETUP>
  <PATH_DATA_BIN path="$work/bin"/>
  <PATH_DATA_XML path="$work/xml"/>
  <PATH_STATUS_LOG path="$work"/>
  <COMPORTS><COMPORT type="tcp" port="127.0.0.1:$port" description="simulated"/></COMPORTS>
  <STATIONS><STATION id="4711" pin="2468" description="Demo"/></STATIONS>
</SETUP>
EOF

(cd "$work" && XDG_CONFIG_HOME="$work/config" "$bin/lumeno" --layout station setup.xml \
    >"$work/lumeno.out" 2>&1) &
pids+=($!)

step=0
shot() { # shot NAME: the whole screen
    step=$((step + 1))
    xwd -root -silent | python3 scripts/xwd_to_png.py "$out/$(printf '%02d' $step)_$1.png"
}
main_window() { xdotool search --sync --onlyvisible --name "^lumeno|/" 2>/dev/null | head -1; }
key() { # key WINDOW KEYS...: to the active window, after focusing WINDOW
    local window=$1
    shift
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers --delay 80 "$@"
}
wait_log() { # wait_log TEXT COUNT: until log.txt holds COUNT lines with TEXT (30 s at most)
    for _ in $(seq 300); do
        local n
        n=$(grep -c -F -- "$1" "$work/log.txt" 2>/dev/null) || true
        [ "${n:-0}" -ge "$2" ] && return 0
        sleep 0.1
    done
    echo "x_session: no \"$1\" ($2) in log.txt" >&2
    return 1
}
ended() { local n; n=$(grep -c -E 'terminated SEQUENCE_' "$work/log.txt" 2>/dev/null) || true; echo "${n:-0}"; }
run_keys() { # run_keys NAME KEYS...: keys on the main window, then wait for the operation's end
    local before
    before=$(ended)
    key "$(main_window)" "${@:2}"
    wait_log "terminated SEQUENCE_" $((before + 1))
    sleep 0.3
    shot "$1"
}

sleep 2 # the splash window
window=$(main_window)
[ -n "$window" ] || { echo "x_session: no main window" >&2; exit 1; }
shot start
before=$(ended)
key "$window" F5
sleep 1
shot station_dialog
xdotool key --delay 100 1 a Return
wait_log "terminated SEQUENCE_" $((before + 1))
sleep 0.3
shot connected
run_keys status ctrl+s
run_keys health ctrl+h
for i in 1 2 3 4 5 6; do
    before=$(ended)
    key "$(main_window)" ctrl+d
    sleep 0.8
    [ "$i" = 1 ] && shot range_dialog
    # The focus is on the start field: Tab, Tab to "Range", then to "up to the end" and "Download
    # All".
    xdotool key --delay 80 Tab Tab Tab Tab space
    wait_log "terminated SEQUENCE_" $((before + 1))
    sleep 0.5
    shot "download_$i"
done
run_keys disconnect F7
echo "x_session: screenshots in $out, files in $work"
grep -E 'terminated SEQUENCE_|ERROR' "$work/log.txt" | sed 's/^/  /'
