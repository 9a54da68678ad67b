#!/bin/sh
# Rebuilds the TIFF fixtures of this folder with ImageMagick 6 (convert) and libtiff's tiffcp.
set -eu
cd "$(dirname "$0")"
IM="convert -define tiff:rows-per-strip=4"

# 24 x 16 colour gradient, red at the top, blue at the bottom, in several encodings.
$IM -size 24x16 gradient:red-blue -depth 8 -compress none -endian LSB rgb-le.tif
$IM -size 24x16 gradient:red-blue -depth 8 -compress LZW -endian MSB rgb-be-lzw.tif
$IM -size 24x16 gradient:red-blue -depth 8 -compress Zip -define tiff:predictor=2 rgb-zip-predictor.tif
$IM -size 24x16 gradient:red-blue -depth 8 -compress RLE rgb-packbits.tif
convert -size 32x16 xc:"rgb(200,40,30)" -depth 8 -compress JPEG -quality 95 rgb-jpeg.tif
# Left half red at half opacity, right half opaque blue.
convert -size 12x8 xc:"rgba(255,0,0,0.5)" -size 12x8 xc:blue +append -depth 8 -compress Zip rgba.tif
convert -size 12x8 xc:"cmyk(0,255,255,0)" -colorspace CMYK -depth 8 -compress none cmyk.tif
convert -size 12x8 xc:"rgb(0,128,255)" -colorspace Lab -depth 8 -compress none lab.tif

# Grey: 8 and 16 bits, and grey with alpha (two samples per pixel).
$IM -size 16x256 gradient:white-black -rotate 90 -colorspace Gray -depth 8 -compress Zip grey8.tif
$IM -size 16x256 gradient:white-black -rotate 90 -colorspace Gray -depth 16 -compress none grey16.tif
convert -size 16x8 xc:"graya(60%,0.5)" -type GrayscaleAlpha -depth 8 -compress none grey-alpha.tif

# Palettes (ImageMagick writes 16-bit colour maps): 64 colours (8 bits), 10 (4 bits), 4 (2 bits).
$IM -size 4x64 gradient:red-blue -rotate 90 -colors 64 -type Palette palette8.tif
$IM -size 4x10 gradient:red-blue -rotate 90 -colors 10 -type Palette palette4.tif
$IM -size 4x16 gradient:red-blue -rotate 90 -colors 4 -type Palette palette2.tif

# Bilevel: fax pages (CCITT Group 4) at low and fine vertical resolution, and a tiled page
# whose width (40) is not a multiple of the tile width (16).
convert -size 40x20 pattern:checkerboard -threshold 50% -type bilevel -compress Group4 -units PixelsPerInch -density 204x98 fax-204x98.tif
convert -size 40x20 pattern:checkerboard -threshold 50% -type bilevel -compress Group4 -units PixelsPerInch -density 204x196 fax-204x196.tif
convert -size 40x20 pattern:checkerboard -threshold 50% -type bilevel -depth 1 -compress none bw-strips.tmp.tif
tiffcp -t -w 16 -l 16 bw-strips.tmp.tif tiled-bw.tif
rm -f bw-strips.tmp.tif

# Ten pages of 8 x 8 flat grey, page k at level 20 k.
set --
for k in 0 1 2 3 4 5 6 7 8 9; do set -- "$@" -size 8x8 "xc:gray($((k * 20)))"; done
convert "$@" -colorspace Gray -depth 8 -compress none pages10.tif

# Variants other programs write, 16 x 8: red grows to the right, green downwards, blue along the
# diagonal; alpha grows to the right (ImageMagick 6 writes the last column's 4-bit alpha as 0).
COLOUR="-size 16x8 xc:black -channel R -fx i/15 -channel G -fx j/7 -channel B -fx (i+j)/22 +channel"
ALPHA="-alpha set -channel A -fx i/15 +channel"
convert $COLOUR -depth 8 -compress none TIFF64:bigtiff.tif
for d in 2 10 12 14 32; do convert $COLOUR -colorspace Gray -depth $d -compress none grey$d.tif; done
convert $COLOUR -colorspace Gray -define quantum:format=floating-point -depth 32 -compress none grey-float.tif 2>/dev/null ||
  test -s grey-float.tif
convert $COLOUR $ALPHA -colorspace Gray -type GrayscaleAlpha -depth 4 -compress none grey4-alpha.tif
convert $COLOUR $ALPHA -colors 8 -type PaletteAlpha -depth 4 -compress none palette4-alpha.tif
for d in 10 12 14; do convert $COLOUR -depth $d -compress none rgb$d.tif; done
tiffcp -t -w 16 -l 16 rgb12.tif rgb12-tiled.tif
convert $COLOUR -colorspace CMYK -depth 16 -compress none -endian MSB cmyk16-be.tif
convert $COLOUR $ALPHA -colorspace Gray -type GrayscaleAlpha -depth 8 -compress none grey-alpha.tmp.tif
tiffcp -p separate grey-alpha.tmp.tif grey-alpha-planes.tif
convert $COLOUR $ALPHA -colors 24 -type PaletteAlpha -depth 8 -compress none palette-alpha.tmp.tif
tiffcp -p separate palette-alpha.tmp.tif palette-alpha-planes.tif
convert $COLOUR -depth 8 -compress none rgb.tmp.tif
for c in lzma zstd webp; do tiffcp -c $c rgb.tmp.tif rgb-$c.tif; done
# One uncompressed 16 x 16 tile of 768 bytes (no multiple of 1 KiB).
tiffcp -t -w 16 -l 16 rgb.tmp.tif rgb-tiled.tif
rm -f grey-alpha.tmp.tif palette-alpha.tmp.tif rgb.tmp.tif

# Four 8 x 8 pages of one strip a row whose last three directories all point at the first page's
# strip offsets and byte counts, as the directories of a crafted file may share one array.
set --
for k in 0 1 2 3; do set -- "$@" -size 8x8 "xc:gray($((k * 60)))"; done
convert "$@" -define tiff:rows-per-strip=1 -colorspace Gray -depth 8 -compress none pages4.tmp.tif
python3 - pages4.tmp.tif pages-shared-strips.tif <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
order = "<" if data[:2] == b"II" else ">"
def entries(at):
    count = struct.unpack_from(order + "H", data, at)[0]
    return [at + 2 + 12 * i for i in range(count)], struct.unpack_from(order + "I", data, at + 2 + 12 * count)[0]
first = struct.unpack_from(order + "I", data, 4)[0]
shared = {}
at = first
while at:
    table, following = entries(at)
    for e in table:
        tag = struct.unpack_from(order + "H", data, e)[0]
        if tag in (273, 279):
            if at == first:
                shared[tag] = bytes(data[e + 2:e + 12])
            else:
                data[e + 2:e + 12] = shared[tag]
    at = following
open(sys.argv[2], "wb").write(data)
PY
rm -f pages4.tmp.tif
