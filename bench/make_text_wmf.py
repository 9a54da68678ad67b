#!/usr/bin/env python3
"""Writes placeable Windows metafiles of many large texts, for the load sweep's figures on what
metafile text costs to paint.

Each group makes one of a few fonts (a height from -32767 to 32767, most of them at sizes GDI
renders, a width up to 30,000, an escapement up to 30,000), selects it, writes a text of 255
characters (TEXTOUT) or of 8,000 (EXTTEXTOUT, some with distances of a few units) in one or two
letters and deletes the font again. The drawing is a box of 30000 x 30000 units at 1440 an
inch with a window of 2000 x 1500.

Usage: bench/make_text_wmf.py OUT.wmf [--groups N] [--first K] [--fonts F] [--seed S]
    --groups  the groups written (default 400)
    --first   start at group K of the same sequence (with --groups, a part of the whole file)
    --fonts   the fonts the groups choose from (default 16)
"""
import argparse
import random
import struct

META_SETWINDOWORG = 0x020B
META_SETWINDOWEXT = 0x020C
META_CREATEFONTINDIRECT = 0x02FB
META_SELECTOBJECT = 0x012D
META_DELETEOBJECT = 0x01F0
META_TEXTOUT = 0x0521
META_EXTTEXTOUT = 0x0A32


def record(function, payload):
    if len(payload) % 2:
        payload += b"\0"
    return struct.pack("<IH", 3 + len(payload) // 2, function) + payload


def font(rng):
    # One font in four of any size up to 32767 (most of them far past the picture); the others of
    # 16 to 256 units (43 to 680 pixels at the window's scale), sizes spread evenly over their
    # orders of magnitude.
    if rng.random() < 0.25:
        height = rng.randint(-32767, 32767)
        width = rng.randint(0, 30000)
    else:
        height = rng.choice([-1, 1]) * int(2 ** rng.uniform(4, 8))
        width = 0 if rng.random() < 0.5 else rng.randint(0, abs(height))
    escapement = rng.randint(0, 30000)
    face = rng.choice([b"DejaVu Sans", b"DejaVu Serif", b"Liberation Sans", b"Arial"])
    return struct.pack("<hhhhhBBBBBBBB", height, width, escapement, escapement, 400, 0, 0, 0, 0, 0, 0, 0, 0) + \
        face.ljust(32, b"\0")


def text(rng, characters):
    # One or two of a few letters repeated: few glyphs to render, many characters to paint.
    letters = rng.sample(b"AWMX", rng.choice([1, 2]))
    return bytes(letters[i % len(letters)] for i in range(characters))


def group(rng, fonts):
    out = record(META_CREATEFONTINDIRECT, rng.choice(fonts))
    out += record(META_SELECTOBJECT, struct.pack("<H", 0))
    x = rng.randint(0, 2000)
    y = rng.randint(0, 1500)
    if rng.random() < 0.65:
        string = text(rng, 255)
        padded = string + (b"\0" if len(string) % 2 else b"")
        out += record(META_TEXTOUT, struct.pack("<H", len(string)) + padded + struct.pack("<hh", y, x))
    else:
        string = text(rng, 8000)
        distances = rng.random() < 0.6
        payload = struct.pack("<hhHH", y, x, len(string), 0) + string
        if distances:
            payload += b"".join(struct.pack("<h", rng.randint(0, 2)) for _ in string)
        out += record(META_EXTTEXTOUT, payload)
    out += record(META_DELETEOBJECT, struct.pack("<H", 0))
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--groups", type=int, default=400)
    parser.add_argument("--first", type=int, default=0)
    parser.add_argument("--fonts", type=int, default=16)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    fonts = [font(rng) for _ in range(args.fonts)]
    groups = []
    for i in range(args.first + args.groups):
        g = group(rng, fonts)
        if i >= args.first:
            groups.append(g)
    body = record(META_SETWINDOWORG, struct.pack("<hh", 0, 0))
    body += record(META_SETWINDOWEXT, struct.pack("<hh", 1500, 2000))
    body += b"".join(groups)
    body += struct.pack("<IH", 3, 0)
    largest = 0
    at = 0
    while at < len(body):
        words = struct.unpack_from("<I", body, at)[0]
        largest = max(largest, words)
        at += words * 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, 1, largest, 0)
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 30000, 30000, 1440, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", placeable):
        checksum ^= word
    with open(args.out, "wb") as f:
        f.write(placeable + struct.pack("<H", checksum) + header + body)


if __name__ == "__main__":
    main()
