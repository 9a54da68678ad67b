#!/usr/bin/env bash
# The scan as the user runs it, beside the engine alone and PhotoRec, on the same images in one
# run. For each image: PhotoRec (native Linux, `photorec /log /d DIR /cmd IMAGE partition_none,
# options,keep_corrupted_file_no,fileopt,everything,enable,wholespace,search`), then
# window_scan_bench.exe under the build's Wine from a copy of the program's folder (Start to the
# result window through the program's windows, then the engine with no window). Prints a table:
# seconds through the windows, of the engine and of PhotoRec, pictures kept by each, and the
# engine's bytes written for bytes kept.
# Usage: bench/run_window_scan_bench.sh [--runs N] [--profile] [--stop SECONDS] [--chunk-index N] [IMAGE...]
#   (BUILD=<build folder>)
#   Without images: the scan benchmark's photo-dense image (made by bench/run_scan_bench.sh in
#   BENCH_DATA, default /work/benchdata/scan) and the real-picture images of
#   bench/make_real_images.sh (in BENCH_REAL_DATA, default /work/benchdata): card.img, ext4.img,
#   noise.img and multi.img. Both are made when missing.
#   --profile samples one more run of each through the windows and the engine and writes the
#   functions that take the time, named, to <output>/profile-<image>.txt.
#   --stop SECONDS clicks Stop that long after the scan window appeared and measures, per run,
#   the time from the click until the window shows that it is stopping and until the result
#   window (or the start window) is on screen, and how many candidates had been verified as whole
#   pictures when Stop came and how many of them were kept; PhotoRec and the engine alone are not
#   run then.
#   --chunk-index N sets the start window's chunk size to its list entry N (0: 5 MB ... 10: 150 MB).
# scripts/bench.sh window_scan_bench builds first and calls this script.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-${BUILD_DIR:-$ROOT/build}}
EXE=$BUILD/bench/window_scan_bench.exe
PROGRAM_DIR=$BUILD/dist/DelvarinVastrel
[ -f "$EXE" ] || { echo "error: $EXE is missing; build first (scripts/build.sh)" >&2; exit 1; }
[ -f "$PROGRAM_DIR/vst.exe" ] || { echo "error: $PROGRAM_DIR is missing; build first" >&2; exit 1; }
BUILD=$(cd "$BUILD" && pwd)
BENCH_DATA=${BENCH_DATA:-/work/benchdata/scan}
BENCH_REAL_DATA=${BENCH_REAL_DATA:-/work/benchdata}

runs=1
profile=0
stop=''
chunk_args=()
images=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --profile) profile=1; shift ;;
    --stop) stop=$2; shift 2 ;;
    --chunk-index) chunk_args=(--chunk-index "$2"); shift 2 ;;
    *) images+=("$(realpath "$1")"); shift ;;
  esac
done

[ -n "$stop" ] || command -v photorec >/dev/null || {
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y testdisk >/dev/null
  else
    echo "error: PhotoRec is missing (Debian package testdisk)" >&2; exit 1
  fi
}

if [ ${#images[@]} -eq 0 ]; then
  if [ ! -f "$BENCH_DATA/photos.done" ]; then
    echo "making the scan benchmark's photo-dense image in $BENCH_DATA ..."
    BUILD=$BUILD BENCH_DATA=$BENCH_DATA SIZE_MIB=16 "$ROOT/bench/run_scan_bench.sh" >/dev/null
  fi
  "$ROOT/bench/make_real_images.sh" "$BENCH_REAL_DATA"
  images=("$BENCH_DATA/photos.img" "$BENCH_REAL_DATA/card.img" "$BENCH_REAL_DATA/ext4.img"
          "$BENCH_REAL_DATA/noise.img" "$BENCH_REAL_DATA/multi.img")
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vst-window-bench.XXXXXX")
cleanup() {
  rm -rf "$WORK/program" "$WORK/photorec" "$WORK/output"
  [ "${OWN_WINE:-0}" = 0 ] || vst_stop_display
}
trap cleanup EXIT

# The program's folder with the benchmark beside the program: languages and skin as it finds them.
cp -r "$PROGRAM_DIR" "$WORK/program"
cp "$EXE" "$WORK/program/"

# Best PhotoRec time of `runs` runs and the files it recovered: "seconds files".
run_photorec() {
  local image=$1 best='' s start end
  for ((r = 0; r < runs; r++)); do
    rm -rf "$WORK/photorec"
    mkdir -p "$WORK/photorec"
    sync
    start=$(date +%s%N)
    (cd "$WORK/photorec" && photorec /log /d "$WORK/photorec/recup_dir" /cmd "$image" \
      partition_none,options,keep_corrupted_file_no,fileopt,everything,enable,wholespace,search >/dev/null 2>&1) || true
    end=$(date +%s%N)
    s=$(awk "BEGIN { printf \"%.3f\", ($end - $start) / 1e9 }")
    if [ -z "$best" ] || awk "BEGIN { exit !($s < $best) }"; then best=$s; fi
  done
  echo "$best $(find "$WORK/photorec" -path '*recup_dir*' -type f | wc -l)"
  rm -rf "$WORK/photorec"
}

# Names the module offsets of a profile: the benchmark's own functions through addr2line.
name_profile() {  # raw named
  local raw=$1 named=$2 exe=$WORK/program/window_scan_bench.exe
  python3 - "$raw" "$named" "$exe" <<'PY'
import re, subprocess, sys
raw, named, exe = sys.argv[1:4]
base = next(int(line.split()[1], 16) for line in subprocess.run(
    ["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True, text=True).stdout.splitlines()
    if line.startswith("ImageBase"))
# Wine's own modules: the nearest export at or below the offset (exact where the function is one).
WINE_DLLS = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"
exports = {}
def exported(module, rva):
    if module not in exports:
        table, eat, section = [], {}, None
        try:
            text = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", f"{WINE_DLLS}/{module.lower()}"],
                                  capture_output=True, text=True).stdout
        except OSError:
            text = ""
        for line in text.splitlines():
            if line.startswith("Export Address Table --"):
                section = "eat"
            elif line.startswith("[Ordinal/Name Pointer] Table"):
                section = "names"
            elif section and line.startswith("\t["):
                index = int(line[2:line.index("]")])
                if section == "eat":
                    match = re.search(r"\+base\[\s*\d+\]\s+([0-9a-fA-F]+)", line)
                    if match:
                        eat[index] = int(match.group(1), 16)
                else:
                    rest = line[line.index("]") + 1:].split()
                    if rest and index in eat:
                        table.append((eat[index], rest[0]))
        exports[module] = sorted(table)
    best = None
    for start, label in exports[module]:
        if start <= rva:
            best = (start, label)
        else:
            break
    if not best:
        return f"{module}+{rva:#x}"
    return f"{module}!{best[1]}" + (f"+{rva - best[0]:#x}" if rva != best[0] else "")
stacks = []
for line in open(raw, encoding="utf-8", errors="replace"):
    parts = line.split()
    if len(parts) >= 4:
        frames = [tuple(f.rsplit("+", 1)) for f in parts[3:]]
        stacks.append((parts[0], parts[1], int(parts[2]), [(m, int(o, 16)) for m, o in frames]))
EXE = "window_scan_bench.exe"
own = sorted({o for _, _, _, frames in stacks for m, o in frames if m == EXE})
names = {}
if own:
    out = subprocess.run(["x86_64-w64-mingw32-addr2line", "-f", "-C", "-e", exe] +
                         [hex(base + o) for o in own], capture_output=True, text=True).stdout.splitlines()
    names = dict(zip(own, out[0::2]))
def name(frame):
    module, offset = frame
    if module == EXE:
        return names.get(offset, f"{EXE}+{offset:#x}")
    if module.lower().endswith(".dll"):
        return exported(module, offset)
    return "(Wine's Unix side)"
WAIT = re.compile(r"(Wait|DelayExecution|GetMessage|RemoveIoCompletion|SignalAndWait)")
# Where a waiting thread waits: its innermost own functions, less the thread library's.
LIBRARY = re.compile(r"^(pthread_|sem_|do_sema|_pthread|__pthread|pthread_create_wrapper|std::condition_variable|"
                     r"std::__condvar|std::thread|__gthread|_endthread|mainCRTStartup|__tmainCRTStartup)")
def waiting_place(frames):
    own_names = [name(f) for f in frames if f[0] == EXE]
    own_names = [n for n in own_names if not LIBRARY.match(n)]
    return " < ".join(own_names[:2]) if own_names else "(no own frame)"
groups = {}
for phase, kind, count, frames in stacks:
    groups.setdefault((phase, kind), []).append((count, frames))
def top(counter, total, limit, out):
    for who, n in sorted(counter.items(), key=lambda item: -item[1])[:limit]:
        out.write(f"    {100 * n / max(total, 1):5.1f} %  {who}\n")
with open(named, "w") as out:
    out.write("Samples of every thread about every millisecond (fewer under load); a thread whose innermost\n"
              "call waits counts as waiting, at its innermost own functions. Percentages of the kind's samples.\n")
    for (phase, kind), items in sorted(groups.items()):
        total = sum(n for n, _ in items)
        busy = [(n, f) for n, f in items if not WAIT.search(name(f[0]))]
        busy_total = sum(n for n, _ in busy)
        out.write(f"\n{phase}, {kind} thread(s): {total} samples, {busy_total} busy ({100 * busy_total / max(total, 1):.0f} %)\n")
        waits = {}
        for n, frames in items:
            if WAIT.search(name(frames[0])):
                waits[waiting_place(frames)] = waits.get(waiting_place(frames), 0) + n
        out.write("  waiting in:\n")
        top(waits, total, 8, out)
        exclusive, inclusive = {}, {}
        for n, frames in busy:
            exclusive[name(frames[0])] = exclusive.get(name(frames[0]), 0) + n
            for who in {name(f) for f in frames}:
                inclusive[who] = inclusive.get(who, 0) + n
        out.write("  busy, in the function itself:\n")
        top(exclusive, total, 15, out)
        out.write("  busy, in the function and what it calls:\n")
        top(inclusive, total, 25, out)
        mine = {}
        for n, frames in busy:
            for who in {name(f) for f in frames if f[0] == EXE}:
                mine[who] = mine.get(who, 0) + n
        out.write("  busy, the program's own functions with what they call:\n")
        top(mine, total, 40, out)
PY
}

if [ -z "${WINEPREFIX:-}" ]; then
  export WINE_ROOT=$BUILD/wine
  # shellcheck source=scripts/wine-env.sh
  . "$ROOT/scripts/wine-env.sh"
  OWN_WINE=1
  vst_start_display
  vst_wine_prepare
fi

table=()
for image in "${images[@]}"; do
  [ -f "$image" ] || { echo "error: $image is missing" >&2; exit 1; }
  label=$(basename "$image" .img)
  mib=$(( $(stat -c %s "$image") >> 20 ))
  echo "== $image ($mib MiB)"
  cat "$image" >/dev/null  # warm page cache for both
  if [ -n "$stop" ]; then
    rm -rf "$WORK/output"
    mkdir -p "$WORK/output"
    (cd "$WORK/program" && wine ./window_scan_bench.exe --image "$(winepath -w "$image")" \
      --output "$(winepath -w "$WORK/output")" --runs "$runs" --stop-after "$stop" "${chunk_args[@]}") | tee "$WORK/$label.out"
    read -r _ shown_s outcome_s verified kept < <(grep '^STOP' "$WORK/$label.out" | tr -d '\r')
    table+=("$(printf '| %s (%d MiB) | %s s | %s s | %s / %s |' "$label" "$mib" "$shown_s" "$outcome_s" "$verified" "$kept")")
    continue
  fi
  read -r photorec_s photorec_files < <(run_photorec "$image")
  echo "  PhotoRec: $photorec_s s, $photorec_files files"
  rm -rf "$WORK/output"
  mkdir -p "$WORK/output"
  args=(--image "$(winepath -w "$image")" --output "$(winepath -w "$WORK/output")" --runs "$runs" "${chunk_args[@]}")
  [ "$profile" = 1 ] && args+=(--profile "$(winepath -w "$WORK/profile-$label.raw")")
  (cd "$WORK/program" && wine ./window_scan_bench.exe "${args[@]}") | tee "$WORK/$label.out"
  if [ "$profile" = 1 ] && [ -f "$WORK/profile-$label.raw" ]; then
    mkdir -p "$BENCH_REAL_DATA/profiles"
    name_profile "$WORK/profile-$label.raw" "$BENCH_REAL_DATA/profiles/profile-$label.txt"
    echo "  profile: $BENCH_REAL_DATA/profiles/profile-$label.txt"
  fi
  read -r _ windows_s windows_kept engine_s engine_kept ratio written_mib kept_mib < <(grep '^RESULT' "$WORK/$label.out" | tr -d '\r')
  table+=("$(printf '| %s (%d MiB) | %s s | %s s | %s s | %s / %s / %s | %sx (%s MiB for %s MiB) |' \
    "$label" "$mib" "$windows_s" "$engine_s" "$photorec_s" "$windows_kept" "$engine_kept" "$photorec_files" \
    "$ratio" "$written_mib" "$kept_mib")")
done

echo
if [ -n "$stop" ]; then
  echo "Stop clicked $stop s after the scan window appeared; worst of $runs run(s)"
  echo "| image | Stop to the window showing it stops | Stop to the result (or start) window | verified whole before the stop / of them kept (all runs) |"
  echo "|---|---|---|---|"
  printf '%s\n' "${table[@]}"
  exit 0
fi
echo "best of $runs run(s); PhotoRec $( (photorec /version 2>/dev/null || true) | sed -n 's/^Version: //p' | head -n 1) native, the program under Wine"
echo "| image | windows (Start to results) | engine alone | PhotoRec | kept: windows / engine / PhotoRec files | engine written / kept |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
