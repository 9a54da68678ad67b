#!/usr/bin/env python3
"""Metafiles whose records are sound to a plain reading but that the system's converter and
player mishandle: bitmaps with no colour count, run-length bitmaps whose byte count is wrong or
not of whole words, a bitmap blit of no bitmap, runs with no end code claiming a huge bitmap,
enhanced metafiles embedded in the comments of a Windows metafile, and a pen far wider than the
drawing. Each once crashed, hung or took seconds a load. Run this again to rebuild them."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

META_EOF = 0x0000
META_SELECTOBJECT = 0x012D
META_CREATEPENINDIRECT = 0x02FA
META_ESCAPE = 0x0626
META_ARC = 0x0817
META_DIBBITBLT = 0x0940
META_DIBSTRETCHBLT = 0x0B41
META_SETDIBTODEV = 0x0D33
META_STRETCHDIB = 0x0F43
SRCCOPY = 0x00CC0020
RED = (0, 0, 255, 0)   # blue, green, red, reserved

EMR_HEADER = 1
EMR_EOF = 14
EMR_SELECTOBJECT = 37
EMR_CREATEPEN = 38
EMR_RECTANGLE = 43
EMR_STRETCHDIBITS = 81


def write(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(bytes(data))


def words(*values):
    return b''.join(struct.pack('<H', v & 0xFFFF) for v in values)


def record(function, params):
    assert len(params) % 2 == 0
    return struct.pack('<IH', 3 + len(params) // 2, function) + params


def wmf(records, objects=0):
    body = b''.join(records) + record(META_EOF, b'')
    largest = max(struct.unpack('<I', r[:4])[0] for r in records) if records else 3
    header = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, objects, largest, 0)
    return header + body


def palette(entries, first=RED):
    """`entries` colours: the first red, the rest black."""
    return bytes(first) + bytes(4 * (entries - 1))


def dib_header(width, height, bits, compression=0, size_image=0, used=0):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, compression, size_image, 0, 0, used, 0)


# A sound 8-bit 16 x 16 bitmap, all red, with no colour count and its whole table of 256 entries.
EIGHT_BIT = dib_header(16, 16, 8) + palette(256) + bytes(16 * 16)
# The same at 4 bits and 2 x 2.
FOUR_BIT = dib_header(2, 2, 4) + palette(16) + bytes(4 * 2)
# 16 x 16 red as runs: 16 pixels of index 0 and an end of line for each row, then the end code.
RUNS = (b'\x10\x00' + b'\x00\x00') * 16 + b'\x00\x01'


def stretch_blit(dib, size=16):
    return record(META_DIBSTRETCHBLT, words(SRCCOPY, SRCCOPY >> 16, size, size, 0, 0, size, size, 0, 0) + dib)


# a: the bitmap through each of the four records that carry one, and as an EPS file's preview.
write('wmf-dib-stretch-no-colour-count.wmf', wmf([stretch_blit(EIGHT_BIT)]))
write('wmf-dib-blit-no-colour-count.wmf',
      wmf([record(META_DIBBITBLT, words(SRCCOPY, SRCCOPY >> 16, 0, 0, 16, 16, 0, 0) + EIGHT_BIT)]))
write('wmf-stretchdib-no-colour-count.wmf',
      wmf([record(META_STRETCHDIB, words(SRCCOPY, SRCCOPY >> 16, 0, 2, 2, 0, 0, 16, 16, 0, 0) + FOUR_BIT)]))
write('wmf-setdibtodev-no-colour-count.wmf',
      wmf([record(META_SETDIBTODEV, words(0, 16, 0, 0, 0, 16, 16, 0, 0) + EIGHT_BIT)]))
preview = wmf([stretch_blit(EIGHT_BIT)])
postscript = b'%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 16 16\n'
eps = struct.pack('<IIIIIIIH', 0xC6D3D0C5, 30, len(postscript), 30 + len(postscript), len(preview), 0, 0, 0xFFFF)
write('eps-wmf-dib-no-colour-count.eps', eps + postscript + preview)

# b: a run-length bitmap whose byte count says 64 MB; c: the same saying its true 66 bytes (not
# whole 32-bit words).
write('wmf-rle8-count-64mb.wmf',
      wmf([stretch_blit(dib_header(16, 16, 8, 1, 64 << 20) + palette(256) + RUNS)]))
write('wmf-rle8-count-66.wmf', wmf([stretch_blit(dib_header(16, 16, 8, 1, len(RUNS)) + palette(256) + RUNS)]))

# d: 130 bytes: a bitmap stretch of 10 words (no bitmap), then a record whose bytes read as the
# header of a 4000 x 4000 24-bit bitmap where the player looks for the missing one.
short = record(META_DIBSTRETCHBLT, words(SRCCOPY, SRCCOPY >> 16, 16, 16, 0, 0, 16, 16, 0, 0))
lookalike = struct.pack('<IH', 40, 4000) + words(0, 4000, 0, 1, 24) + bytes(80 - 16)
write('wmf-dib-stretch-without-bitmap.wmf', wmf([short, lookalike]))


def emf(records, handles=1, bounds=(0, 0, 15, 15)):
    body = b''.join(records) + struct.pack('<IIIII', EMR_EOF, 20, 0, 16, 20)
    count = len(records) + 2
    header = struct.pack('<II4i4iIIIIHHIIIiiii', EMR_HEADER, 88, *bounds, 0, 0, 423, 423, 0x464D4520, 0x10000,
                         88 + len(body), count, handles, 0, 0, 0, 0, 1024, 768, 270, 203)
    return header + body


# e: a stretch of a 1 x 268,435,456 run-length bitmap claiming 0x7FFFFFF0 bytes, 128 bytes of
# runs with no end code.
info = dib_header(1, 268435456, 8, 1, 0x7FFFFFF0) + palette(256)
bits = b'\xff\x00' * 64
stretch = struct.pack('<II4i6iIIIIIIii', EMR_STRETCHDIBITS, 80 + len(info) + len(bits), 0, 0, 15, 15, 0, 0, 0, 0,
                      1, 16, 80, len(info), 80 + len(info), len(bits), 0, SRCCOPY, 16, 16) + info + bits
write('emf-rle8-no-end-code.emf', emf([stretch]))


def embedded(inner):
    """A Windows metafile that carries `inner` in one MFCOMMENT comment."""
    comment = struct.pack('<IIIHIIIII', 0x43464D57, 1, 0x10000, 0, 0, 1, len(inner), 0, len(inner)) + inner
    if len(comment) % 2:
        comment += b'\0'
    return wmf([record(META_ESCAPE, words(15, len(comment)) + comment)])


pen = struct.pack('<IIIIiiI', EMR_CREATEPEN, 28, 0x40000000, 0, 3, 0, 0x0000FF)
rectangle = struct.pack('<II4i', EMR_RECTANGLE, 24, 2, 2, 13, 13)
# f: a pen made at an index far past the table of 2 objects; a record of size 0 after a rectangle.
write('wmf-embedded-emf-pen-index.wmf',
      embedded(emf([pen, struct.pack('<III', EMR_SELECTOBJECT, 12, 0x40000000), rectangle], handles=2)))
write('wmf-embedded-emf-record-size-0.wmf', embedded(emf([rectangle, struct.pack('<II', EMR_RECTANGLE, 0)])))

# g: 488 bytes: a solid blue pen 32767 units wide and the same ellipse of 85 x 84 as 20 arcs.
arc = record(META_ARC, words(0, 85, 0, 85, 84, 85, 0, 0))
pen = record(META_CREATEPENINDIRECT, words(0, 32767, 0, 0xFF0000, 0xFF0000 >> 16))
write('wmf-wide-pen-arcs.wmf', wmf([pen, record(META_SELECTOBJECT, words(0))] + [arc] * 20, objects=1))
