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
  # A free loopback port: the first of a random run that nothing listens on.
  port=$((20000 + RANDOM % 20000))
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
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
  start=$(date +%s%N)
  "${@:2}" >/dev/null
  end=$(date +%s%N)
  local ms=$(((end - start) / 1000000))
  printf '%s: %d.%03d s\n' "$1" $((ms / 1000)) $((ms % 1000))
}
timed "archive values --column \"Vbat [V]\"" \
  "$bin/lumenoctl" archive --archive "$work/archive.db" values --station 42 --column "Vbat [V]"
timed "archive export" \
  "$bin/lumenoctl" archive --archive "$work/archive.db" export --station 42 --out "$work/e.xml"
timed "archive stations" "$bin/lumenoctl" archive --archive "$work/archive.db" stations
