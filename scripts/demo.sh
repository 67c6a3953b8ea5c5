#!/usr/bin/env bash
# The main job against the simulated station, without windows: lumeno-station listens on a free
# loopback port with generated measurements; lumenoctl connects over TCP with PIN
# authentication, reads the status, downloads and decodes the flash, and the measurements are
# printed as a table. The files stay in a fresh folder whose path is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
# LUMENO_BIN_DIR: run programs built elsewhere as they are. Otherwise the two programs are built
# (or brought up to date) in LUMENO_BUILD_DIR, build/ by default.
if [ -n "${LUMENO_BIN_DIR:-}" ]; then
  bin=$LUMENO_BIN_DIR
else
  build_dir=${LUMENO_BUILD_DIR:-$PWD/build}
  bin=$build_dir/bin
  if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$build_dir" "${launcher[@]}" >/dev/null
  fi
  echo "== building lumenoctl and lumeno-station in $build_dir" >&2
  targets=(lumenoctl lumeno-station)
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then targets+=(lumeno); fi
  cmake --build "$build_dir" --target "${targets[@]}" -j "$(nproc 2>/dev/null || echo 2)" \
    >"$build_dir/demo-build.log" 2>&1 || { cat "$build_dir/demo-build.log" >&2; exit 1; }
fi
station_bin=$bin/lumeno-station
ctl=$bin/lumenoctl
for program in "$station_bin" "$ctl"; do
  [ -x "$program" ] || { echo "demo: $program is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lumeno-demo.XXXXXX")
station_pid=
stop_station() {
  if [ -n "$station_pid" ] && kill -0 "$station_pid" 2>/dev/null; then
    kill -TERM "$station_pid" 2>/dev/null || true
    wait "$station_pid" 2>/dev/null || true
  fi
  station_pid=
}
trap stop_station EXIT

station_id=4711
pin=2468
"$station_bin" --tcp 127.0.0.1:0 --station-id "$station_id" --pin "$pin" --flash-records 24 \
  --seed 7 >"$work/station.out" 2>"$work/station.err" &
station_pid=$!

# The station prints "READY tcp HOST:PORT" once it listens.
endpoint=
for _ in $(seq 1 100); do
  endpoint=$(sed -n 's/^READY tcp //p' "$work/station.out" 2>/dev/null | head -n 1)
  [ -n "$endpoint" ] && break
  kill -0 "$station_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$endpoint" ]; then
  echo "demo: lumeno-station did not start" >&2
  cat "$work/station.err" >&2 || true
  exit 1
fi

cd "$work"

# With a display: the desktop program on a setup whose first station and first port reach the
# simulator, so that F5, 1, A, Enter connects.
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$bin/lumeno" ]; then
  cat >"$work/setup.xml" <<SETUP
<?xml version="1.0" encoding="UTF-8"?>
<SETUP>
  <PATH_DATA_BIN path="data/bin"/>
  <PATH_DATA_XML path="data/xml"/>
  <PATH_STATUS_LOG path="data/status"/>
  <PATH_SETUP_LOG path="data/setup"/>
  <COMPORTS>
    <COMPORT type="tcp" port="$endpoint" description="Simulated station"/>
  </COMPORTS>
  <STATIONS>
    <STATION id="$station_id" pin="$pin" description="Simulated station"/>
  </STATIONS>
</SETUP>
SETUP
  echo "== simulated station $station_id listening on $endpoint"
  echo "== lumeno: press F5, then 1, A, Enter to connect; Ctrl+S reads the status,"
  echo "   Ctrl+D downloads the flash, F7 disconnects; File > Exit ends the demo."
  "$bin/lumeno" --layout "${LUMENO_LAYOUT:-station}" "$work/setup.xml" || true
  stop_station
  echo "== done; files in $work (log.txt, data/)"
  exit 0
fi

run_ctl() { "$ctl" --station "$station_id" --tcp "$endpoint" --pin "$pin" --data-dir "$work/data" \
  --quiet "$@"; }

echo "== simulated station $station_id listening on $endpoint"
echo
echo "== lumenoctl status"
run_ctl status
echo
echo "== lumenoctl download (flash content, decoded)"
download_out=$(run_ctl download)
echo "$download_out"
measures=$(sed -n 's/^measures file: //p' <<<"$download_out")
if [ -z "$measures" ] || [ ! -f "$measures" ]; then
  echo "demo: the download produced no measurement file" >&2
  exit 1
fi
echo
echo "== lumenoctl table $(basename "$measures")"
"$ctl" table "$measures"
echo

stop_station
echo "== done; files in $work (log.txt, data/)"
