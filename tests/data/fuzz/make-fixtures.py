#!/usr/bin/env python3
"""Small files whose headers claim far more picture than they hold, one of each kind a loader
once took gigabytes for. Each is a fixture of this folder with its size fields enlarged (and its
CRC mended where the format checks one). The loader fuzz run takes them as seeds, and loads each
as it is first: every one must be refused quickly, with little memory.

Failing inputs that a fuzz campaign keeps (fuzz_<seed>_<iteration>.<ext>) land here too."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.dirname(HERE)


def fixture(name):
    with open(os.path.join(DATA, name), 'rb') as f:
        return bytearray(f.read())


def write(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(bytes(data))


def fix_crc(b, type_at):
    length = struct.unpack('>I', b[type_at - 4:type_at])[0]
    crc = zlib.crc32(bytes(b[type_at:type_at + 4 + length])) & 0xFFFFFFFF
    b[type_at + 4 + length:type_at + 8 + length] = struct.pack('>I', crc)


# PNG: a tEXt chunk of 2 GB after the header of a 1 x 1 picture.
png = bytearray(b'\x89PNG\r\n\x1a\n')
ihdr = struct.pack('>IIBBBBB', 1, 1, 8, 0, 0, 0, 0)
png += struct.pack('>I', len(ihdr)) + b'IHDR' + ihdr + struct.pack('>I', zlib.crc32(b'IHDR' + ihdr) & 0xFFFFFFFF)
png += struct.pack('>I', 0x7FFFFFFF) + b'tEXt' + b'Comment\0' + b'x' * 56
write('png-text-2gb.png', png)

# BMP: OS/2 header of 65535 x 32767; RLE4 of 64 x 16777168.
b = fixture('bmp/os2-8.bmp')
b[18:22] = struct.pack('<HH', 0xFFFF, 0x7FFF)
write('bmp-os2-huge.bmp', b)
b = fixture('bmp/rle8.bmp')
b[18:26] = struct.pack('<ii', 64, 16777168)
b[28:30] = struct.pack('<H', 4)
b[30:34] = struct.pack('<I', 2)
write('bmp-rle4-tall.bmp', b)

# PCX and a DCX page: Xmax and Ymax enlarged.
pcx = fixture('pcx/p8.pcx')
pcx[8:12] = struct.pack('<HH', 0xFFFF, 0x7FFF)
write('pcx-huge.pcx', pcx)
write('dcx-huge.dcx', struct.pack('<IIII', 0x3ADE68B1, 16, 0, 0) + pcx)

# WebP: an animation's canvas 524608 wide; a lossless header of 16384 x 16384.
b = fixture('webp/anim.webp')
b[0x18:0x1B] = (524608 - 1).to_bytes(3, 'little')
write('webp-anim-wide.webp', b)
b = fixture('webp/lossless.webp')
b[0x15:0x18] = b'\xff\xff\xff'
b[0x18] |= 0x0F
write('webp-lossless-huge.webp', b)

# MNG: the embedded IHDR 16711744 wide.
b = fixture('mng/single.mng')
at = b.find(b'IHDR')
b[at + 4:at + 8] = struct.pack('>I', 0x00FF0040)
fix_crc(b, at)
write('mng-ihdr-wide.mng', b)

# JPEG 2000 code stream: SIZ of 16776968 x 8 in one tile.
b = fixture('jp2/grey8.j2k')
b[8:16] = struct.pack('>II', 0x00FFFF08, 8)
b[24:32] = struct.pack('>II', 0x00FFFF08, 8)
write('j2k-siz-wide.j2k', b)

# JPEG XR: the code stream's short header of 32768 x 12288.
b = fixture('jxr/grey8.jxr')
at = b.find(b'WMPHOTO')
b[at + 12:at + 16] = bytes([0x7F, 0xFF, 0x2F, 0xFF])
write('jxr-huge.jxr', b)

# GIF: two 1 x 1 frames on a logical screen of 12405 x 12405.
gif = bytearray(b'GIF89a') + struct.pack('<HHBBB', 12405, 12405, 0x80, 0, 0) + b'\0\0\0\xff\xff\xff'
for _ in range(2):
    gif += b'\x2c' + struct.pack('<HHHHB', 0, 0, 1, 1, 0) + b'\x02\x02\x44\x01\x00'
gif += b'\x3b'
write('gif-screen-huge.gif', gif)

# TIFF: a fax page whose ImageLength grew to 2100521 rows.
b = fixture('tiff/fax-204x196.tif')
little = b[:2] == b'II'
u16 = '<H' if little else '>H'
u32 = '<I' if little else '>I'
ifd = struct.unpack(u32, b[4:8])[0]
for i in range(struct.unpack(u16, b[ifd:ifd + 2])[0]):
    e = ifd + 2 + 12 * i
    if struct.unpack(u16, b[e:e + 2])[0] == 257:
        b[e + 2:e + 12] = struct.pack(u16, 4) + struct.pack(u32, 1) + struct.pack(u32, 2100521)
write('tif-fax-tall.tif', b)

# JPEG: a frame of 30000 x 30000.
b = fixture('jpeg/grey.jpg')
at = b.find(b'\xff\xc0')
if at < 0:
    at = b.find(b'\xff\xc2')
b[at + 5:at + 9] = struct.pack('>HH', 30000, 30000)
write('jpg-frame-huge.jpg', b)

# GEM: one plane of 65535 x 65535 in 257 groups of vertical replication (255 times a row of solid
# runs each): 17749 bytes that claim 537 MB of blank picture.
gem = struct.pack('>8H', 1, 8, 1, 1, 85, 85, 65535, 65535)
row = b'\x7f' * 64 + b'\x40'   # 64 x 127 + 64 = 8192 white bytes
gem += (b'\x00\x00\xff\xff' + row) * 257
write('gem-replicated-huge.gem', gem)


def jxr_with_private_tags(source, entries):
    """The JPEG XR file with its directory moved to the end and filled up to `entries` entries
    with private tags (a SHORT of 0 each), which jxrlib does not know."""
    b = bytearray(source)
    ifd = struct.unpack('<I', b[4:8])[0]
    count = struct.unpack('<H', b[ifd:ifd + 2])[0]
    own = b[ifd + 2:ifd + 2 + 12 * count]
    if len(b) % 2:
        b += b'\0'
    at = len(b)
    b[4:8] = struct.pack('<I', at)
    b += struct.pack('<H', entries) + own
    for i in range(entries - count):
        b += struct.pack('<HHII', 0xC000 + i % 0x3000, 3, 1, 0)
    b += struct.pack('<I', 0)
    return b


# JPEG XR: a sound codestream whose directory holds 4995 entries, nearly all private tags.
write('jxr-directory-private-tags.jxr', jxr_with_private_tags(fixture('jxr/grey8.jxr'), 4995))


# Files whose thumbnail and full load read different pictures, where the verification once
# answered for only one of them.
# A document whose preview does not inflate while its 4 x 2 picture does: the thumbnail (which
# shows the preview) refuses it, so the verification must too.
def document_block(width, height, rows):
    packed = zlib.compress(rows, 5)
    return struct.pack('<III', width, height, len(packed)), packed


signature = 'LMCDOC3'.encode('utf-16-le') + b'\0\0\0\0'
preview_head, preview_data = document_block(2, 1, bytes(8))
picture_rows = bytes(range(24))   # two rows of 4 pixels, 12 bytes each
doc = bytearray(signature + struct.pack('<II', 0, 0) + b'\x01')
doc += preview_head + b'\xff\xff' + preview_data[2:]  # a zlib header no stream has
doc += struct.pack('<IIIIII', 4, 2, 24, 96, 96, 1)
packed = zlib.compress(picture_rows, 5)
doc += struct.pack('<I', len(packed)) + packed
write('lmc-preview-broken.lmcdoc', doc)

# An MPO file whose JPEG has no segment identifier the full load looks for ("JFIF" spoilt):
# the first-picture load of the thumbnail decodes it, the full load finds no picture.
b = fixture('jpeg/grey.jpg')
b[6:10] = b'JFIX'
write('mpo-no-identifier.mpo', b)
