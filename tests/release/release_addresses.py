#!/usr/bin/env python3
"""Finds every mail address the files of a release name.

Usage: release_addresses.py DIST_DIR VERSION [FOLDER...]
Prints each address found with the file that names it; exits 1 when there
is any. FOLDERs are searched too (e.g. what the installer packed).

What is searched: every entry of both zips, every file of the Linux package
(control and data, .gz files unpacked), the installer's own image (headers
and sections; its packed files are compressed, so the caller names the
folder they were packed from), SHA256SUMS, and every file of the FOLDERs.
Text is searched as bytes (ASCII, UTF-8) and as UTF-16 (Windows
resources). An address is name@domain.tld as mail programs read one: at
least two characters on each side of the @ and a top-level domain of
letters, so that the bytes of a program's code seldom look like one.
"""
import gzip
import io
import os
import re
import struct
import subprocess
import sys
import tarfile
import zipfile

ADDRESS = r'[A-Za-z0-9._%+-]{2,64}@(?:[A-Za-z0-9-]+\.)*[A-Za-z0-9-]{2,63}\.[A-Za-z]{2,24}(?![A-Za-z0-9-])'
ADDRESS_BYTES = re.compile(rb'(?<![A-Za-z0-9._%+-])' + ADDRESS.encode())
ADDRESS_TEXT = re.compile(r'(?<![A-Za-z0-9._%+-])' + ADDRESS)


def addresses_in(data):
    """The set of addresses DATA names, as bytes or as UTF-16 text."""
    found = {match.group().decode('ascii') for match in ADDRESS_BYTES.finditer(data)}
    for start in (0, 1):
        text = data[start:len(data) - (len(data) - start) % 2].decode('utf-16-le', errors='replace')
        found.update(match.group() for match in ADDRESS_TEXT.finditer(text))
    return found


def pe_image(data):
    """The headers and sections of a PE file: what is not an appended
    (compressed) payload."""
    at = struct.unpack_from('<I', data, 0x3C)[0]
    count, _, _, _, optional_size = struct.unpack_from('<HIIIH', data, at + 6)
    table = at + 24 + optional_size
    end = table + 40 * count
    for i in range(count):
        raw_size, raw_at = struct.unpack_from('<II', data, table + 40 * i + 16)
        end = max(end, raw_at + raw_size)
    return data[:end]


def deb_files(deb):
    """(name, bytes) of every regular file of the Linux package, control
    files included, .gz files unpacked."""
    for part in ('--ctrl-tarfile', '--fsys-tarfile'):
        tar_bytes = subprocess.run(['dpkg-deb', part, deb], capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(tar_bytes)) as tar:
            for member in tar.getmembers():
                if member.isfile():
                    data = tar.extractfile(member).read()
                    if member.name.endswith('.gz'):
                        data = gzip.decompress(data)
                    yield f'{os.path.basename(deb)}:{member.name}', data


def release_files(dist, version, folders=()):
    """(name, bytes) of every file of the release to search."""
    for arch in ('x64', 'x86'):
        path = os.path.join(dist, f'qt52804-{version}-{arch}.zip')
        with zipfile.ZipFile(path) as package:
            for name in package.namelist():
                yield f'{os.path.basename(path)}:{name}', package.read(name)
    setup = os.path.join(dist, f'qt52804-{version}-setup.exe')
    yield os.path.basename(setup), pe_image(open(setup, 'rb').read())
    yield from deb_files(os.path.join(dist, f'qt52804_{version}_amd64.deb'))
    yield 'SHA256SUMS', open(os.path.join(dist, 'SHA256SUMS'), 'rb').read()
    for folder in folders:
        for top, _, names in os.walk(folder):
            for name in sorted(names):
                path = os.path.join(top, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    yield path, open(path, 'rb').read()


def release_addresses(dist, version, folders=()):
    """{file: addresses} for each file of the release that names any."""
    named = {}
    for name, data in release_files(dist, version, folders):
        found = addresses_in(data)
        if found:
            named[name] = found
    return named


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    named = release_addresses(sys.argv[1], sys.argv[2], sys.argv[3:])
    for name, found in sorted(named.items()):
        print(f'{name}: {", ".join(sorted(found))}')
    sys.exit(1 if named else 0)


if __name__ == '__main__':
    main()
