#!/usr/bin/python3
"""Builds the user guide: one HTML file that opens offline in any browser.

Usage: build_guide.py [--support-address ADDRESS] GUIDE.md VERSION_FILE SCREENS_DIR OUTPUT.html

The screenshots come as BMP files (docs/screens/make_screens.cpp); each is
turned into a PNG file beside it and put into the page as a data: address,
so the page needs nothing else. "@VERSION@" in the text becomes the release's
version. Runs with Debian's Python and its python3-markdown; the output
depends on nothing but the inputs (no dates), so that two builds agree.

The support address is given at release (make dist's
QT52804_SUPPORT_ADDRESS, checked by scripts/release/support_address.py).
Text that depends on it stands in blocks of their own lines:
    ::: z-adresem
    ... na adres @ADRES@ ...
    :::
    ::: bez-adresu
    ... (what to do when the release names no address) ...
    :::
With an address, the first kind stays with "@ADRES@" made the address;
without, the second. "@ADRES@" anywhere else is an error.
"""
import base64
import html
import os
import re
import struct
import sys
import zlib

import markdown


def read_bmp(path):
    """(width, height, rows of RGB bytes, top row first) of a 24-bit BMP."""
    data = open(path, 'rb').read()
    if data[:2] != b'BM':
        sys.exit(f'{path}: not a BMP file')
    offset = struct.unpack_from('<I', data, 10)[0]
    width, height, _, bits, compression = struct.unpack_from('<iiHHI', data, 18)
    if bits != 24 or compression != 0:
        sys.exit(f'{path}: expected an uncompressed 24-bit BMP')
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        start = offset + y * stride
        bgr = data[start:start + width * 3]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    if height > 0:
        rows.reverse()
    return width, abs(height), rows


def png_bytes(width, height, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    raw = b''.join(b'\0' + row for row in rows)
    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))


def convert_screens(folder):
    """{name.png: PNG bytes} for every BMP of the folder, the PNGs written beside."""
    pictures = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith('.bmp'):
            continue
        png = png_bytes(*read_bmp(os.path.join(folder, name)))
        png_name = name[:-4] + '.png'
        path = os.path.join(folder, png_name)
        # make dist builds its guide from the same screenshots: a PNG that
        # is already there, and the same, stays untouched.
        if not os.path.isfile(path) or open(path, 'rb').read() != png:
            with open(path, 'wb') as out:
                out.write(png)
        pictures[png_name] = png
    return pictures


STYLE = """
body { font-family: Tahoma, Verdana, "DejaVu Sans", sans-serif; max-width: 52em; margin: 2em auto;
       padding: 0 1em; line-height: 1.5; color: #222; }
h1 { border-bottom: 2px solid #335; padding-bottom: .3em; }
h2 { margin-top: 2em; border-bottom: 1px solid #99a; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #999; padding: .4em .6em; vertical-align: top; text-align: left; }
th { background: #e8e8f0; }
code { background: #f2f2f2; padding: 0 .2em; }
img { display: block; margin: 1em 0; border: 1px solid #ccc; max-width: 100%; }
.uwaga { background: #fff6dd; border-left: 4px solid #e0a000; padding: .5em 1em; }
"""


ADDRESS_TOKEN = '@ADRES@'
BLOCK_START = re.compile(r'::: (z-adresem|bez-adresu)')


def choose_address_text(text, address, source):
    """The text with the blocks for a release with (or without) a support
    address kept, the others dropped."""
    kept = []
    block = None
    for number, line in enumerate(text.splitlines(keepends=True), 1):
        start = BLOCK_START.fullmatch(line.rstrip('\n'))
        if start:
            if block:
                sys.exit(f'{source}:{number}: a block starts inside another')
            block = start.group(1)
        elif line.rstrip('\n') == ':::':
            if not block:
                sys.exit(f'{source}:{number}: ":::" ends no block')
            block = None
        elif ADDRESS_TOKEN in line and block != 'z-adresem':
            sys.exit(f'{source}:{number}: {ADDRESS_TOKEN} outside a "::: z-adresem" block')
        elif block is None or (block == 'z-adresem') == bool(address):
            kept.append(line)
    if block:
        sys.exit(f'{source}: the block "::: {block}" does not end (":::")')
    return ''.join(kept)


def main():
    arguments = sys.argv[1:]
    address = None
    if arguments[:1] == ['--support-address']:
        address = arguments[1] if len(arguments) > 1 else ''
        arguments = arguments[2:]
        if not re.fullmatch(r'[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+', address):
            sys.exit(f'build_guide: {address!r} is no plain mail address')
    if len(arguments) != 4:
        sys.exit(__doc__)
    source, version_file, screens, output = arguments
    version = open(version_file, encoding='utf-8').read().strip()
    pictures = convert_screens(screens)
    text = open(source, encoding='utf-8').read().replace('@VERSION@', version)
    text = choose_address_text(text, address, source)

    used = set()

    def inline(match):
        name = os.path.basename(match.group(2))
        if name not in pictures:
            sys.exit(f'{source}: no screenshot {name} in {screens}')
        used.add(name)
        data = base64.b64encode(pictures[name]).decode('ascii')
        return f'{match.group(1)}data:image/png;base64,{data}{match.group(3)}'

    body = markdown.markdown(text, extensions=['tables', 'toc', 'attr_list', 'md_in_html'], output_format='html5')
    body = re.sub(r'(<img[^>]*?src=")(screens/[^"]+)(")', inline, body)
    # Put in after markdown, so that no character of it is read as markup.
    if address:
        if ADDRESS_TOKEN not in body:
            sys.exit(f'{source}: {ADDRESS_TOKEN} did not come through to the page')
        body = body.replace(ADDRESS_TOKEN, html.escape(address))
    unused = sorted(set(pictures) - used)
    if unused:
        sys.exit(f'{source}: screenshots taken but not shown: {", ".join(unused)}')
    title = re.search(r'<h1[^>]*>(.*?)</h1>', body)
    title = re.sub(r'<[^>]+>', '', title.group(1)) if title else 'Instrukcja'
    page = ('<!DOCTYPE html>\n<html lang="pl">\n<head>\n<meta charset="utf-8">\n'
            f'<title>{html.escape(title, quote=False)}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n'
            f'{body}\n</body>\n</html>\n')
    with open(output, 'w', encoding='utf-8', newline='\n') as out:
        out.write(page)


if __name__ == '__main__':
    main()
