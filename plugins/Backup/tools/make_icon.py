#!/usr/bin/env python3
"""Draws the Backup icon (a white upward arrow on a blue rounded square) and writes
Backup.ico with a 16 x 16 and a 32 x 32 image (32-bit BMP entries)."""
import struct
import sys

BLUE = (0x79, 0x4E, 0x1F, 0xFF)   # B, G, R, A
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
CLEAR = (0, 0, 0, 0)


def pixel(x, y, n):
    # Work in a 0..1 square, y pointing up.
    u, v = (x + 0.5) / n, 1 - (y + 0.5) / n
    r, m = 0.2, 0.03
    cx = min(max(u, m + r), 1 - m - r)
    cy = min(max(v, m + r), 1 - m - r)
    if u < m or u > 1 - m or v < m or v > 1 - m or (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return CLEAR
    head = v > 0.5 and abs(u - 0.5) < (0.84 - v) * 1.05
    shaft = 0.16 <= v <= 0.52 and abs(u - 0.5) < 0.13
    return WHITE if head or shaft else BLUE


def bmp(n):
    rows = []
    for y in reversed(range(n)):  # bottom-up
        rows.append(b''.join(bytes(pixel(x, y, n)) for x in range(n)))
    xor = b''.join(rows)
    mask_row = ((n + 31) // 32) * 4
    mask = bytes(mask_row * n)  # alpha decides; the mask shows everything
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + xor + mask


def main(path):
    images = [bmp(16), bmp(32)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip((16, 32), images):
        out += struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'Backup.ico')
