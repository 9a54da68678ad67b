#!/usr/bin/env bash
# The start window's about, options and language windows closed with OK and Escape:
# dialog_close_bench.exe under the build's Wine from a copy of the program's folder (language, skin
# and internet library as the program finds them). Prints, for each close, the time until the
# window is hidden, destroyed, its command returned and the screen settled.
# Usage: bench/run_dialog_close_bench.sh [--runs N] [--settle SECONDS]   (BUILD=<build folder>)
# scripts/bench.sh dialog_close_bench builds first and calls this script.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-${BUILD_DIR:-$ROOT/build}}
EXE=$BUILD/bench/dialog_close_bench.exe
PROGRAM_DIR=$BUILD/dist/DelvarinVastrel
[ -f "$EXE" ] || { echo "error: $EXE is missing; build first (scripts/build.sh)" >&2; exit 1; }
[ -f "$PROGRAM_DIR/vst.exe" ] || { echo "error: $PROGRAM_DIR is missing; build first" >&2; exit 1; }
BUILD=$(cd "$BUILD" && pwd)

if [ -z "${WINEPREFIX:-}" ]; then
  export WINE_ROOT=$BUILD/wine
  # shellcheck source=scripts/wine-env.sh
  . "$ROOT/scripts/wine-env.sh"
  OWN_WINE=1
  vst_start_display
  vst_wine_prepare
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vst-dialog-bench.XXXXXX")
cleanup() {
  rm -rf "$WORK"
  [ "${OWN_WINE:-0}" = 0 ] || vst_stop_display
}
trap cleanup EXIT

cp -r "$PROGRAM_DIR" "$WORK/program"
cp "$EXE" "$WORK/program/"
(cd "$WORK/program" && wine ./dialog_close_bench.exe "$@") | tr -d '\r'
