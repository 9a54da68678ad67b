#!/usr/bin/env bash
# Rebuilds the PNG and animated-PNG fixtures of this folder with ImageMagick 6 (/usr/bin/convert),
# apngasm 2.91 (Debian package apngasm) and Python 3. See README.md.
# Every *.png here but the two animations made last has a reference dump made by ImageMagick from
# the file itself: *.rgb (red, green, blue), *.rgba (with alpha) or *.gray (one byte per pixel),
# top row first.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
IM=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sources: a 13 x 7 colour picture with varied alpha, grey ramps with 256 and with 4 levels, and
# three 24 x 16 frames of an animation (RGBA; the later frames change parts of the first).
python3 - "$work" <<'PY'
import sys, os
out = sys.argv[1]
W, H = 13, 7
def pam(path, w, h, pixels):
    with open(path, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h))
        f.write(bytes(pixels))
def pgm(path, w, h, pixels):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h))
        f.write(bytes(pixels))
px = []
for y in range(H):
    for x in range(W):
        r, g, b = (x * 19) % 256, (y * 37 + 5) % 256, (x * y * 11 + 50) % 256
        k = (x + y) % 3
        a = 255 if k == 0 else (0 if k == 1 else (40 * x + 7) % 256)
        px += [r, g, b, a]
pam(os.path.join(out, "colour.pam"), W, H, px)
pgm(os.path.join(out, "grey.pgm"), W, H, [(x * 17 + y * 9) % 256 for y in range(H) for x in range(W)])
pgm(os.path.join(out, "grey2.pgm"), W, H, [((x + 2 * y) % 4) * 85 for y in range(H) for x in range(W)])
FW, FH = 24, 16
def frame(k):
    p = []
    for y in range(FH):
        for x in range(FW):
            r, g, b, a = (x * 10) % 256, (y * 15) % 256, 90, 255
            if k >= 1 and 4 <= x < 14 and 3 <= y < 9:
                r, g, b, a = 250, 30, 30, 255
            if k >= 1 and 16 <= x < 22 and 10 <= y < 14:
                r, g, b, a = 20, 200, 40, 128
            if k == 2 and 2 <= x < 8 and 8 <= y < 15:
                r, g, b, a = 0, 0, 0, 0
            if k == 2 and 10 <= x < 20 and 1 <= y < 5:
                r, g, b, a = 30, 60, 240, 200
            p += [r, g, b, a]
    return p
for k in range(3):
    pam(os.path.join(out, "frame%d.pam" % k), FW, FH, frame(k))
PY

still() {   # still name source options...
  local name=$1 source=$2
  shift 2
  $IM "$work/$source" -strip "$@" "$name.png"
}
still rgb colour.pam -alpha off -define png:color-type=2 -define png:bit-depth=8
still rgb-interlaced colour.pam -alpha off -define png:color-type=2 -define png:bit-depth=8 -interlace PNG
still rgba colour.pam -define png:color-type=6 -define png:bit-depth=8
still rgba16 colour.pam -depth 16 -define png:color-type=6 -define png:bit-depth=16
still greya colour.pam -colorspace Gray -define png:color-type=4 -define png:bit-depth=8
still grey8 grey.pgm -define png:color-type=0 -define png:bit-depth=8
still grey16 grey.pgm -depth 16 -define png:color-type=0 -define png:bit-depth=16
still grey2 grey2.pgm -define png:color-type=0 -define png:bit-depth=2
still grey2-interlaced grey2.pgm -define png:color-type=0 -define png:bit-depth=2 -interlace PNG
still palette8 colour.pam -alpha off -colors 60 -define png:color-type=3 -define png:bit-depth=8
still palette4 colour.pam -alpha off -colors 12 -define png:color-type=3 -define png:bit-depth=4
$IM "$work/colour.pam" -strip -channel A -threshold 50% +channel -colors 40 PNG8:palette-trns.png
still rgb-trns colour.pam -alpha off -fill "rgb(0,5,50)" -opaque "rgb(0,5,50)" -transparent "rgb(0,5,50)" \
  -define png:color-type=2 -define png:bit-depth=8
$IM "$work/colour.pam" -alpha off -units PixelsPerInch -density 300 -define png:include-chunk=none,pHYs \
  -define png:color-type=2 rgb-300dpi.png

# rgba-small-window.png: a 13 x 7 picture whose last two rows repeat its first two, its image data
# deflated again with zlib's 32 KiB window and its zlib header then made to declare a window of
# 256 bytes, less than the distances its data goes back. libpng and ImageMagick refuse it unless
# told to use the largest window ("invalid distance too far back"); Pillow shows it. Its reference
# is ImageMagick's decode of the picture before the image data was deflated again.
$IM "$work/colour.pam" -crop 13x5+0+0 +repage \( "$work/colour.pam" -crop 13x2+0+0 +repage \) -append -strip \
  -define png:color-type=6 -define png:bit-depth=8 "$work/window.png"
python3 - "$work/window.png" rgba-small-window.png <<'PY'
import struct, sys, zlib
source, target = sys.argv[1:3]
data = open(source, "rb").read()
chunks, p = [], 8
while p < len(data):
    n, kind = struct.unpack(">I4s", data[p:p + 8])
    chunks.append((kind, data[p + 8:p + 8 + n]))
    p += 12 + n
ihdr = chunks[0][1]
width = struct.unpack(">I", ihdr[:4])[0]
raw = zlib.decompress(b"".join(c for kind, c in chunks if kind == b"IDAT"))
deflater = zlib.compressobj(9, zlib.DEFLATED, 15)
stream = bytearray(deflater.compress(raw) + deflater.flush())
stream[0] = 0x08                      # deflate, CINFO 0: a window of 256 bytes
stream[1] &= 0xE0
stream[1] += (31 - (stream[0] * 256 + stream[1]) % 31) % 31
assert zlib.decompress(bytes(stream)) == raw
# Inflated a row at a time with the declared window, as libpng inflates, the data goes too far back.
inflater, rest = zlib.decompressobj(wbits=0), bytes(stream)
try:
    while not inflater.eof:
        got = inflater.decompress(rest, 1 + width * 4)
        rest = inflater.unconsumed_tail
        if not got and not rest:
            break
    sys.exit("the image data stays within the declared window")
except zlib.error:
    pass
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
open(target, "wb").write(data[:8] + chunk(b"IHDR", ihdr) + chunk(b"IDAT", bytes(stream)) + chunk(b"IEND", b""))
PY
$IM "$work/window.png" -depth 8 rgba:rgba-small-window.rgba

for f in rgb rgb-interlaced palette8 palette4 rgb-trns; do $IM "$f.png" -alpha off rgb:"$f.rgb"; done
for f in rgba rgba16 greya palette-trns; do $IM "$f.png" -depth 8 rgba:"$f.rgba"; done
for f in grey8 grey16 grey2 grey2-interlaced; do $IM "$f.png" -depth 8 gray:"$f.gray"; done

# Animated PNG: the three frames, every frame shown 3/100 s; apngasm picks the frame rectangles
# and the dispose and blend operations. anim-skip.png keeps frame 0 as a default image outside
# the animation (-f).
for k in 0 1 2; do $IM "$work/frame$k.pam" -strip -define png:color-type=6 "$work/frame$k.png"; done
apngasm anim3.png "$work/frame0.png" "$work/frame1.png" "$work/frame2.png" 3 100 -z0 >/dev/null
apngasm anim-skip.png "$work/frame0.png" "$work/frame1.png" "$work/frame2.png" 3 100 -z0 -f >/dev/null
python3 - "$work" <<'PY'
import sys, os
work = sys.argv[1]
with open("anim-frames.rgba", "wb") as out:
    for k in range(3):
        data = open(os.path.join(work, "frame%d.pam" % k), "rb").read()
        out.write(data[data.index(b"ENDHDR\n") + 7:])
PY

# Animations whose composed frames hold far more than their files (no reference dumps).
# anim-wide-canvas.png: two 4096 x 4096 frames, black and black with a white square, which
# apngasm codes as 8-bit grey: 16.9 KB for a canvas of 64 MB. anim-huge-canvas-broken.png: two
# 40 x 40 frames of noise (RGBA, 11 KB) whose IHDR is then made to claim 8192 x 8192.
$IM -size 4096x4096 xc:black -type bilevel "$work/wide0.png"
$IM -size 4096x4096 xc:black -fill white -draw "rectangle 100,100 300,300" -type bilevel "$work/wide1.png"
apngasm anim-wide-canvas.png "$work/wide0.png" "$work/wide1.png" 1 10 -z2 >/dev/null
$IM -seed 7 -size 40x40 xc: +noise Random -alpha set -channel A -evaluate set 80% +channel "PNG32:$work/noise0.png"
$IM -seed 8 -size 40x40 xc: +noise Random -alpha set "PNG32:$work/noise1.png"
apngasm "$work/noise.png" "$work/noise0.png" "$work/noise1.png" 1 10 >/dev/null
python3 - "$work/noise.png" anim-huge-canvas-broken.png <<'PY'
import struct, sys, zlib
data = bytearray(open(sys.argv[1], "rb").read())
data[16:24] = struct.pack(">II", 8192, 8192)          # IHDR width and height
data[29:33] = struct.pack(">I", zlib.crc32(bytes(data[12:29])) & 0xFFFFFFFF)
open(sys.argv[2], "wb").write(data)
PY

# anim-slides.png: ten 960 x 540 slides (a flat background, a bar that grows, a rule), two
# seconds each, as apngasm codes them: each frame only the rectangle that changed, 2.2 KB for
# ten canvases of 2 MB.
for k in 0 1 2 3 4 5 6 7 8 9; do
  $IM -size 960x540 xc:"#204080" -fill white -draw "rectangle 50,50 $((150 + k * 50)),100" \
    -draw "rectangle 50,200 900,210" -strip "$work/slide$k.png"
done
apngasm anim-slides.png "$work"/slide?.png 2 1 >/dev/null
