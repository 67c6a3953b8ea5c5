#!/usr/bin/env bash
# The station archive at 100 000 rows (ROWS overrides), into SQLite and into a PostgreSQL
# server started here in a temporary folder (as "nobody" when run as root), stopped and
# removed afterwards; then the archive commands as whole processes. BIN_DIR overrides build/bin.
set -euo pipefail
bin=$(realpath "${BIN_DIR:-build/bin}")
rows=${ROWS:-100000}
work=$(mktemp -d /tmp/lumeno_archive_bench_XXXXXX)
chmod 755 "$work" # the server user reaches its folder inside
server=""
cleanup() {
  if [ -n "$server" ]; then
    as_server "$server/pg_ctl" -D "$work/pg/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
as_server() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

locations=("$work/archive.db")
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)
if [ -n "$pg_bin" ] && [ -x "$pg_bin/pg_ctl" ]; then
  mkdir -p "$work/pg"
  [ "$(id -u)" -eq 0 ] && chown nobody "$work/pg"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  as_server "$pg_bin/initdb" -D "$work/pg/data" -A trust -U lumeno -E UTF8 >/dev/null
  as_server "$pg_bin/pg_ctl" -D "$work/pg/data" -l "$work/pg/log" -w \
    -o "-p $port -k $work/pg -c listen_addresses=127.0.0.1" start >/dev/null
  server=$pg_bin
  locations+=("postgresql://lumeno@127.0.0.1:$port/postgres")
else
  echo "no PostgreSQL server programs (package postgresql): SQLite only"
fi

"$bin/archive_scale" "$work/files" "$rows" "${locations[@]}"

# The commands as the operator runs them (process start and archive open included).
echo
echo "== lumenoctl archive, whole processes, $work/archive.db"
timed() { # timed LABEL COMMAND...
  local start end
  start=$(date +%s.%N)
  "${@:2}" >/dev/null
  end=$(date +%s.%N)
  printf '%s: %.3f s\n' "$1" "$(echo "$end - $start" | bc -l)"
}
timed "archive values --column \"Vbat [V]\"" \
  "$bin/lumenoctl" archive --archive "$work/archive.db" values --station 42 --column "Vbat [V]"
timed "archive export" \
  "$bin/lumenoctl" archive --archive "$work/archive.db" export --station 42 --out "$work/e.xml"
timed "archive stations" "$bin/lumenoctl" archive --archive "$work/archive.db" stations
