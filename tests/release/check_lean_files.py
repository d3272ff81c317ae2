#!/usr/bin/env python3
"""The release's programs and libraries: stripped, their debug information
in a file of the build that their debug link names, and small.

Usage:
  check_lean_files.py check DIST_ARCH_DIR BUILD_DIR NM ADDR2LINE
  check_lean_files.py sizes DIST_DIR

check (one architecture's installed build, e.g. dist/x64 with build/x64):
- every program and library under DIST_ARCH_DIR (the shipped files, the
  demo's and the test variants) has no debug section and no symbol table,
  and a .gnu_debuglink section naming <its name>.debug with a CRC;
- BUILD_DIR holds a file of that name whose CRC is the one in the link, and
  it has the debug sections;
- for each shipped file, a crash address can be read as a user's crash
  report would be: the file and its debug file in a folder of their own,
  addr2line given the address of one of the file's own functions names that
  function and its source file;
- each shipped file is within its size goal.
sizes: the shipped files of both architectures against their goals, as
`make bench` prints them.
"""
import os
import shutil
import subprocess
import sys
import tempfile

from pe_file import PEFile, crc32, stripped_problems

# Each shipped file (as in dist/<arch>), the most bytes it may have, and one
# of its own functions with the source file that defines it.
SHIPPED = [
    ('qt52804.exe', 100_000, 'WinMain', 'app/main.cpp'),
    ('FTChipID.dll', 64_000, 'FTID_GetDeviceChipID', 'chipid/ftchipid.cpp'),
    ('com/FTD2XX.dll', 64_000, 'FT_Open', 'bridge/bridge_ftd2xx.cpp'),
    ('sim/FTD2XX.dll', 128_000, 'FT_Open', 'sim/sim_ftd2xx.cpp'),
]
GOAL_NAMES = {'qt52804.exe': 'program', 'FTChipID.dll': 'chip-ID library', 'com/FTD2XX.dll': 'bridge',
              'sim/FTD2XX.dll': 'simulator'}

problems = []


def problem(text):
    problems.append(text)
    print('PROBLEM:', text)


def windows_files(top):
    found = []
    for folder, _, names in os.walk(top):
        for name in names:
            if name.lower().endswith(('.exe', '.dll')):
                found.append(os.path.relpath(os.path.join(folder, name), top))
    return sorted(found)


def debug_files_by_name(build):
    by_name = {}
    for folder, _, names in os.walk(build):
        for name in names:
            if name.endswith('.debug'):
                by_name.setdefault(name, []).append(os.path.join(folder, name))
    return by_name


def function_address(nm, debug_file, function):
    """The address of a defined function whose name is `function`, decorated
    as the 32-bit compiler does (_name, _name@N) or not."""
    out = subprocess.run([nm, '--defined-only', debug_file], capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) != 3 or fields[1] not in 'Tt':
            continue
        name = fields[2].split('@')[0].lstrip('_')
        if name == function:
            return int(fields[0], 16)
    return None


def check_crash_reading(relative, path, debug_file, nm, addr2line, function, source):
    address = function_address(nm, debug_file, function)
    if address is None:
        problem(f'{relative}: its debug file has no symbol {function}')
        return
    with tempfile.TemporaryDirectory() as folder:
        # As a developer gets them: the user's file, the debug file beside it.
        shutil.copy(path, folder)
        shutil.copy(debug_file, folder)
        copy = os.path.join(folder, os.path.basename(path))
        answer = subprocess.run([addr2line, '-f', '-e', copy, hex(address)], capture_output=True,
                                text=True).stdout.splitlines()
    # "FT_Open" and "build/./sim/sim_ftd2xx.cpp:97", perhaps with " (discriminator 2)".
    if len(answer) != 2 or answer[0].split('@')[0].lstrip('_') != function or \
            not answer[1].split(':')[0].endswith(source):
        problem(f'{relative}: address {address:#x} of {function} reads as {answer}, not {function} in {source}')
    else:
        print(f'  {relative}: {address:#x} reads as {answer[0]} at {answer[1]}')


def check(dist_arch, build, nm, addr2line):
    files = windows_files(dist_arch)
    if not files:
        problem(f'no program or library in {dist_arch}')
    debug_files = debug_files_by_name(build)
    shipped = {name: (goal, function, source) for name, goal, function, source in SHIPPED}
    for relative in files:
        path = os.path.join(dist_arch, relative)
        data = open(path, 'rb').read()
        not_stripped = stripped_problems(data)
        for found in not_stripped:
            problem(f'{relative}: {found}')
        shipped_as = shipped.get(relative.replace(os.sep, '/'))
        if shipped_as and len(data) > shipped_as[0]:
            problem(f'{relative}: {len(data)} bytes, more than its goal of {shipped_as[0]}')
        if not_stripped:
            continue
        link = PEFile(data).debug_link()
        name = os.path.basename(relative)
        if link[0] != name + '.debug':
            problem(f'{relative}: its debug link names {link[0]}, not {name}.debug')
        matching = [d for d in debug_files.get(link[0], []) if crc32(open(d, 'rb').read()) == link[1]]
        if not matching:
            problem(f'{relative}: no {link[0]} with CRC {link[1]:08x} in {build}')
            continue
        debug = PEFile(open(matching[0], 'rb').read())
        for section in ('.debug_info', '.debug_line'):
            if section not in debug.sections:
                problem(f'{relative}: its debug file {matching[0]} has no {section}')
        print(f'{relative}: {len(data)} bytes, stripped, debug file {os.path.relpath(matching[0], build)}')
        if shipped_as:
            check_crash_reading(relative, path, matching[0], nm, addr2line, shipped_as[1], shipped_as[2])
    for name in shipped:
        if not os.path.isfile(os.path.join(dist_arch, name)):
            problem(f'{name} is missing from {dist_arch}')


def sizes(dist):
    print(f'{"size (bytes)":30s} {"file":>8s} {"goal":>8s} {"ratio":>6s}')
    for arch in ('x64', 'x86'):
        for name, goal, _, _ in SHIPPED:
            path = os.path.join(dist, arch, name)
            if not os.path.isfile(path):
                print(f'{arch + "/" + name:30s} {"missing":>8s} {goal:8d}')
                continue
            size = os.path.getsize(path)
            within = 'ok' if size <= goal else 'OVER'
            print(f'{arch + "/" + name:30s} {size:8d} {goal:8d} {size / goal:6.3f}  {within} ({GOAL_NAMES[name]})')


def main():
    if len(sys.argv) == 6 and sys.argv[1] == 'check':
        check(*sys.argv[2:])
        if problems:
            sys.exit(f'{len(problems)} problem(s)')
        print('programs and libraries: stripped, each with its debug file, within their goals')
    elif len(sys.argv) == 3 and sys.argv[1] == 'sizes':
        sizes(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
