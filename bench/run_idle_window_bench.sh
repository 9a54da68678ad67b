#!/usr/bin/env bash
# The start window left alone: idle_window_bench.exe under the build's Wine from a copy of the
# program's folder (language, skin and internet library as the program finds them). Prints the
# share of a core that the window's thread takes over 10 s untouched, and again after a scan of
# a disk image of random bytes that was stopped after 2 s.
# Usage: bench/run_idle_window_bench.sh [--seconds S] [--no-scan]   (BUILD=<build folder>)
#   BENCH_DATA (default /work/benchdata/idle-window): where the 1 GiB image is made once.
# scripts/bench.sh idle_window_bench builds first and calls this script.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-${BUILD_DIR:-$ROOT/build}}
BENCH_DATA=${BENCH_DATA:-/work/benchdata/idle-window}

seconds=10
scan=1
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --no-scan) scan=0; shift ;;
    *) echo "usage: $0 [--seconds S] [--no-scan]" >&2; exit 2 ;;
  esac
done

BENCH_EXE=idle_window_bench.exe
. "$ROOT/bench/program_copy.sh"
args=(--seconds "$seconds")
if [ "$scan" = 1 ]; then
  image=$BENCH_DATA/random.img
  if [ ! -f "$image" ]; then
    mkdir -p "$BENCH_DATA"
    head -c $((1024 * 1024 * 1024)) /dev/urandom >"$image.part" && mv "$image.part" "$image"
  fi
  mkdir -p "$WORK/output"
  args+=(--image "$(winepath -w "$image")" --output "$(winepath -w "$WORK/output")")
fi
(cd "$WORK/program" && wine ./idle_window_bench.exe "${args[@]}") | tr -d '\r'
