#!/usr/bin/env python3
"""Draws the product icon and writes it as an .ico file with four images.

    draw_product_icon.py OUTPUT.ico

The icon is a blue shield with a light rim and a white keyhole, drawn from
its outline at 16, 32, 48 and 256 pixels (each size sampled on its own grid,
so that the small images stay sharp). The three small images are stored as
32-bit DIBs with an AND mask, the 256-pixel image as PNG. Standard library only.
"""

import math
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)

BODY_TOP = (44, 112, 196)
BODY_BOTTOM = (16, 52, 122)
RIM = (214, 228, 246)
KEYHOLE = (252, 252, 252)


def shield_half_width(v, inset):
    """Half the shield's width at height v (0 top, 1 bottom), or None outside it."""
    top, shoulder, bottom = 0.07 + inset, 0.52, 0.95 - inset * 1.4
    if v < top or v > bottom:
        return None
    width = 0.41 - inset
    if v < shoulder:
        # Rounded top corners.
        corner = 0.09
        if v < top + corner:
            d = (top + corner - v) / corner
            return width - corner * (1.0 - math.sqrt(max(0.0, 1.0 - d * d)))
        return width
    t = (v - shoulder) / (bottom - shoulder)
    return width * math.sqrt(max(0.0, 1.0 - t ** 1.7))


def in_keyhole(u, v):
    if (u - 0.5) ** 2 + (v - 0.40) ** 2 <= 0.115 ** 2:
        return True
    if 0.44 <= v <= 0.72:
        t = (v - 0.44) / 0.28
        return abs(u - 0.5) <= 0.045 + 0.05 * t
    return False


def colour_at(u, v):
    """The colour (r, g, b) at (u, v), or None where the icon is transparent."""
    outer = shield_half_width(v, 0.0)
    if outer is None or abs(u - 0.5) > outer:
        return None
    inner = shield_half_width(v, 0.045)
    if inner is None or abs(u - 0.5) > inner:
        return RIM
    if in_keyhole(u, v):
        return KEYHOLE
    t = min(1.0, max(0.0, (v - 0.07) / 0.88))
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(BODY_TOP, BODY_BOTTOM))


def render(size):
    """Rows (top first) of (r, g, b, a) pixels, anti-aliased by supersampling."""
    samples = 4 if size <= 48 else 3
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            r = g = b = covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    u = (x + (sx + 0.5) / samples) / size
                    v = (y + (sy + 0.5) / samples) / size
                    c = colour_at(u, v)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        covered += 1
            if covered:
                row.append((r // covered, g // covered, b // covered, covered * 255 // (samples * samples)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def dib(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + pixels + bytes(mask)


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    data = b""
    for size, blob in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        data += blob
    return directory + entries + data


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: draw_product_icon.py OUTPUT.ico")
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(rows) if size >= 256 else dib(rows)))
    with open(sys.argv[1], "wb") as out:
        out.write(ico(images))


if __name__ == "__main__":
    main()
