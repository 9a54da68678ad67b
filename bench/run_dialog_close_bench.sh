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
BENCH_EXE=dialog_close_bench.exe
. "$ROOT/bench/program_copy.sh"
(cd "$WORK/program" && wine ./dialog_close_bench.exe "$@") | tr -d '\r'
