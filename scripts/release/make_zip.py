#!/usr/bin/env python3
"""Writes a zip package whose bytes depend only on its files' contents.

Usage: make_zip.py OUTPUT.zip EPOCH NAME=PATH...

NAME is the entry's name in the package (with '/'), PATH the file to put
there. A PATH given as text:PATH is a UTF-8 note for Windows users: it goes
in as windows_text.py makes it (byte-order mark, CR LF line ends). Every entry gets the same date (EPOCH, seconds since
1970, as SOURCE_DATE_EPOCH) and the same attributes, and the entries are
in name order, so that two builds of one commit give the same package.
"""
import sys
import time
import zipfile

from windows_text import windows_text


def contents(path):
    if path.startswith('text:'):
        return windows_text(path[5:])
    with open(path, 'rb') as f:
        return f.read()


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    output, epoch = sys.argv[1], int(sys.argv[2])
    # The zip format counts from 1980 and keeps even seconds.
    date = time.gmtime(max(epoch, 315532800))[:6]
    entries = {}
    for entry in sys.argv[3:]:
        name, _, path = entry.partition('=')
        if not name or not path or name in entries:
            sys.exit(f'make_zip: bad or repeated entry {entry!r}')
        entries[name] = path
    with zipfile.ZipFile(output, 'w') as package:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=date)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0          # as made on Windows: no Unix owner bits
            info.external_attr = 0x20       # FILE_ATTRIBUTE_ARCHIVE
            package.writestr(info, contents(entries[name]), compresslevel=9)


if __name__ == '__main__':
    main()
