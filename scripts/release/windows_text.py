#!/usr/bin/env python3
"""A UTF-8 note as Windows users get it: with a byte-order mark and CR LF
line ends (Notepad of Windows XP reads it as UTF-8 then).

Usage: windows_text.py INPUT OUTPUT
"""
import sys


def windows_text(path):
    text = open(path, encoding='utf-8').read().replace('\r\n', '\n')
    return b'\xef\xbb\xbf' + text.replace('\n', '\r\n').encode('utf-8')


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2], 'wb') as out:
        out.write(windows_text(sys.argv[1]))
