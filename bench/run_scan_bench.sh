#!/usr/bin/env bash
# Scan benchmark: makes the data in a temporary folder and runs scan_bench.exe under the build's
# Wine, with PhotoRec's figures on the same disk image beside the program's.
#   - 1 GiB each of random bytes, zeros and 0xFF (no picture in them): MiB/s of a plain read, of
#     the scan and of the naive loop (every check at every offset);
#   - small garbage images of 4 MiB (random bytes; the same bytes with camera-raw signatures
#     repeated every KiB; the same with the signatures of every scanned format planted; pictures
#     of the photo-dense image with bytes mutated): the bytes the whole scan wrote and kept beside
#     the image's size, and whether every kept file loads;
#   - a FAT32 image made with mtools holding a few hundred pictures of all the scanned formats
#     that ImageMagick and the Debian image tools can write, most of them deleted again (mdel):
#     MiB/s of the program's whole scan (saving and verifying every hit) and of PhotoRec
#     (`photorec /log /d DIR /cmd IMAGE partition_none,options,keep_corrupted_file_no,fileopt,
#     everything,enable,wholespace,search`, native Linux). With --runs N both get N runs and the
#     best of each is shown.
# Usage: bench/run_scan_bench.sh [--runs N] [--garbage-only]   (BUILD=<build folder>, default build/)
#   --garbage-only: only the garbage images (no data files, no PhotoRec, no scan of the FAT32 image).
#   SIZE_MIB (default 1024): size of each data file; PICTURES (default 300): pictures on the image;
#   IMAGE_MIB (default 768): size of the image; KEEP_DATA=1 keeps the temporary folder;
#   BENCH_DATA=<folder> makes the data there once and uses it again in later runs.
# scripts/bench.sh scan_bench builds first and calls this script.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-${BUILD_DIR:-$ROOT/build}}
EXE=$BUILD/bench/scan_bench.exe
SIZE_MIB=${SIZE_MIB:-1024}
PICTURES=${PICTURES:-300}
IMAGE_MIB=${IMAGE_MIB:-768}
[ -f "$EXE" ] || { echo "error: $EXE is missing; build first (scripts/build.sh)" >&2; exit 1; }
BUILD=$(cd "$BUILD" && pwd)  # Wine wants an absolute prefix
garbage_only=0
args=()
for a in "$@"; do
  if [ "$a" = --garbage-only ]; then garbage_only=1; else args+=("$a"); fi
done
set -- ${args[@]+"${args[@]}"}

# The tools come from Debian packages.
missing=()
command -v convert >/dev/null || missing+=(imagemagick)
command -v mformat >/dev/null || missing+=(mtools)
command -v photorec >/dev/null || missing+=(testdisk)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "installing ${missing[*]} ..."
    apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >/dev/null
  else
    echo "error: missing Debian packages: ${missing[*]}" >&2; exit 1
  fi
fi

if [ -n "${BENCH_DATA:-}" ]; then
  DATA=$BENCH_DATA; mkdir -p "$DATA"; KEEP_DATA=1
else
  DATA=$(mktemp -d "${TMPDIR:-/tmp}/vst-scan-bench.XXXXXX")
fi
cleanup() {
  [ "${KEEP_DATA:-0}" = 1 ] && echo "data kept in $DATA" || rm -rf "$DATA"
  [ "${OWN_WINE:-0}" = 0 ] || vst_stop_display
}
trap cleanup EXIT

# --- Data without pictures --------------------------------------------------------------------
if [ $garbage_only = 0 ] && [ "$(stat -c %s "$DATA/ff.bin" 2>/dev/null || echo 0)" != $((SIZE_MIB << 20)) ]; then
  echo "making 3 x $SIZE_MIB MiB of data in $DATA ..."
  head -c $((SIZE_MIB << 20)) /dev/urandom >"$DATA/random.bin"
  head -c $((SIZE_MIB << 20)) /dev/zero >"$DATA/zeros.bin"
  head -c $((SIZE_MIB << 20)) /dev/zero | tr '\0' '\377' >"$DATA/ff.bin"
fi

IMAGE=$DATA/photos.img
if [ ! -f "$DATA/photos.done" ]; then
# --- Pictures ---------------------------------------------------------------------------------
# A few photo-like base pictures; every picture is a crop of one of them at its own size, written
# in one of the formats in turn.
PICS=$DATA/pictures
mkdir -p "$PICS" "$DATA/base"
echo "making $PICTURES pictures ..."
for seed in 1 2 3 4 5 6; do
  convert -seed "$seed" -size 1600x1200 plasma:fractal -blur 0x1 "$DATA/base/b$seed.png"
done
formats=(jpg png gif tif bmp webp psd pdf jp2 j2k jng mng ico hdr dcx)
# HEIC only when ImageMagick's libheif can encode; JPEG XR through JxrEncApp when it is there.
if convert -size 16x16 xc:red "$DATA/probe.heic" 2>/dev/null && [ -s "$DATA/probe.heic" ]; then formats+=(heic); fi
if command -v JxrEncApp >/dev/null; then formats+=(jxr); fi
rm -f "$DATA/probe.heic"

make_picture() {  # index format
  local i=$1 ext=$2 w h base name
  w=$((320 + (i * 37) % 1280)); h=$((240 + (i * 53) % 960))
  base=$DATA/base/b$((i % 6 + 1)).png
  name=$(printf '%s/p%04d' "$PICS" "$i")
  case $ext in
    ico) convert "$base" -crop "${w}x${h}+$((i % 200))+$((i % 150))" +repage -resize '256x256>' "$name.ico" ;;
    jxr) convert "$base" -crop "${w}x${h}+$((i % 200))+$((i % 150))" +repage -type TrueColor "BMP3:$name.tmp.bmp" &&
         JxrEncApp -i "$name.tmp.bmp" -o "$name.jxr" -q 80 >/dev/null 2>&1; rm -f "$name.tmp.bmp" ;;
    jpg|webp|heic|jng) convert "$base" -crop "${w}x${h}+$((i % 200))+$((i % 150))" +repage -quality 85 "$name.$ext" ;;
    *) convert "$base" -crop "${w}x${h}+$((i % 200))+$((i % 150))" +repage "$name.$ext" ;;
  esac
}
export -f make_picture
export DATA PICS
for ((i = 0; i < PICTURES; i++)); do echo "$i ${formats[i % ${#formats[@]}]}"; done |
  xargs -P "$(nproc)" -n 2 bash -c 'make_picture "$0" "$1" 2>/dev/null || true'
written=$(find "$PICS" -type f | wc -l)
picture_mib=$(du -sm "$PICS" | cut -f1)

# --- The FAT32 image: all pictures copied in, four of five deleted again --------------------
. "$ROOT/bench/fat32_image.sh"
make_fat32_image "$IMAGE" "$IMAGE_MIB" "$PICS"
deleted=0
for f in "$PICS"/*; do
  n=$(basename "$f"); i=$((10#${n:1:4}))
  if [ $((i % 5)) -ne 0 ]; then mdel -i "$IMAGE" "::/DCIM/$n"; deleted=$((deleted + 1)); fi
done
echo "pictures on the image: $written written ($(printf '%s ' "${formats[@]}")), $deleted of them deleted"
echo

echo "$written $deleted $picture_mib $(printf '%s ' "${formats[@]}")" >"$DATA/photos.done"
else
  read -r written deleted picture_mib formats_text <"$DATA/photos.done"
  echo "pictures on the image: $written written ($formats_text), $deleted of them deleted (made before)"
fi

# --- Garbage ----------------------------------------------------------------------------------
# Made from fixed seeds, so that every run scans the same bytes.
if [ ! -f "$DATA/garbage.done" ]; then
  python3 - "$DATA" <<'PY'
import os, random, sys
data = sys.argv[1]
size = 4 << 20
rng = random.Random(45)
noise = bytearray(rng.getrandbits(8) for _ in range(size))
open(os.path.join(data, 'garbage-random.bin'), 'wb').write(noise)
# Camera-raw headers no walk can bound: Panasonic-style ones whose first directory lies past the
# data, Canon CRW heaps whose end is nowhere.
raw = bytearray(noise)
for n, at in enumerate(range(1024, size - 64, 1024)):
    sig = b'II\x55\x00\xf0\xff\xff\x0f' if n % 2 else b'II\x1a\x00\x00\x00HEAPCCDR'
    raw[at:at + len(sig)] = sig
open(os.path.join(data, 'garbage-raw.bin'), 'wb').write(raw)
# The same bytes with the signature of a scanned format every 2 to 16 KiB, their fields random.
sigs = [b'\xff\xd8\xff\xe0\x00\x10JFIF\x00', b'\xff\xd8\xff\xdb', b'\x89PNG\r\n\x1a\n', b'GIF89a', b'GIF87a',
        b'II*\x00', b'MM\x00*', b'%PDF-1.4\n', b'RIFF\x00\x10\x00\x00WEBPVP8 ', b'\x00\x00\x00\x0cjP  \r\n\x87\n',
        b'\xff\x4f\xff\x51', b'BM', b'8BPS\x00\x01', b'\x8bJNG\r\n\x1a\n', b'\x8aMNG\r\n\x1a\n',
        b'FORM\x00\x01\x00\x00ILBM', b'#?RADIANCE\n', b'\x00\x00\x01\x00\x01\x00', b'\x00\x00\x02\x00\x01\x00',
        b'\xb1\x68\xde\x3a', b'II\x55\x00', b'II\x1a\x00\x00\x00HEAPCCDR', b'IIRO', b'FUJIFILMCCD-RAW ',
        b'\x00\x00\x00\x18ftypheic', b'II\xbc\x01']
signed = bytearray(noise)
at = 512
while at < size - 64:
    sig = rng.choice(sigs)
    signed[at:at + len(sig)] = sig
    if sig == b'BM':   # a header size the bitmap check takes
        signed[at + 14:at + 18] = bytes([rng.choice([12, 40, 56, 108, 124]), 0, 0, 0])
    at += rng.randrange(2048, 16384)
open(os.path.join(data, 'garbage-signatures.bin'), 'wb').write(signed)
# Pictures with their bytes mutated: header fields more often than the data after them.
pictures = os.path.join(data, 'pictures')
out = bytearray()
names = sorted(os.listdir(pictures)) if os.path.isdir(pictures) else []
rng.shuffle(names)
for name in names:
    if len(out) >= size:
        break
    picture = bytearray(open(os.path.join(pictures, name), 'rb').read())
    if len(picture) < 64 or len(picture) > size // 4:
        continue
    for _ in range(8):
        at = rng.randrange(min(len(picture), 512))
        picture[at] = rng.getrandbits(8)
    for _ in range(len(picture) // 4096):
        at = rng.randrange(len(picture))
        picture[at] = rng.getrandbits(8)
    out += bytes(rng.getrandbits(8) for _ in range(rng.randrange(1, 3000)))
    out += picture
open(os.path.join(data, 'garbage-mutated.bin'), 'wb').write(out[:size])
PY
  touch "$DATA/garbage.done"
fi
garbage=("$DATA/garbage-random.bin" "$DATA/garbage-raw.bin" "$DATA/garbage-signatures.bin" "$DATA/garbage-mutated.bin")

# Small images of noise, each around a case where a kept file once did not load whole or was kept
# far past its picture's end, with real pictures of the same formats beside it:
#   - an icon by chance in the header of a bitmap whose first bytes were lost (00 00 01 00 and the
#     bit count, 24 bytes in): its first entry is garbage, another one lands on a second bitmap's
#     header;
#   - a two-frame GIF whose logical screen is 0 high;
#   - "PCD_IPI" alone in noise;
#   - "%PDF-1.4" followed by noise to the image's end, with a JPEG 30 KB further on (and a PDF
#     made by Pillow before it).
if [ ! -f "$DATA/cases.done" ]; then
  python3 - "$DATA" <<'PY'
import os, random, subprocess, sys, tempfile
data = sys.argv[1]
rng = random.Random(50)
def noise(n):
    return bytearray(rng.getrandbits(8) for _ in range(n))
def made(args, ext):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'p.' + ext)
        subprocess.run(['convert'] + args + [path], check=True)
        return open(path, 'rb').read()
def put(image, at, picture):
    image[at:at + len(picture)] = picture
ramp = b'P5 64 64 255\n' + bytes((x * 4 + y) & 255 for y in range(64) for x in range(64))
with tempfile.TemporaryDirectory() as tmp:
    open(os.path.join(tmp, 'ramp.pgm'), 'wb').write(ramp)
    grey = made([os.path.join(tmp, 'ramp.pgm'), '-type', 'Palette'], 'bmp3')
colour = made(['-size', '40x30', 'gradient:red-blue'], 'bmp3')
icon = made(['-size', '48x48', 'plasma:', '-seed', '3'], 'ico')
# An 8-bit bitmap: the icon 24 bytes in has 8 entries; entry 1 points 0x010101 bytes on (its
# palette), where the second bitmap's header is placed.
image = noise(2 << 20)
put(image, 100000, grey)
image[100000:100002] = b'\0\0'
put(image, 100000 + 24 + 0x010101 - 14, colour)
put(image, 1900000, icon)
open(os.path.join(data, 'case-icon-in-bitmap.bin'), 'wb').write(image)
gif = bytearray(made(['-delay', '10', '-size', '40x30', 'xc:red', 'xc:blue'], 'gif'))
still = made(['-size', '40x30', 'gradient:green-yellow'], 'gif')
gif[8:10] = b'\0\0'
image = noise(1 << 20)
put(image, 5000, gif)
put(image, 500000, still)
open(os.path.join(data, 'case-gif-screen-0-high.bin'), 'wb').write(image)
image = noise(1 << 20)
put(image, 20000 + 2048, b'PCD_IPI')
open(os.path.join(data, 'case-pcd-signature.bin'), 'wb').write(image)
jpeg = made(['-size', '64x48', 'plasma:', '-seed', '4', '-quality', '85'], 'jpg')
# ImageMagick's policy may refuse to write PDF: Pillow writes it (Debian's python3-pil).
with tempfile.TemporaryDirectory() as tmp:
    png, out = os.path.join(tmp, 'p.png'), os.path.join(tmp, 'p.pdf')
    subprocess.run(['convert', '-size', '64x48', 'plasma:', '-seed', '5', png], check=True)
    subprocess.run(['/usr/bin/python3', '-c', 'import sys; from PIL import Image; Image.open(sys.argv[1]).convert("RGB").save(sys.argv[2])',
                    png, out], check=True)
    pdf = open(out, 'rb').read()
image = noise(2 << 20)
put(image, 4096, pdf)
put(image, 300000, b'%PDF-1.4\n')
put(image, 300000 + 30000, jpeg)
open(os.path.join(data, 'case-pdf-then-noise.bin'), 'wb').write(image)
PY
  touch "$DATA/cases.done"
fi
garbage+=("$DATA/case-icon-in-bitmap.bin" "$DATA/case-gif-screen-0-high.bin" "$DATA/case-pcd-signature.bin"
  "$DATA/case-pdf-then-noise.bin")

# --- PhotoRec ---------------------------------------------------------------------------------
# As many runs as the program gets (--runs N), the best kept; every run starts with the files of
# the one before written back and gone.
runs=1
args=("$@")
for ((a = 0; a < ${#args[@]}; a++)); do
  [ "${args[a]}" = --runs ] && [ $((a + 1)) -lt ${#args[@]} ] && runs=${args[a + 1]}
done
photorec_s=
[ $garbage_only = 1 ] && runs=0 && mkdir -p "$DATA/photorec"
for ((r = 0; r < runs; r++)); do
  rm -rf "$DATA/photorec"
  mkdir -p "$DATA/photorec"
  sync
  start=$(date +%s%N)
  (cd "$DATA/photorec" && photorec /log /d "$DATA/photorec/recup_dir" /cmd "$IMAGE" \
    partition_none,options,keep_corrupted_file_no,fileopt,everything,enable,wholespace,search >/dev/null 2>&1) || true
  end=$(date +%s%N)
  s=$(awk "BEGIN { printf \"%.3f\", ($end - $start) / 1e9 }")
  if [ -z "$photorec_s" ] || awk "BEGIN { exit !($s < $photorec_s) }"; then photorec_s=$s; fi
done
photorec_files=$(find "$DATA/photorec" -path '*recup_dir*' -type f | wc -l)
photorec_version=$( (photorec /version 2>/dev/null || true) | sed -n 's/^Version: //p' | head -n 1)

# --- The program ------------------------------------------------------------------------------
if [ -z "${WINEPREFIX:-}" ]; then
  WINE_ROOT=$BUILD/wine
  . "$ROOT/scripts/wine-env.sh"
  OWN_WINE=1
  vst_start_display
  vst_wine_prepare
fi
rm -rf "$DATA/output"
mkdir -p "$DATA/output"
sync
if [ $garbage_only = 1 ]; then
  wine "$EXE" --output "$(winepath -w "$DATA/output")" "$@" \
    --garbage $(for g in "${garbage[@]}"; do printf '%s ' "$(winepath -w "$g")"; done)
  exit
fi
wine "$EXE" --files "$(winepath -w "$DATA/random.bin")" "$(winepath -w "$DATA/zeros.bin")" "$(winepath -w "$DATA/ff.bin")" \
  --image "$(winepath -w "$IMAGE")" "$(winepath -w "$DATA/output")" --photorec "$photorec_s" "$photorec_files" "$@" \
  --garbage $(for g in "${garbage[@]}"; do printf '%s ' "$(winepath -w "$g")"; done)
echo "  (PhotoRec ${photorec_version:-?}; pictures on the image: $written, of which $((written - deleted)) not deleted)"
