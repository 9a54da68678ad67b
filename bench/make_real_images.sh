#!/usr/bin/env bash
# Disk images of real pictures for the scan benchmarks. The pictures are camera, phone and sample
# files from the test suites of image libraries and metadata tools, desktop backgrounds and icon
# themes, all from Debian packages that this script fetches itself (apt-get source / apt-get
# download into a cache folder, so that a second run fetches nothing). It makes, in DATA:
#   pictures/        the chosen pictures (names: <package>-<n>.<ext>), one copy of each content
#   card.img         a FAT32 card (mkfs.fat, mtools) holding all of them in DCIM, about six of
#                    seven deleted again (mdel)
#   ext4.img         an ext4 file system (mkfs.ext4 -d) holding them, the same share deleted
#                    with debugfs (ext4 clears a deleted file's extents: only carving finds it)
#   noise.img        the same pictures one after another with random bytes between them
#   multi.img        COPIES copies of the three above one after another (several GB)
#   real.done        what was made (the pictures' count and size), read by the benchmarks
# Usage: bench/make_real_images.sh [DATA]     (default /work/benchdata, or BENCH_REAL_DATA)
#   CACHE (default DATA/cache): where the packages are kept; CARD_MIB (320), EXT4_MIB (200),
#   COPIES (4), PICTURE_MIB (150: the chosen pictures' total at most), KEEP_EVERY (7: every
#   KEEP_EVERY-th picture stays undeleted), PER_PACKAGE (50: pictures from one package at most).
#   FORCE=1 makes the images again.
set -euo pipefail
DATA=${1:-${BENCH_REAL_DATA:-/work/benchdata}}
CACHE=${CACHE:-$DATA/cache}
CARD_MIB=${CARD_MIB:-320}
EXT4_MIB=${EXT4_MIB:-200}
COPIES=${COPIES:-4}
PICTURE_MIB=${PICTURE_MIB:-150}
KEEP_EVERY=${KEEP_EVERY:-7}
mkdir -p "$DATA" "$CACHE/src" "$CACHE/deb"
DATA=$(cd "$DATA" && pwd)
CACHE=$(cd "$CACHE" && pwd)

if [ -f "$DATA/real.done" ] && [ "${FORCE:-0}" != 1 ]; then
  echo "real-picture images in $DATA made before: $(cat "$DATA/real.done")"
  exit 0
fi

# --- Tools ------------------------------------------------------------------------------------
missing=()
command -v mformat >/dev/null || missing+=(mtools)
command -v mkfs.fat >/dev/null || missing+=(dosfstools)
command -v mkfs.ext4 >/dev/null || missing+=(e2fsprogs)
command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >/dev/null
  else
    echo "error: missing Debian packages: ${missing[*]}" >&2; exit 1
  fi
fi

# --- Packages ---------------------------------------------------------------------------------
# Source packages whose test suites hold sample pictures, and the folders that hold them.
sources=(exiv2 libimage-exiftool-perl libheif libwebp pillow tiff kimageformats gdk-pixbuf)
# Binary packages with pictures: desktop backgrounds and an icon theme.
binaries=(desktop-base gnome-backgrounds mate-backgrounds oxygen-icon-theme)

fetch_source() {  # package -> unpacked upstream tree in $CACHE/src/<package>/tree
  local pkg=$1 dir=$CACHE/src/$1
  [ -d "$dir/tree" ] && return 0
  mkdir -p "$dir"
  # Only the upstream tarball is used: a Debian part that cannot be had (an updated version
  # gone from the archive) does not matter.
  if ! ls "$dir"/*.orig.tar.* >/dev/null 2>&1; then
    (cd "$dir" && apt-get source --download-only "$pkg" >/dev/null 2>&1) || true
  fi
  if ! ls "$dir"/*.orig.tar.* >/dev/null 2>&1; then
    echo "  (cannot fetch the source of $pkg)" >&2
    return 0
  fi
  mkdir -p "$dir/tree.tmp"
  local tarball
  for tarball in "$dir"/*.orig.tar.*; do
    case $tarball in *.asc) continue ;; esac
    tar -xf "$tarball" -C "$dir/tree.tmp"
  done
  mv "$dir/tree.tmp" "$dir/tree"
}

fetch_binary() {  # package -> unpacked in $CACHE/deb/<package>/tree
  local pkg=$1 dir=$CACHE/deb/$1
  [ -d "$dir/tree" ] && return 0
  mkdir -p "$dir"
  if ! ls "$dir"/*.deb >/dev/null 2>&1; then
    (cd "$dir" && apt-get download "$pkg" >/dev/null 2>&1) || { echo "  (cannot fetch $pkg)" >&2; return 0; }
  fi
  mkdir -p "$dir/tree.tmp"
  dpkg-deb -x "$dir"/*.deb "$dir/tree.tmp"
  mv "$dir/tree.tmp" "$dir/tree"
}

echo "fetching packages into $CACHE ..."
if [ ! -f "$CACHE/apt-updated" ] && [ "$(id -u)" -eq 0 ]; then
  apt-get update >/dev/null 2>&1 || true
  touch "$CACHE/apt-updated"
fi
for pkg in "${sources[@]}"; do fetch_source "$pkg"; done
for pkg in "${binaries[@]}"; do fetch_binary "$pkg"; done

# --- Choosing the pictures --------------------------------------------------------------------
# Picture files by extension, at least 4 KiB (the test suites hold many stubs) and at most
# 40 MiB, without the crash samples of the test suites (proof-of-concept and fuzz files), one
# copy of each content. Each package gives files in an order that mixes their sizes (by a hash
# of the path) up to its share of bytes and of files, so that no package fills the card alone.
PICS=$DATA/pictures
rm -rf "$PICS" "$DATA/list.tmp"
mkdir -p "$PICS"
extensions='jpg|jpeg|jpe|png|gif|tif|tiff|webp|heic|heif|avif|psd|bmp|ico|jp2|j2k|jpx|jxr|wdp|dng|cr2|crw|nef|orf|arw|rw2|pef|raf|srw|mrw|x3f|pcx|tga|xcf|mng|jng|pnm|ppm|hdr|exr|dcx'
skip='(poc|crash|fuzz|cve|oom|overflow|timeout|leak|hang|asan|ubsan|issue|invalid|corrupt|broken|truncat|bad|fail)'
share_bytes=$((PICTURE_MIB * 1024 * 1024 / 8))
per_package=${PER_PACKAGE:-50}
for tree in "$CACHE"/src/*/tree "$CACHE"/deb/*/tree; do
  [ -d "$tree" ] || continue
  pkg=$(basename "$(dirname "$tree")")
  case $pkg in
    oxygen-icon-theme) filter='256x256' ;;  # the largest icons only
    *) filter='' ;;
  esac
  find "$tree" -type f -size +4k -size -40M -regextype posix-extended -iregex ".*\.($extensions)$" -printf '%s %p\n' |
    { if [ -n "$filter" ]; then grep -- "$filter" || true; else cat; fi; } |
    grep -Eiv "/[^/]*${skip}[^/]*$" |
    while read -r size path; do echo "$(echo "$path" | md5sum | cut -c1-8) $size $path"; done | sort | cut -d' ' -f2- |
    awk -v pkg="$pkg" -v share="$share_bytes" -v most="$per_package" \
      '{ if (n < most && total + $1 <= share) { n++; total += $1; print pkg, $0 } }' >>"$DATA/list.tmp"
done
declare -A seen=()
n=0
while read -r pkg _size path; do
  sum=$(md5sum <"$path" | cut -c1-32)
  [ -n "${seen[$sum]:-}" ] && continue
  seen[$sum]=1
  ext=${path##*.}
  ext=${ext,,}
  n=$((n + 1))
  cp "$path" "$(printf '%s/%s-%04d.%s' "$PICS" "$pkg" "$n" "$ext")"
done < <(sort -k3 "$DATA/list.tmp")
rm -f "$DATA/list.tmp"
count=$(find "$PICS" -type f | wc -l)
picture_bytes=$(find "$PICS" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
picture_mib=$((picture_bytes >> 20))
echo "pictures: $count files, $picture_mib MiB; by extension:"
find "$PICS" -type f | sed 's/.*\.//' | sort | uniq -c | sort -nr | awk '{ printf "%s %s; ", $2, $1 } END { print "" }'

# Every KEEP_EVERY-th picture stays; the others are deleted from the file systems.
mapfile -t names < <(cd "$PICS" && ls)
deleted_names=()
for ((i = 0; i < ${#names[@]}; i++)); do
  [ $((i % KEEP_EVERY)) -ne 0 ] && deleted_names+=("${names[i]}")
done

# --- FAT32 card -------------------------------------------------------------------------------
echo "making the FAT32 card ($CARD_MIB MiB) ..."
rm -f "$DATA/card.img"
truncate -s $((CARD_MIB << 20)) "$DATA/card.img"
mkfs.fat -F 32 -n CARD "$DATA/card.img" >/dev/null
mmd -i "$DATA/card.img" ::/DCIM
mcopy -i "$DATA/card.img" "$PICS"/* ::/DCIM/
for name in "${deleted_names[@]}"; do mdel -i "$DATA/card.img" "::/DCIM/$name"; done

# --- ext4 -------------------------------------------------------------------------------------
echo "making the ext4 file system ($EXT4_MIB MiB) ..."
rm -rf "$DATA/ext4.img" "$DATA/ext4-root"
mkdir -p "$DATA/ext4-root/photos"
cp "$PICS"/* "$DATA/ext4-root/photos/"
truncate -s $((EXT4_MIB << 20)) "$DATA/ext4.img"
mkfs.ext4 -q -F -L photos -d "$DATA/ext4-root" "$DATA/ext4.img"
rm -rf "$DATA/ext4-root"
printf 'rm /photos/%s\n' "${deleted_names[@]}" >"$DATA/ext4-rm.txt"
debugfs -w -f "$DATA/ext4-rm.txt" "$DATA/ext4.img" >/dev/null 2>&1
rm -f "$DATA/ext4-rm.txt"

# --- Between noise ----------------------------------------------------------------------------
# Each picture after 4 to 260 KiB of random bytes, at an odd offset; noise at the end.
echo "making the image of pictures between noise ..."
rm -f "$DATA/noise.img"
i=0
for name in "${names[@]}"; do
  i=$((i + 1))
  head -c $(((i * 7919) % (256 * 1024) + 4096 + (i % 511))) /dev/urandom >>"$DATA/noise.img"
  cat "$PICS/$name" >>"$DATA/noise.img"
done
head -c $((1 << 20)) /dev/urandom >>"$DATA/noise.img"

# --- The multi-GB image -----------------------------------------------------------------------
echo "making the image of $COPIES copies of the three ..."
rm -f "$DATA/multi.img"
for ((c = 0; c < COPIES; c++)); do cat "$DATA/card.img" "$DATA/ext4.img" "$DATA/noise.img" >>"$DATA/multi.img"; done

summary="$count pictures, $picture_mib MiB, ${#deleted_names[@]} deleted on card.img and ext4.img"
echo "$summary" >"$DATA/real.done"
ls -l "$DATA"/*.img
echo "done: $summary"
