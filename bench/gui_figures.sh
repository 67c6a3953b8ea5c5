#!/usr/bin/env bash
# The desktop program's figures: start-up, idle memory, 100 000 log lines (offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${LUMENO_BIN_DIR:-build/bin}
[ -x "$bin/gui_figures" ] || { echo "gui_figures: not built"; exit 0; }
work=$(mktemp -d "${TMPDIR:-/tmp}/lumeno-gui-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Best of three start-ups; the log figures of the last run.
for _ in 1 2 3; do (cd "$work" && QT_QPA_PLATFORM=offscreen "$OLDPWD/$bin/gui_figures" "$@"); done
