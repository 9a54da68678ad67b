#!/usr/bin/env bash
# Rebuilds the GIF fixtures of this folder with ImageMagick 6 (/usr/bin/convert), gifsicle 1.93
# (Debian package gifsicle) and Python 3. See README.md.
# Reference dumps, made by ImageMagick from each file (red, green, blue, top row first):
# *.rgb for still pictures, and for animations every frame as shown (-coalesce), one after the
# other.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
IM=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sources: a 20 x 15 picture with 300 different colours, and three 24 x 16 frames with few
# colours (the later ones change parts of the first).
python3 - "$work" <<'PY'
import sys, os
out = sys.argv[1]
def ppm(path, w, h, pixels):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(pixels))
px = []
for y in range(15):
    for x in range(20):
        i = y * 20 + x
        px += [(i * 7) % 256, (i * 13 + 40) % 256, (255 - i) % 256]
ppm(os.path.join(out, "many.ppm"), 20, 15, px)
W, H = 24, 16
def frame(k):
    p = []
    for y in range(H):
        for x in range(W):
            c = [(x // 4) * 40, (y // 4) * 60, 100]
            if k >= 1 and 4 <= x < 14 and 3 <= y < 9:
                c = [250, 30, 30]
            if k == 2 and 10 <= x < 20 and 6 <= y < 12:
                c = [30, 60, 240]
            p += c
    return p
for k in range(3):
    ppm(os.path.join(out, "frame%d.ppm" % k), W, H, frame(k))
PY

# Still pictures: 256-entry global table; the same interlaced; 16 and 2 colours.
$IM "$work/many.ppm" -colors 256 single.gif
$IM "$work/many.ppm" -colors 256 -interlace GIF single-interlaced.gif
$IM "$work/many.ppm" -colors 16 single16.gif
$IM "$work/many.ppm" -colors 2 single2.gif

# Animations of three 24 x 16 frames, 7/100 s each.
# anim3.gif: one global table, full frames.
$IM -delay 7 "$work/frame0.ppm" "$work/frame1.ppm" "$work/frame2.ppm" +map anim3.gif
# anim-local.gif: frame 1 and 2 with local colour tables.
$IM -delay 7 "$work/frame0.ppm" "$work/frame1.ppm" "$work/frame2.ppm" -dither None anim-local.gif
# anim-background.gif and anim-previous.gif: the same with disposal 2 (background) and 3
# (previous) on every frame.
$IM -delay 7 -dispose Background "$work/frame0.ppm" "$work/frame1.ppm" "$work/frame2.ppm" +map anim-background.gif
$IM -delay 7 -dispose Previous "$work/frame0.ppm" "$work/frame1.ppm" "$work/frame2.ppm" +map anim-previous.gif
# anim-opt.gif: gifsicle's optimisation, later frames as sub-rectangles with transparency.
gifsicle --no-warnings -O2 anim3.gif -o anim-opt.gif
# anim-interlaced.gif: the same frames interlaced.
gifsicle --no-warnings --interlace anim3.gif -o anim-interlaced.gif

# anim-wide.gif: a 6 x 3 screen whose frames 1 and 2 are 4100 x 1 and 12000 x 2 (cut to the screen).
$IM -delay 10 -size 6x3 xc:red \( -size 4100x1 xc:blue \) \( -size 12000x2 xc:lime \) -loop 0 anim-wide.gif

# anim-screen.gif: a 24 x 16 screen whose three 12 x 8 frames (parts of frame0, frame1 and
# frame2.ppm at 0,0, 4,3 and 8,6) reach neither its right nor its bottom edge. Its reference is
# ImageMagick's coalesced frames with the part of the screen that no frame has covered yet in
# magenta, the key colour the strip keeps there (ImageMagick and Pillow show the background
# colour).
$IM -delay 7 -dispose None \( "$work/frame0.ppm" -crop 12x8+0+0 +repage -repage 24x16+0+0 \) \
  \( "$work/frame1.ppm" -crop 12x8+4+3 +repage -repage 24x16+4+3 \) \
  \( "$work/frame2.ppm" -crop 12x8+8+6 +repage -repage 24x16+8+6 \) -dither None anim-screen.gif
$IM anim-screen.gif -coalesce rgb:"$work/anim-screen.rgb"
python3 - "$work/anim-screen.rgb" anim-screen.rgb <<'PY'
import sys
frames = bytearray(open(sys.argv[1], "rb").read())
places = [(0, 0), (4, 3), (8, 6)]
for k in range(3):
    for y in range(16):
        for x in range(24):
            if not any(l <= x < l + 12 and t <= y < t + 8 for l, t in places[:k + 1]):
                at = ((k * 16 + y) * 24 + x) * 3
                frames[at:at + 3] = b"\xff\x00\xff"
open(sys.argv[2], "wb").write(frames)
PY

for f in single single-interlaced single16 single2; do $IM "$f.gif" rgb:"$f.rgb"; done
for f in anim3 anim-local anim-opt anim-interlaced anim-background anim-previous anim-wide; do $IM "$f.gif" -coalesce rgb:"$f.rgb"; done

# Files from Debian source packages (apt-get source pillow gdk-pixbuf qtbase-opensource-src
# libreoffice), unpacked below $SOURCES: copied as they are or cut to a few frames or rows, with
# ImageMagick's pictures of them as references (Pillow 9.4 decodes them alike). Skipped when
# SOURCES is not set.
if [ -n "${SOURCES:-}" ]; then
  find1() { find "$SOURCES" -path "*/$1" -print -quit; }
  qt=$(find1 tests/auto/gui/image/qimagereader/images/noclearcode.gif)
  codes=$(find1 tests/test-images/gif-test-suite/max-codes.gif)
  pil=$(find1 Tests/images/issue_2811.gif)
  table=$(find1 tests/circular-table.gif)
  iss=$(find1 Tests/images/iss634.gif)
  lo=$(find1 vcl/qa/cppunit/graphicfilter/data/gif/pass/sf_3e0068c9b19bb548826bed0599f65745-15940-minimized.gif)
  cp "$qt" noclearcode.gif
  cp "$codes" max-codes.gif
  cp "$pil" issue_2811.gif
  # png INPUT... OUTPUT: ImageMagick's PNG without dates.
  png() { $IM "${@:1:$#-1}" -define png:exclude-chunks=date,time -strip "${@: -1}"; }
  for f in noclearcode max-codes issue_2811; do png "$f.gif" "$f.png"; done
  python3 - "$table" "$iss" "$lo" "$work" <<'PY'
import struct, sys
table, iss, lo, work = sys.argv[1:5]

def blocks(d):
    """The header with its global table, then (kind, bytes) of each block up to the trailer (or
    a byte that starts no block)."""
    p = 13 + ((3 << ((d[10] & 7) + 1)) if d[10] & 0x80 else 0)
    head, out = d[:p], []
    while d[p] in (0x21, 0x2C):
        s = p
        if d[p] == 0x21:
            p += 2
        else:
            packed = d[p + 9]
            p += 10 + ((3 << ((packed & 7) + 1)) if packed & 0x80 else 0) + 1
        while d[p]:
            p += 1 + d[p]
        p += 1
        out.append(("image" if d[s] == 0x2C else "extension", d[s:p]))
    return head, out

# circular-table-cut.gif: the first frame's first 8 data sub-blocks (its first 11 rows).
head, bl = blocks(open(table, "rb").read())
first = next(i for i, b in enumerate(bl) if b[0] == "image")
image = bl[first][1]
p = 11
for _ in range(8):
    p += 1 + image[p]
open("circular-table-cut.gif", "wb").write(head + b"".join(b for _, b in bl[:first]) + image[:p] + b"\0\x3b")

# screen-wide.gif: frames 1 and 2 of iss634.gif with their graphic controls, the screen 32767
# wide (and as it was, for ImageMagick, which refuses so wide a screen).
head, bl = blocks(open(iss, "rb").read())
images = [i for i, b in enumerate(bl) if b[0] == "image"]
frames = b"".join(bl[i - 1][1] + bl[i][1] for i in images[1:3])
wide = bytearray(head)
wide[6:8] = struct.pack("<H", 0x7FFF)
open("screen-wide.gif", "wb").write(bytes(wide) + frames + b"\x3b")
open(work + "/screen-narrow.gif", "wb").write(head + frames + b"\x3b")

# screen-tall.gif: the LibreOffice file (a 72 x 32832 screen) up to the garbage after its fourth
# frame.
head, bl = blocks(open(lo, "rb").read())
open("screen-tall.gif", "wb").write(head + b"".join(b for _, b in bl) + b"\x3b")
PY
  png "$table[0]" -crop 640x11+0+0 +repage circular-table-cut.png
  png "$work/screen-narrow.gif" -coalesce -crop 245x212+0+0 +repage -background '#FF00FF' -alpha remove -alpha off \
    -append screen-wide.png
fi
