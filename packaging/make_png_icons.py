#!/usr/bin/env python3
"""Writes the launcher icon and the tray's state icons as PNG files, drawn by the same
routine as Backup.ico (plugins/Backup/tools/make_icon.py) in the colour of each state.

make_png_icons.py OUTDIR: OUTDIR/<n>x<n>/apps/quorvex-backup.png and
OUTDIR/<n>x<n>/status/quorvex-<state>.png, laid out as an icon theme folder."""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                '..', 'plugins', 'Backup', 'tools'))
import make_icon  # noqa: E402

APP_SIZES = (16, 24, 32, 48, 64, 128, 256)
STATUS_SIZES = (16, 22, 24, 32, 48)
# State colours as (R, G, B); "protected" keeps the product's blue.
STATES = {
    'protected': (0x1F, 0x4E, 0x79),
    'pending': (0xC2, 0x7C, 0x0E),
    'paused': (0x6B, 0x6B, 0x6B),
    'failing': (0xB3, 0x1B, 0x1B),
}


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)


def png(n, colour):
    blue = make_icon.BLUE
    rows = []
    for y in range(n):
        row = bytearray(b'\0')  # filter: none
        for x in range(n):
            b, g, r, a = make_icon.pixel(x, y, n)
            if (b, g, r, a) == blue:
                r, g, b = colour
            row += bytes((r, g, b, a))
        rows.append(bytes(row))
    header = struct.pack('>IIBBBBB', n, n, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b''))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + '.new'
    with open(temporary, 'wb') as f:
        f.write(data)
    os.replace(temporary, path)


def main(out):
    for n in APP_SIZES:
        write(os.path.join(out, f'{n}x{n}', 'apps', 'quorvex-backup.png'),
              png(n, STATES['protected']))
    for n in STATUS_SIZES:
        for state, colour in STATES.items():
            write(os.path.join(out, f'{n}x{n}', 'status', f'quorvex-{state}.png'), png(n, colour))


if __name__ == '__main__':
    main(sys.argv[1])
