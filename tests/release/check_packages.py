#!/usr/bin/env python3
"""Checks the release packages of make dist.

Usage: check_packages.py DIST_DIR VERSION SOURCE_DIR

- Each zip holds exactly its list of files: the program with our chip-ID
  library and the guide at the top, no driver library there; the demo (with
  its own program and chip-ID library, the simulated driver, the default
  scenario and lock, and the mark that tells its program it is the demo) in
  demo/, the bridge in com/; each file is the one the build made, each note
  the one of docs/notes/ as Windows users get it.
- The marks of a reproducible build: zip entries in name order with one
  fixed date, Windows attributes and no extra fields; every program and
  library (in the zips, and the installer itself) with a PE header time
  stamp of 0 (the installer: that of makensis's prebuilt stub, fixed); no
  build folder's path in any of them.
- No debug information in any package: every program and library of the
  zips and of the installer's staged files (what makensis packed) has no
  debug section and no symbol table, and is the stripped file of dist/ (its
  debug link names the debug file the build keeps); the installer itself
  has no debug section either.
- The installer is a 32-bit Windows program with a Polish version resource
  naming the version.
- SHA256SUMS lists every package (the Linux one too: tests/linux checks
  its contents) with its right sum.
- No file of the release names a mail address (release_addresses.py): a
  release made without QT52804_SUPPORT_ADDRESS, as make test makes it,
  names none, so none that cannot receive mail.
Prints each package's file list.
"""
import hashlib
import os
import struct
import sys
import zipfile

from pe_file import NotPE, PEFile, stripped_problems
from release_addresses import release_addresses

ZIP_FILES = ['FTChipID.dll', 'com/CZYTAJ.txt', 'com/FTD2XX.dll', 'demo/CZYTAJ.txt', 'demo/FTChipID.dll',
             'demo/FTD2XX.dll', 'demo/default-lock.bin', 'demo/default.scenario', 'demo/qt52804.exe',
             'demo/wersja-pokazowa.txt', 'instrukcja.html', 'qt52804.exe']
# The notes for Windows users: each from docs/notes/, with the UTF-8 mark
# and CR LF line ends. The demo's mark is one: beside the demo's program it
# sends the copies of the simulated lock's tables into the demo's folder.
ZIP_NOTES = {'demo/CZYTAJ.txt': 'demo-CZYTAJ.txt', 'com/CZYTAJ.txt': 'com-CZYTAJ.txt',
             'demo/wersja-pokazowa.txt': 'demo-wersja-pokazowa.txt'}
# Beside the program there must be none: it has to find the maker's.
DRIVER_LIBRARIES = {'ftd2xx.dll'}

problems = []


def problem(text):
    problems.append(text)
    print('PROBLEM:', text)


def as_windows_users_get_it(path):
    """A UTF-8 note with the byte-order mark and CR LF line ends."""
    with open(path, encoding='utf-8') as note:
        text = note.read().replace('\r\n', '\n')
    return b'\xef\xbb\xbf' + text.replace('\n', '\r\n').encode('utf-8')


def pe_header(data, name):
    """(machine, time stamp) of a PE file, or None."""
    if data[:2] != b'MZ':
        problem(f'{name}: not a Windows program file')
        return None
    at = struct.unpack_from('<I', data, 0x3C)[0]
    if data[at:at + 4] != b'PE\0\0':
        problem(f'{name}: no PE header')
        return None
    machine, _, stamp = struct.unpack_from('<HHI', data, at + 4)
    return machine, stamp


def check_stripped(data, name):
    """No debug section, no symbol table, a link to the debug file the build keeps."""
    for found in stripped_problems(data):
        problem(f'{name}: {found}')


def check_program_file(data, name, build_paths):
    header = pe_header(data, name)
    if header and header[1] != 0:
        problem(f'{name}: PE time stamp {header[1]:#x}, not 0 (a link time makes every build differ)')
    for path in build_paths:
        if path.encode() in data:
            problem(f'{name}: holds the build path {path}')
    check_stripped(data, name)
    return header


def check_installer_stage(dist, source):
    """The programs and libraries makensis packed: the stripped files of dist/."""
    stage = os.path.join(source, 'build', 'release')
    staged = {f'{arch}/{name}': f'{arch}/{name}' for arch in ('x64', 'x86')
              for name in ('qt52804.exe', 'FTChipID.dll', 'com/FTD2XX.dll')}
    for name, origin in staged.items():
        path = os.path.join(stage, name)
        if not os.path.isfile(path):
            problem(f'the installer\'s staged {name} is missing from {stage}')
            continue
        data = open(path, 'rb').read()
        if data != open(os.path.join(dist, origin), 'rb').read():
            problem(f'the installer\'s staged {name} is not dist/{origin}')
        check_stripped(data, f'installer:{name}')


def check_zip(dist, zip_name, arch, source):
    path = os.path.join(dist, zip_name)
    if not os.path.isfile(path):
        problem(f'{zip_name} is missing')
        return
    build_paths = [source, os.path.join(source, 'build')]
    with zipfile.ZipFile(path) as package:
        infos = package.infolist()
        names = [i.filename for i in infos]
        print(f'{zip_name}:')
        for info in infos:
            print(f'  {info.file_size:9d}  {info.filename}')
        if names != sorted(names):
            problem(f'{zip_name}: entries not in name order')
        if sorted(names) != ZIP_FILES:
            problem(f'{zip_name}: holds {names}, expected {ZIP_FILES}')
        top_libraries = [n for n in names if '/' not in n and n.lower() in DRIVER_LIBRARIES]
        if top_libraries:
            problem(f'{zip_name}: driver library at the top level: {top_libraries}')
        if len({i.date_time for i in infos}) != 1:
            problem(f'{zip_name}: entries with different dates')
        for info in infos:
            if info.extra or info.create_system != 0 or info.external_attr != 0x20:
                problem(f'{info.filename}: extra fields or attributes that depend on the build machine')
        built = {
            'qt52804.exe': f'{arch}/qt52804.exe', 'demo/qt52804.exe': f'{arch}/qt52804.exe',
            'FTChipID.dll': f'{arch}/FTChipID.dll', 'demo/FTChipID.dll': f'{arch}/FTChipID.dll',
            'demo/FTD2XX.dll': f'{arch}/sim/FTD2XX.dll', 'com/FTD2XX.dll': f'{arch}/com/FTD2XX.dll',
        }
        machine = {'x64': 0x8664, 'x86': 0x14C}[arch]
        for name, origin in built.items():
            if name not in names:
                continue
            data = package.read(name)
            if data != open(os.path.join(dist, origin), 'rb').read():
                problem(f'{zip_name}: {name} is not dist/{origin}')
            header = check_program_file(data, f'{zip_name}:{name}', build_paths)
            if header and header[0] != machine:
                problem(f'{zip_name}: {name} is for machine {header[0]:#x}, not {arch}')
        for name in ('demo/default.scenario', 'demo/default-lock.bin'):
            if name in names and package.read(name) != open(os.path.join(source, 'sim', os.path.basename(name)),
                                                             'rb').read():
                problem(f'{zip_name}: {name} is not the default one of sim/')
        for name, note in ZIP_NOTES.items():
            if name not in names:
                continue
            data = package.read(name)
            if not data.startswith(b'\xef\xbb\xbf'):
                problem(f'{zip_name}: {name} lacks the UTF-8 mark Windows editors need')
            elif data != as_windows_users_get_it(os.path.join(source, 'docs', 'notes', note)):
                problem(f'{zip_name}: {name} is not docs/notes/{note} as Windows users get it')


def version_strings(data):
    """The UTF-16 texts of a version resource's string table, roughly: enough to find a value."""
    return data.decode('utf-16-le', errors='ignore')


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    dist, version, source = sys.argv[1:]
    packages = [f'qt52804-{version}-x64.zip', f'qt52804-{version}-x86.zip', f'qt52804-{version}-setup.exe',
                f'qt52804_{version}_amd64.deb']
    check_zip(dist, packages[0], 'x64', source)
    check_zip(dist, packages[1], 'x86', source)

    setup = os.path.join(dist, packages[2])
    if os.path.isfile(setup):
        data = open(setup, 'rb').read()
        print(f'{packages[2]}: {len(data)} bytes')
        # makensis copies its prebuilt installer stub, whose header carries
        # the stub's own fixed time stamp, never the time of our build.
        stub = '/usr/share/nsis/Stubs/lzma_solid-x86-unicode'
        stub_header = pe_header(open(stub, 'rb').read(), stub) if os.path.isfile(stub) else None
        header = pe_header(data, packages[2])
        if header and stub_header and header[1] != stub_header[1]:
            problem(f'{packages[2]}: PE time stamp {header[1]:#x}, not that of the NSIS stub ({stub_header[1]:#x})')
        if source.encode() in data:
            problem(f'{packages[2]}: holds the build path {source}')
        try:
            if PEFile(data).debug_sections():
                problem(f'{packages[2]}: debug sections {PEFile(data).debug_sections()}')
        except NotPE as error:
            problem(f'{packages[2]}: {error}')
        if header and header[0] != 0x14C:
            problem(f'{packages[2]}: not a 32-bit program (machine {header[0]:#x})')
        text = version_strings(data)
        for expected in ('ProductVersion', version, 'QT52804-WH Program narzędziowy'):
            if expected not in text:
                problem(f'{packages[2]}: its version resource lacks {expected!r}')
    else:
        problem(f'{packages[2]} is missing')
    check_installer_stage(dist, source)

    sums_path = os.path.join(dist, 'SHA256SUMS')
    listed = {}
    if os.path.isfile(sums_path):
        for line in open(sums_path, encoding='ascii'):
            digest, _, name = line.strip().partition('  ')
            listed[name] = digest
    for name in packages:
        path = os.path.join(dist, name)
        if not os.path.isfile(path):
            continue
        digest = hashlib.sha256(open(path, 'rb').read()).hexdigest()
        if listed.get(name) != digest:
            problem(f'SHA256SUMS: {name} is {"missing" if name not in listed else "listed with a wrong sum"}')
    if set(listed) != set(packages):
        problem(f'SHA256SUMS lists {sorted(listed)}, expected {sorted(packages)}')

    # What the installer packed is compressed in it: its staged files are searched instead.
    for name, found in sorted(release_addresses(dist, version, [os.path.join(source, 'build', 'release')]).items()):
        problem(f'{name} names the mail address(es) {", ".join(sorted(found))}, and this release was made without one')

    if problems:
        sys.exit(f'{len(problems)} problem(s) in the release packages')
    print('release packages: as they should be')


if __name__ == '__main__':
    main()
