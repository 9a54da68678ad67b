# Sourced by the benches that run the program's own windows (BENCH_EXE: the bench's exe name,
# ROOT: the checkout, BUILD: the build folder). Checks that the bench and the program's folder are
# built, starts the build's Wine and display unless the caller runs them, and copies the program's
# folder with the bench beside vst.exe to $WORK/program (language, skin and internet library as the
# program finds them); $WORK goes, and a display started here stops, when the script exits.
EXE=$BUILD/bench/$BENCH_EXE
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

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vst-${BENCH_EXE%.exe}.XXXXXX")
cleanup() {
  rm -rf "$WORK"
  [ "${OWN_WINE:-0}" = 0 ] || vst_stop_display
}
trap cleanup EXIT

cp -r "$PROGRAM_DIR" "$WORK/program"
cp "$EXE" "$WORK/program/"
