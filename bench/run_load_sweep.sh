#!/usr/bin/env bash
# Load sweep over real files made by other programs: every file below a folder is loaded the three
# ways the application loads pictures (the scan's verification, the result window's thumbnail,
# a full decode), and the figures are summed up per format (by extension): how many load, how many
# are refused and with which result codes, the time, and the most memory one load took (the
# decode budget's count and the growth of the process's working set). Files the program refuses
# in full but ImageMagick's `identify` opens are listed by format: refused but valid.
#
# Usage:
#   bench/run_load_sweep.sh FOLDER [--out DIR] [--compare]
#       --compare also writes every picture a full load gave and compares it with what Pillow and
#       ImageMagick make of the same file (both over white, stood upright): a picture that differs
#       from both where the two agree is counted as shown wrong, per format (compare.txt).
#       (BUILD=<build folder>, default build/; FILE_TIMEOUT=<s> a file may take, default 300)
#   bench/run_load_sweep.sh --gather SOURCES DEST
#       copies the picture files of unpacked Debian source packages (`apt-get source` into
#       SOURCES, one folder per package) to DEST/<package>/, keeping their relative paths.
# A run that dies on a file (a crash, or no answer for FILE_TIMEOUT seconds) is noted and goes on
# after that file. The raw lines, the summary and the list of refused-but-valid files are kept in
# --out (default: a temporary folder, printed at the end).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The extensions the program reads pictures from.
EXTENSIONS="ani bmp rle dib cam clp cut dcx dwg emf wmf eps flt msk gem gif jxr hdp wdp hdr heic heif hrz iff lbm
cur ico jpg jpeg jif jfif jpe jp2 j2c j2k jpp jps lvp mac pntg mng jng mpo msp pcd pdf pct qtif pcx pic pix
pfm png apng ppp psd pdd psp pspimage ras sun rla rpf sgi bw rgb rgba tga tif tiff wbmp webp zbr xbm"

if [ "${1:-}" = --gather ]; then
  SOURCES=${2:?sources folder}; DEST=${3:?destination folder}
  pattern=()
  for e in $EXTENSIONS; do pattern+=(-o -iname "*.$e"); done
  for dir in "$SOURCES"/*/; do
    [ -d "$dir" ] || continue
    pkg=$(basename "$dir")
    # The package's name without its version: "libpng-1.6.39" -> "libpng".
    name=$(echo "$pkg" | sed -E 's/[-_]v?[0-9][0-9a-z.+~]*(\+[a-z]+)?$//')
    count=0
    while IFS= read -r -d '' f; do
      rel=${f#"$dir"}
      mkdir -p "$DEST/$name/$(dirname "$rel")"
      cp -p "$f" "$DEST/$name/$rel"
      count=$((count + 1))
    done < <(find "$dir" -type f -size +0 \( -false "${pattern[@]}" \) -print0)
    echo "$name: $count files"
  done
  exit 0
fi

FOLDER=${1:?usage: run_load_sweep.sh FOLDER [--out DIR]}
FOLDER=$(cd "$FOLDER" && pwd)
shift
OUT=
COMPARE=0
while [ $# -gt 0 ]; do
  case $1 in
    --out) OUT=$2; shift 2 ;;
    --compare) COMPARE=1; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$OUT" ] || OUT=$(mktemp -d "${TMPDIR:-/tmp}/vst-load-sweep.XXXXXX")
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
BUILD=${BUILD:-${BUILD_DIR:-$ROOT/build}}
EXE=$BUILD/bench/load_sweep.exe
[ -f "$EXE" ] || { echo "error: $EXE is missing; build first (scripts/build.sh)" >&2; exit 1; }
BUILD=$(cd "$BUILD" && pwd)
FILE_TIMEOUT=${FILE_TIMEOUT:-300}

OWN_WINE=0
cleanup() { [ "$OWN_WINE" = 0 ] || vst_stop_display; }
trap cleanup EXIT
if [ -z "${WINEPREFIX:-}" ]; then
  WINE_ROOT=$BUILD/wine
  . "$ROOT/scripts/wine-env.sh"
  OWN_WINE=1
  vst_start_display
  vst_wine_prepare
fi

RAW=$OUT/loads.tsv
if [ "$COMPARE" = 1 ]; then
  /usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "error: --compare needs Pillow (apt-get install python3-pil)" >&2; exit 1; }
  mkdir -p "$OUT/dump"
  VST_SWEEP_DUMP=$(winepath -w "$OUT/dump")
  export VST_SWEEP_DUMP
fi
WINFOLDER=$(winepath -w "$FOLDER")
next=0
total=-1
# SUMMARY_ONLY=1 sums up the lines of an earlier run kept in --out again.
[ "${SUMMARY_ONLY:-0}" = 1 ] && [ -s "$RAW" ] || : >"$RAW"
while [ "${SUMMARY_ONLY:-0}" != 1 ]; do
  wine "$EXE" "$WINFOLDER" "$next" >>"$RAW" 2>>"$OUT/stderr.txt" &
  pid=$!
  # A file that takes longer than FILE_TIMEOUT without a line written is stopped.
  while kill -0 "$pid" 2>/dev/null; do
    sleep 2
    age=$(($(date +%s) - $(stat -c %Y "$RAW")))
    if [ "$age" -gt "$FILE_TIMEOUT" ]; then
      kill "$pid" 2>/dev/null || true
      echo "timeout" >>"$RAW"
      break
    fi
  done
  wait "$pid" 2>/dev/null || true
  # Lines written by the program may end with a carriage return.
  sed -i 's/\r$//' "$RAW"
  [ "$total" -ge 0 ] || total=$(awk -F'\t' '$1 == "files" { print $2; exit }' "$RAW")
  # The last file begun: if it has not got its three lines, it ended the run.
  last=$(awk -F'\t' '$1 == "file" { i = $2 } END { print (i == "" ? -1 : i) }' "$RAW")
  done_loads=$(awk -F'\t' -v i="$last" '$1 == "load" && $2 == i { n++ } END { print n + 0 }' "$RAW")
  if [ "$last" -lt 0 ] || { [ "$done_loads" -ge 3 ] && [ "$last" -ge $((total - 1)) ]; }; then
    break
  fi
  if [ "$done_loads" -lt 3 ]; then
    echo -e "died\t$last" >>"$RAW"
    echo "the run died on file $last; going on after it" >&2
  fi
  next=$((last + 1))
  [ "$next" -lt "$total" ] || break
done

# Refused in full: does ImageMagick open the file?
awk -F'\t' '$1 == "file" { path[$2] = $3 } $1 == "load" && $3 == "full" && $4 != 0 { print path[$2] }
            $1 == "died" { print path[$2] }' "$RAW" | sort -u >"$OUT/refused.txt"
: >"$OUT/identified.txt"
while IFS= read -r winpath; do
  unix=$(winepath -u "$winpath" 2>/dev/null)
  if timeout 30 identify "$unix" >/dev/null 2>&1; then printf '%s\n' "$winpath" >>"$OUT/identified.txt"; fi
done <"$OUT/refused.txt"

python3 - "$RAW" "$OUT/identified.txt" "$FOLDER" "$WINFOLDER" <<'PY' | tee "$OUT/summary.txt"
import collections, os, sys
raw, identified_path, folder, winfolder = sys.argv[1:5]
paths, loads, died = {}, collections.defaultdict(dict), set()
for line in open(raw, encoding="utf-8", errors="replace"):
    f = line.rstrip("\n").split("\t")
    if f[0] == "file":
        paths[int(f[1])] = f[2]
    elif f[0] == "load":
        loads[int(f[1])][f[2]] = (int(f[3]), f[4], float(f[5]), int(f[6]), int(f[7]), f[8])
    elif f[0] == "died":
        died.add(int(f[1]))
identified = set(l.rstrip("\n") for l in open(identified_path, encoding="utf-8", errors="replace"))

def ext(path):
    e = os.path.splitext(path)[1].lower().lstrip(".")
    return e or "(none)"

ways = ["verify", "thumb", "full"]
stats = collections.defaultdict(lambda: {w: {"n": 0, "ok": 0, "codes": collections.Counter(), "ms": 0.0,
                                             "maxms": 0.0, "mem": 0, "budget": 0} for w in ways})
files = collections.Counter()
deaths = collections.Counter()
valid = collections.defaultdict(list)
for index, path in paths.items():
    e = ext(path)
    files[e] += 1
    if index in died:
        deaths[e] += 1
        if path in identified:
            valid[e].append((path, "died"))
        continue
    for w in ways:
        if w not in loads[index]:
            continue
        code, fmt, ms, budget, mem, size = loads[index][w]
        s = stats[e][w]
        s["n"] += 1
        s["ok"] += code == 0
        if code:
            s["codes"][code] += 1
        s["ms"] += ms
        s["maxms"] = max(s["maxms"], ms)
        s["mem"] = max(s["mem"], mem)
        s["budget"] = max(s["budget"], budget)
    full = loads[index].get("full")
    if full and full[0] != 0 and path in identified:
        valid[e].append((path, full[0]))

def mib(b):
    return "%.1f" % (b / 1048576.0)

print("Load sweep of %s: %d files" % (folder, sum(files.values())))
print("%-8s %5s | %-6s %6s %-28s %9s %8s %9s %9s" % ("format", "files", "way", "loaded", "refused (code x count)",
                                                      "total s", "max s", "max MiB", "budget"))
for e in sorted(files):
    for w in ways:
        s = stats[e][w]
        codes = " ".join("%dx%d" % (c, n) for c, n in sorted(s["codes"].items())) or "-"
        print("%-8s %5s | %-6s %6d %-28s %9.2f %8.2f %9s %9s" % (
            e if w == "verify" else "", files[e] if w == "verify" else "", w, s["ok"], codes, s["ms"] / 1000,
            s["maxms"] / 1000, mib(s["mem"]), mib(s["budget"])))
    if deaths[e]:
        print("%-8s %5s | died on %d files" % ("", "", deaths[e]))
total_loaded = {w: sum(stats[e][w]["ok"] for e in files) for w in ways}
print("loaded: " + ", ".join("%s %d" % (w, total_loaded[w]) for w in ways) + "; died: %d" % sum(deaths.values()))
count = sum(len(v) for v in valid.values())
print()
print("Refused in full but opened by ImageMagick's identify: %d" % count)
for e in sorted(valid):
    print("  %s (%d):" % (e, len(valid[e])))
    for path, code in sorted(valid[e]):
        rel = path[len(winfolder):].lstrip("\\") if path.startswith(winfolder) else path
        print("    %s  [%s]" % (rel.replace("\\", "/"), code))
PY
if [ "$COMPARE" = 1 ]; then
  /usr/bin/python3 "$ROOT/bench/compare_pictures.py" "$RAW" "$OUT/dump" "$WINFOLDER" "$FOLDER" | tee "$OUT/compare.txt"
fi
echo "raw lines and lists in $OUT"
