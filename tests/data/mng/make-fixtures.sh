#!/usr/bin/env bash
# Rebuilds the MNG and JNG fixtures of this folder with ImageMagick 6 (/usr/bin/convert) and
# Python 3. See README.md.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
IM=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sources: three 24 x 16 frames of flat blocks (the later ones change parts of the first), a
# 20 x 12 picture with a graded alpha channel, and a 16 x 10 grey ramp.
python3 - "$work" <<'PY'
import sys, os
out = sys.argv[1]
W, H = 24, 16
def frame(k):
    p = []
    for y in range(H):
        for x in range(W):
            c = [(x // 8) * 100, (y // 8) * 120, 60]
            if k >= 1 and 8 <= x < 16 and 0 <= y < 8:
                c = [250, 30, 30]
            if k == 2 and 16 <= x < 24 and 8 <= y < 16:
                c = [30, 60, 240]
            p += c
    return p
for k in range(3):
    with open(os.path.join(out, "frame%d.ppm" % k), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H) + bytes(frame(k)))
# RGBA as a PAM file: opaque red left half, half-transparent green right half, clear bottom rows.
w, h = 20, 12
px = []
for y in range(h):
    for x in range(w):
        a = 0 if y >= 10 else (255 if x < 10 else 128)
        px += ([240, 20, 20] if x < 10 else [20, 200, 20]) + [a]
with open(os.path.join(out, "alpha.pam"), "wb") as f:
    f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h) + bytes(px))
w, h = 16, 10
with open(os.path.join(out, "grey.pgm"), "wb") as f:
    f.write(b"P5\n%d %d\n255\n" % (w, h) + bytes((x * 16 + y * 2) % 256 for y in range(h) for x in range(w)))
PY

# Still pictures.
$IM "$work/frame0.ppm" -strip single.mng
$IM "$work/frame0.ppm" -strip -quality 95 colour.jng
$IM "$work/alpha.pam" -strip -quality 95 alpha.jng
$IM "$work/grey.pgm" -strip -quality 95 grey.jng
# One colour, 320 x 240: 175 bytes.
$IM -size 320x240 xc:'#3366AA' -strip flat.mng
# An animation of three frames of 20/100 s, repeated for ever.
$IM -delay 20 "$work/frame0.ppm" "$work/frame1.ppm" "$work/frame2.ppm" -loop 0 -strip anim3.mng

# Carved candidates: each file followed by bytes that belong to no picture.
for f in single.mng anim3.mng colour.jng alpha.jng; do
  { cat "$f"; printf 'TRAILING-GARBAGE-%.0s' 1 2 3 4; } > "carved-${f%.*}.${f##*.}.bin"
done

# Reference dumps (ImageMagick's decode of the sources: red, green, blue, top row first).
cat "$work/frame0.ppm" | tail -c $((24 * 16 * 3)) > frame0.rgb
cat "$work/frame1.ppm" | tail -c $((24 * 16 * 3)) > frame1.rgb
cat "$work/frame2.ppm" | tail -c $((24 * 16 * 3)) > frame2.rgb

# Streams that libmng used to loop on for ever or to crash on, written chunk by chunk (CRCs
# right): MOVE, CLIP and MAGN whose last object id is 0xFFFF and a SHOW whose last id is 0x7FFF
# (libmng's 16-bit counters never pass them), and DISC chunks that discard the object a DEFI
# made current before a picture is stored in it. Each holds 8 x 8 red pictures.
python3 - <<'PY'
import struct, zlib
def chunk(t, d=b""):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
def mhdr(frames):
    return chunk(b"MHDR", struct.pack(">7I", 8, 8, 1000, 0, frames, 0, 1))
def picture(rgb):
    rows = b"".join(b"\0" + bytes(rgb) * 8 for _ in range(8))
    return (chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND"))
def mng(name, body):
    with open(name, "wb") as f:
        f.write(b"\x8aMNG\r\n\x1a\n" + body + chunk(b"MEND"))
red, green = (255, 0, 0), (0, 255, 0)
defi1 = chunk(b"DEFI", struct.pack(">H", 1))
mng("move-last-ffff.mng", mhdr(1) + chunk(b"MOVE", struct.pack(">HHBii", 1, 0xFFFF, 0, 1, 1)) + picture(red))
mng("clip-last-ffff.mng", mhdr(1) + chunk(b"CLIP", struct.pack(">HHBiiii", 1, 0xFFFF, 0, 0, 8, 0, 8)) + picture(red))
mng("magn-last-ffff.mng", mhdr(1) + chunk(b"MAGN", struct.pack(">HHBH", 1, 0xFFFF, 1, 2)) + picture(red))
mng("show-last-7fff.mng", mhdr(1) + defi1 + chunk(b"SHOW", struct.pack(">HHB", 2, 0x7FFF, 3)) + picture(red))
mng("disc-current.mng", mhdr(1) + defi1 + chunk(b"DISC", struct.pack(">H", 1)) + picture(red))
# The same SHOW after a chunk whose name is no chunk's (the fuzzer made it of a DEFI): libmng reads
# on past it, as a chunk it does not know.
mng("show-after-no-chunk-name.mng", mhdr(1) + chunk(b"\x7fEFI", struct.pack(">H", 1)) +
    chunk(b"SHOW", struct.pack(">HHB", 2, 0x7FFF, 3)) + picture(red))
# Two frames: the second picture follows the DISC (only a full load reaches it).
mng("disc-current-anim.mng", mhdr(2) + defi1 + picture(red) + chunk(b"FRAM", b"\x01") +
    chunk(b"DISC", struct.pack(">H", 1)) + picture(green))
# Small streams that kept libmng searching its object list for seconds, played 256 times by a
# LOOP: 40 MOVEs of objects 1 to 0xFFFE, and a SHOW (mode 1) of objects 1 to 0x7FFE over 100
# objects (the picture then goes to object 0).
loop256, endl = chunk(b"LOOP", struct.pack(">BI", 0, 256)), chunk(b"ENDL", b"\0")
mng("moves-of-every-id-looped-broken.mng", mhdr(1) + loop256 +
    chunk(b"MOVE", struct.pack(">HHBii", 1, 0xFFFE, 0, 1, 1)) * 40 + endl + picture(red))
mng("shows-over-objects-looped-broken.mng", mhdr(1) + b"".join(chunk(b"DEFI", struct.pack(">H", k)) for k in range(1, 101)) +
    loop256 + chunk(b"SHOW", struct.pack(">HHB", 1, 0x7FFE, 1)) + endl + chunk(b"DEFI", struct.pack(">H", 0)) +
    picture(red))
# A PAST of object 2, which does not exist, into object 1 (which holds the picture): libmng looped
# on it for ever.
source2 = struct.pack(">HBBBiiBiiii", 2, 0, 1, 0, 0, 0, 0, 0, 8, 0, 8)
mng("past-missing-source.mng", mhdr(1) + defi1 + picture(red) +
    chunk(b"PAST", struct.pack(">HBii", 1, 0, 0, 0) + source2))
# A MAGN of object 1 (interpolated, method 2) whose X factor is 0 (MNG allows 1 to 65535), then a
# SHOW of it: libmng wrote past the block it made for the magnified object.
mng("magn-mx0.mng", mhdr(1) + defi1 + picture(red) + chunk(b"MAGN", struct.pack(">HHBH", 1, 1, 2, 0)) +
    chunk(b"SHOW", struct.pack(">HHB", 1, 1, 0)))
# A MAGN of object 1 by 8192 (replicated), then a SHOW of it: libmng sized the 65536 x 65536 object
# in 32 bits (to 0 bytes) and wrote past the block.
mng("magn-wraps.mng", mhdr(1) + defi1 + picture(red) + chunk(b"MAGN", struct.pack(">HHBH", 1, 1, 1, 8192)) +
    chunk(b"SHOW", struct.pack(">HHB", 1, 1, 0)))
# A nEED of a keyword libmng does not know: libmng refuses the stream.
mng("need-unknown.mng", mhdr(1) + chunk(b"nEED", b"XYZW") + picture(red))
# 64 sprites of 8 x 8 (objects 1 to 64) on a 256 x 256 frame, moved and shown 100 times in a LOOP
# that never ends; MHDR frame count 100.
sprites = chunk(b"MHDR", struct.pack(">7I", 256, 256, 100, 0, 100, 0, 1))
for k in range(1, 65):
    sprites += chunk(b"DEFI", struct.pack(">HBBii", k, 0, 0, (k % 8) * 32, (k // 8) * 32)) + \
        picture(((k * 37) % 256, (k * 91) % 256, (k * 13) % 256))
sprites += chunk(b"LOOP", struct.pack(">BI", 0, 0x7FFFFFFF))
for _ in range(100):
    sprites += chunk(b"MOVE", struct.pack(">HHBii", 1, 64, 1, 1, 1)) + chunk(b"SHOW", struct.pack(">HHB", 1, 64, 0))
mng("sprites-looped.mng", sprites + endl)
PY
# What ImageMagick writes when asked for a nEED of CACHEOFF: a picture (libmng takes it), and an
# animation, which libmng refuses once the keyword has turned its caching off.
$IM "$work/frame0.ppm" -define mng:need-cacheoff -strip need-cacheoff.mng
$IM -delay 20 "$work/frame0.ppm" "$work/frame1.ppm" "$work/frame2.ppm" -loop 0 -define mng:need-cacheoff -strip \
  need-cacheoff-anim.mng
