#!/usr/bin/env python3
"""Draws the drawing board's callout shapes as PNG files into a folder.

Each shape is a speech bubble: a dark opaque outline around a white opaque inside, transparent
outside. The last eight characters of a file's base name are the text area's left, top, right
and bottom edges within the picture, in percent. Only the standard library is used.

Usage: make-callout-shapes.py OUTPUT_FOLDER
"""

import math
import os
import struct
import sys
import zlib

W, H = 200, 150
OUTLINE = 3  # the outline's width in pixels


def triangle(a, b, c):
    def inside(x, y):
        def side(p, q):
            return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
        d1, d2, d3 = side(a, b), side(b, c), side(c, a)
        neg = d1 < 0 or d2 < 0 or d3 < 0
        pos = d1 > 0 or d2 > 0 or d3 > 0
        return not (neg and pos)
    return inside


def rounded_rect(left, top, right, bottom, radius):
    def inside(x, y):
        if not (left <= x <= right and top <= y <= bottom):
            return False
        cx = min(max(x, left + radius), right - radius)
        cy = min(max(y, top + radius), bottom - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def ellipse(cx, cy, rx, ry):
    def inside(x, y):
        return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0
    return inside


def union(*parts):
    return lambda x, y: any(p(x, y) for p in parts)


def cloud():
    # A thought bubble: a ring of puffs around a middle, and two small puffs trailing off.
    body = [ellipse(W / 2, H * 0.40, W * 0.36, H * 0.27)]
    for k in range(10):
        a = 2 * math.pi * k / 10
        body.append(ellipse(W / 2 + W * 0.36 * math.cos(a), H * 0.40 + H * 0.27 * math.sin(a),
                            W * 0.11, H * 0.11))
    body.append(ellipse(W * 0.24, H * 0.84, W * 0.05, H * 0.05))
    body.append(ellipse(W * 0.14, H * 0.94, W * 0.03, H * 0.03))
    return union(*body)


SHAPES = [
    # name, inside test
    ("01 rounded 08107864",
     union(rounded_rect(4, 4, W - 5, H * 0.72, 22),
           triangle((W * 0.18, H * 0.68), (W * 0.38, H * 0.68), (W * 0.10, H - 5)))),
    ("02 oval 17168366",
     union(ellipse(W / 2, H * 0.40, W / 2 - 5, H * 0.40 - 4),
           triangle((W * 0.26, H * 0.66), (W * 0.44, H * 0.74), (W * 0.16, H - 5)))),
    ("03 square 06089466",
     union(rounded_rect(4, 4, W - 5, H * 0.72, 1),
           triangle((W * 0.62, H * 0.68), (W * 0.82, H * 0.68), (W * 0.90, H - 5)))),
    ("04 thought 24218258", cloud()),
]


def draw(inside):
    mask = [[inside(x + 0.5, y + 0.5) for x in range(W)] for y in range(H)]

    def filled(x, y):
        return 0 <= x < W and 0 <= y < H and mask[y][x]

    rows = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            if not mask[y][x]:
                row += b"\xff\xff\xff\x00"
                continue
            edge = any(not filled(x + dx, y + dy)
                       for dy in range(-OUTLINE + 1, OUTLINE)
                       for dx in range(-OUTLINE + 1, OUTLINE)
                       if dx * dx + dy * dy < OUTLINE * OUTLINE)
            row += b"\x20\x20\x20\xff" if edge else b"\xff\xff\xff\xff"
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, inside in SHAPES:
        path = os.path.join(out, name + ".png")
        with open(path + ".part", "wb") as f:
            f.write(png(draw(inside)))
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
