#!/usr/bin/env python3
"""Turns the text picture app/icon.txt into a 32x32, 16-colour .ico file,
or, for the Linux package's menu entry, into a 32x32 PNG file:
    make_icon.py icon.txt qt52804.ico
    make_icon.py icon.txt qt52804.png
"""
import struct
import sys
import zlib

# The standard 16-colour palette, as red, green, blue.
PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128), (128, 128, 0),
    (192, 192, 192), (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255), (255, 0, 0),
    (255, 0, 255), (255, 255, 0), (255, 255, 255),
]
# Picture letters to palette indexes; '.' is transparent (set in the mask).
LETTERS = {'k': 0, 'b': 1, 'o': 6, 'g': 7, 'd': 8, 'y': 14, 'w': 15, '.': 0}
SIZE = 32


def read_picture(source):
    rows = [line.rstrip('\n') for line in open(source, encoding='utf-8') if not line.startswith('#')]
    rows = [r for r in rows if r]
    if len(rows) != SIZE or any(len(r) != SIZE for r in rows):
        sys.exit(f'{source}: the picture must be {SIZE} rows of {SIZE} characters')
    return rows


def write_png(rows, target):
    """The same picture as RGBA, the transparent letters transparent."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for letter in row:
            r, g, b = PALETTE[LETTERS[letter]]
            raw += bytes((r, g, b, 0 if letter == '.' else 255))
    header = struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)
    with open(target, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(bytes(raw), 9))
                  + chunk(b'IEND', b''))


def main(source, target):
    rows = read_picture(source)
    if target.endswith('.png'):
        write_png(rows, target)
        return
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bitmaps are stored bottom-up
        for x in range(0, SIZE, 2):
            xor.append(LETTERS[row[x]] << 4 | LETTERS[row[x + 1]])
        bits = 0
        for x in range(SIZE):
            bits = bits << 1 | (row[x] == '.')
        mask += bits.to_bytes(4, 'big')
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    image = header + palette + bytes(xor) + bytes(mask)
    icondir = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    with open(target, 'wb') as out:
        out.write(icondir + entry + image)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
