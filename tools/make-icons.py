#!/usr/bin/env python3
"""Draws the product icons (a green rounded tile with two white stacked cards) into config/icons.

Run once when the design changes; the results are committed."""
import struct
import sys
import zlib
from pathlib import Path

GREEN = (0x04, 0xC6, 0x52)


def coverage(x, y, size):
    """Anti-aliased tile: rounded square background plus two offset white cards."""
    def rounded(px, py, x0, y0, x1, y1, r):
        cx = min(max(px, x0 + r), x1 - r)
        cy = min(max(py, y0 + r), y1 - r)
        d = ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5
        return max(0.0, min(1.0, r - d + 0.5)) if (px < x0 + r or px > x1 - r) and (py < y0 + r or py > y1 - r) else \
            (1.0 if x0 <= px <= x1 and y0 <= py <= y1 else 0.0)

    s = size
    px, py = x + 0.5, y + 0.5
    tile = rounded(px, py, 0.04 * s, 0.04 * s, 0.96 * s, 0.96 * s, 0.22 * s)
    back = rounded(px, py, 0.34 * s, 0.24 * s, 0.76 * s, 0.66 * s, 0.08 * s)
    front = rounded(px, py, 0.24 * s, 0.36 * s, 0.66 * s, 0.78 * s, 0.08 * s)
    white = max(front, back * 0.75)
    return tile, white


def render(size):
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            a, w = coverage(x, y, size)
            r, g, b = (int(c + (255 - c) * w) for c in GREEN)
            row += bytes((r, g, b, int(255 * a)))
        rows.append(bytes(row))
    return b"".join(rows)


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(render(size), 9)) + chunk(b"IEND", b"")


def ico(sizes):
    images = [png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "config/icons")
    out.mkdir(parents=True, exist_ok=True)
    (out / "32x32.png").write_bytes(png(32))
    (out / "128x128.png").write_bytes(png(128))
    (out / "128x128@2x.png").write_bytes(png(256))
    (out / "icon.ico").write_bytes(ico([16, 24, 32, 48, 64, 256]))


if __name__ == "__main__":
    main()
