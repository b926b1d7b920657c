#!/usr/bin/env python3
"""Builds the drawing board's emoji container "Draw.db" from a colour emoji font.

The font's colour bitmap tables (CBLC/CBDT) hold every emoji as a PNG stream; this copies the
PNGs of the emoji listed below, in that order, into the container: the signature 0x04A3CD6B, the
count, the offset table and the PNG streams back to back (all integers 32-bit little-endian).
Entries 127 to 138 are the small group the board shows and places smaller: arrows and marks.
Only the standard library is used.

Usage: make-draw-db.py FONT.ttf OUTPUT
"""

import os
import struct
import sys

SIGNATURE = 0x04A3CD6B

# Faces, gestures and hearts first; exactly 126 of them are taken.
MAIN = (list(range(0x1F600, 0x1F638)) + list(range(0x1F641, 0x1F645)) +
        list(range(0x1F910, 0x1F918)) + list(range(0x1F920, 0x1F928)) +
        [0x1F970, 0x1F973, 0x1F974, 0x1F975, 0x1F976, 0x1F97A, 0x1F929, 0x1F92A, 0x1F92B,
         0x1F92C, 0x1F92D, 0x1F92E, 0x1F92F, 0x1F9D0,
         0x1F44D, 0x1F44E, 0x1F44F, 0x1F44C, 0x1F44B, 0x1F64F, 0x1F4AA, 0x270C, 0x261D,
         0x1F446, 0x1F447, 0x1F448, 0x1F449, 0x1F91E, 0x1F91D, 0x1F64C,
         0x2764, 0x1F494, 0x1F495, 0x1F496, 0x1F49A, 0x1F499, 0x1F49B, 0x1F49C, 0x1F5A4,
         0x1F31F, 0x2B50, 0x1F525, 0x1F4A1, 0x1F389, 0x1F381, 0x1F382, 0x1F388, 0x1F3C6,
         0x1F947, 0x1F4AF, 0x1F4A5, 0x1F4A4, 0x1F4AC, 0x1F440])
# The small group (entries 127 .. 138).
GROUP = [0x2B06, 0x2B07, 0x2B05, 0x27A1, 0x2714, 0x2716, 0x2753, 0x2757, 0x1F534, 0x1F7E2,
         0x1F535, 0x1F7E1, 0x2B55, 0x274C, 0x2705]
# After the group.
REST = [0x1F4CC, 0x1F4CE, 0x1F50D, 0x1F514, 0x1F4F7, 0x23F0, 0x1F680, 0x2600, 0x1F308, 0x2601,
        0x26A1, 0x2744, 0x1F33B, 0x1F339, 0x1F340, 0x1F34E, 0x1F355, 0x2615, 0x1F436, 0x1F431,
        0x1F98B, 0x1F3E0, 0x1F697, 0x2708, 0x1F4DD, 0x1F4C5, 0x1F4E7, 0x1F512, 0x1F511, 0x26A0,
        0x1F6AB, 0x2139]

MAIN_COUNT, GROUP_COUNT = 126, 12


def tables(font):
    count = struct.unpack_from(">H", font, 4)[0]
    found = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack_from(">4sIII", font, 12 + 16 * i)
        found[tag] = (offset, length)
    return found


def character_map(font, cmap):
    """Code point -> glyph id, from the best Unicode subtable (format 12, else 4)."""
    base = cmap
    count = struct.unpack_from(">H", font, base + 2)[0]
    best = None
    for i in range(count):
        platform, encoding, offset = struct.unpack_from(">HHI", font, base + 4 + 8 * i)
        fmt = struct.unpack_from(">H", font, base + offset)[0]
        if platform in (0, 3) and fmt == 12:
            best = (12, base + offset)
        elif platform in (0, 3) and fmt == 4 and best is None:
            best = (4, base + offset)
    if best is None:
        sys.exit("make-draw-db: the font has no Unicode character map")
    fmt, at = best
    mapping = {}
    if fmt == 12:
        groups = struct.unpack_from(">I", font, at + 12)[0]
        for g in range(groups):
            start, end, glyph = struct.unpack_from(">III", font, at + 16 + 12 * g)
            for c in range(start, end + 1):
                mapping[c] = glyph + c - start
    else:
        segs = struct.unpack_from(">H", font, at + 6)[0] // 2
        ends = struct.unpack_from(">%dH" % segs, font, at + 14)
        starts = struct.unpack_from(">%dH" % segs, font, at + 16 + 2 * segs)
        deltas = struct.unpack_from(">%dh" % segs, font, at + 16 + 4 * segs)
        ranges_at = at + 16 + 6 * segs
        ranges = struct.unpack_from(">%dH" % segs, font, ranges_at)
        for s in range(segs):
            for c in range(starts[s], ends[s] + 1):
                if c == 0xFFFF:
                    continue
                if ranges[s] == 0:
                    glyph = (c + deltas[s]) & 0xFFFF
                else:
                    p = ranges_at + 2 * s + ranges[s] + 2 * (c - starts[s])
                    glyph = struct.unpack_from(">H", font, p)[0]
                    if glyph:
                        glyph = (glyph + deltas[s]) & 0xFFFF
                if glyph:
                    mapping[c] = glyph
    return mapping


def glyph_pngs(font, cblc, cbdt):
    """Glyph id -> PNG bytes, from the largest strike."""
    sizes = struct.unpack_from(">I", font, cblc + 4)[0]
    strikes = []
    for s in range(sizes):
        rec = cblc + 8 + 48 * s
        array_offset, _, subtables = struct.unpack_from(">III", font, rec)
        ppem = font[rec + 44]
        strikes.append((ppem, array_offset, subtables))
    if not strikes:
        sys.exit("make-draw-db: the font has no colour bitmaps")
    _, array_offset, subtables = max(strikes)
    pngs = {}
    array = cblc + array_offset
    for i in range(subtables):
        first, last, extra = struct.unpack_from(">HHI", font, array + 8 * i)
        sub = array + extra
        index_format, image_format, data_offset = struct.unpack_from(">HHI", font, sub)
        places = []  # (glyph, start, end) within CBDT
        if index_format == 1:
            offs = struct.unpack_from(">%dI" % (last - first + 2), font, sub + 8)
            places = [(first + k, offs[k], offs[k + 1]) for k in range(last - first + 1)]
        elif index_format == 3:
            offs = struct.unpack_from(">%dH" % (last - first + 2), font, sub + 8)
            places = [(first + k, offs[k], offs[k + 1]) for k in range(last - first + 1)]
        elif index_format == 2:
            size = struct.unpack_from(">I", font, sub + 8)[0]
            places = [(first + k, k * size, (k + 1) * size) for k in range(last - first + 1)]
        elif index_format == 4:
            n = struct.unpack_from(">I", font, sub + 8)[0]
            pairs = [struct.unpack_from(">HH", font, sub + 12 + 4 * k) for k in range(n + 1)]
            places = [(pairs[k][0], pairs[k][1], pairs[k + 1][1]) for k in range(n)]
        elif index_format == 5:
            size = struct.unpack_from(">I", font, sub + 8)[0]
            n = struct.unpack_from(">I", font, sub + 20)[0]
            ids = struct.unpack_from(">%dH" % n, font, sub + 24)
            places = [(ids[k], k * size, (k + 1) * size) for k in range(n)]
        for glyph, start, end in places:
            if end <= start:
                continue
            at = cbdt + data_offset + start
            if image_format == 17:
                at += 5
            elif image_format == 18:
                at += 8
            elif image_format != 19:
                continue
            length = struct.unpack_from(">I", font, at)[0]
            data = font[at + 4:at + 4 + length]
            if data[:8] == b"\x89PNG\r\n\x1a\n":
                pngs[glyph] = data
    return pngs


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        font = f.read()
    t = tables(font)
    for tag in (b"cmap", b"CBLC", b"CBDT"):
        if tag not in t:
            sys.exit("make-draw-db: %s is no colour bitmap font (no %s table)" %
                     (sys.argv[1], tag.decode()))
    mapping = character_map(font, t[b"cmap"][0])
    pngs = glyph_pngs(font, t[b"CBLC"][0], t[b"CBDT"][0])

    def available(points, count=None):
        out = [pngs[mapping[c]] for c in points if c in mapping and mapping[c] in pngs]
        if count is not None:
            if len(out) < count:
                sys.exit("make-draw-db: only %d of the %d emoji wanted are in the font" %
                         (len(out), count))
            out = out[:count]
        return out

    pictures = (available(MAIN, MAIN_COUNT) + available(GROUP, GROUP_COUNT) + available(REST))
    table_end = 8 + 4 * len(pictures)
    offsets, at = [], table_end
    for p in pictures:
        offsets.append(at)
        at += len(p)
    data = struct.pack("<Ii", SIGNATURE, len(pictures)) + struct.pack(
        "<%di" % len(offsets), *offsets) + b"".join(pictures)
    out = sys.argv[2]
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out + ".part", "wb") as f:
        f.write(data)
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main()
