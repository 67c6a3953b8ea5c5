#!/usr/bin/env bash
# The result viewer and the measurement reader at 10 000, 100 000 and 1 000 000 rows (see
# viewer_scale.cpp). BIN_DIR overrides build/bin; ROWS the sizes.
set -euo pipefail
bin=${BIN_DIR:-build/bin}
# shellcheck disable=SC2086
QT_QPA_PLATFORM=offscreen "$bin/viewer_scale" ${ROWS:-}
