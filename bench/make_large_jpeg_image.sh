#!/usr/bin/env bash
# A disk image of JPEGs longer than a chunk of the quick scan (10 MiB), for the Stop bench: a
# kept picture's bytes beyond the two chunks its candidate holds are read from the image again
# when it is written. It makes, in DATA:
#   large/           the pictures: ImageMagick plasma fractals with noise and pictures of noise
#                    alone, 12 to 21 MB each (names: L<nnnn>.jpg)
#   large.img        a FAT32 image (mformat, mtools) holding them in DCIM
#   large.done       what was made (the pictures' count and size)
# Usage: bench/make_large_jpeg_image.sh [DATA]     (default /work/benchdata, or BENCH_REAL_DATA)
#   PICTURES (32), IMAGE_MIB (640), FORCE=1 makes the image again.
# Then: scripts/bench.sh window_scan_bench --stop SECONDS --chunk-index 1 DATA/large.img
set -euo pipefail
DATA=${1:-${BENCH_REAL_DATA:-/work/benchdata}}
PICTURES=${PICTURES:-32}
IMAGE_MIB=${IMAGE_MIB:-640}
mkdir -p "$DATA"
DATA=$(cd "$DATA" && pwd)
PICS=$DATA/large
IMAGE=$DATA/large.img

if [ -f "$DATA/large.done" ] && [ "${FORCE:-0}" != 1 ]; then
  echo "large-JPEG image in $DATA made before: $(cat "$DATA/large.done")"
  exit 0
fi
command -v mformat >/dev/null || {
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y mtools >/dev/null
  else
    echo "error: missing Debian package: mtools" >&2; exit 1
  fi
}

rm -rf "$PICS"
mkdir -p "$PICS"
echo "making $PICTURES JPEGs of 12 to 21 MB in $PICS ..."
make_picture() {  # index
  local i=$1 name w h
  name=$(printf '%s/L%04d.jpg' "$PICS" "$i")
  w=$((3400 + (i * 97) % 700))
  h=$((2600 + (i * 53) % 500))
  if [ $((i % 2)) -eq 0 ]; then
    convert -seed "$i" -size "${w}x${h}" plasma:fractal -attenuate 0.6 +noise Gaussian -quality 97 "$name"
  else
    convert -seed "$i" -size "${w}x${h}" xc: +noise Random -quality $((90 + i % 5)) "$name"
  fi
}
export -f make_picture
export PICS
seq 0 $((PICTURES - 1)) | xargs -P "$(nproc)" -n 1 bash -c 'make_picture "$0"'
# Only pictures longer than a quick scan's chunk.
find "$PICS" -name '*.jpg' -size -10241k -delete
written=$(find "$PICS" -type f | wc -l)
picture_mib=$(du -sm "$PICS" | cut -f1)

. "$(dirname "${BASH_SOURCE[0]}")/fat32_image.sh"
make_fat32_image "$IMAGE" "$IMAGE_MIB" "$PICS"
echo "$written $picture_mib" >"$DATA/large.done"
echo "pictures on the image: $written ($picture_mib MiB)"
