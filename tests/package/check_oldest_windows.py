#!/usr/bin/env python3
"""Checks that a program file can start on the oldest Windows it is meant for.

Usage: check_oldest_windows.py OBJDUMP PROGRAM.exe OLDEST FUNCTIONS_LIST

OLDEST is a Windows version as in the list, e.g. 5.01sp3 (Windows XP SP3)
or 6.00 (Vista). Every function the program imports must be on the list
(windows_functions.txt) and be no newer than OLDEST, and the PE header's
subsystem and OS versions must both be OLDEST's major.minor: the loader of
a Windows older than those refuses the program, and a missing import stops
it before its first line runs.
"""
import re
import subprocess
import sys

VERSION = re.compile(r'^(\d+)\.(\d\d)(?:sp(\d))?$')


def parse_version(text):
    """'5.01sp3' -> (5, 1, 3); '6.00' -> (6, 0, 0)."""
    match = VERSION.match(text)
    if not match:
        raise ValueError(f'not a Windows version: {text!r} (like 5.01, 5.01sp3, 6.00)')
    return int(match.group(1)), int(match.group(2)), int(match.group(3) or 0)


def read_list(path):
    """{(DLL, function): (version text, version)} from the list file."""
    functions = {}
    for number, line in enumerate(open(path, encoding='utf-8'), 1):
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        fields = line.split()
        if len(fields) != 3:
            sys.exit(f'{path}:{number}: expected "DLL function version"')
        dll, function, version = fields
        functions[(dll.upper(), function)] = (version, parse_version(version))
    return functions


def read_program(objdump, program):
    """The PE header's versions and the imports, as (DLL, function) pairs."""
    dump = subprocess.run([objdump, '-p', program], capture_output=True, text=True, check=True).stdout
    header = dict(re.findall(r'^(M\w+Version)\s+(\d+)$', dump, re.M))
    imports, dll = [], None
    for line in dump.splitlines():
        named = re.match(r'^\s*DLL Name: (\S+)$', line)
        if named:
            dll = re.sub(r'\.DLL$', '', named.group(1).upper())
            continue
        entry = re.match(r'^\t[0-9a-f]+\s+(\d+)\s+(\S+)$', line)
        if dll and entry:
            imports.append((dll, entry.group(2)))
        elif dll and re.match(r'^\t[0-9a-f]+\s+<none>', line):
            imports.append((dll, '<ordinal>'))   # by number: never on the list
    return header, imports


def main(objdump, program, oldest_text, list_path):
    oldest = parse_version(oldest_text)
    functions = read_list(list_path)
    header, imports = read_program(objdump, program)
    problems = []

    wanted = f'{oldest[0]}.{oldest[1]:02d}'
    for field in ('MajorSubsystemVersion', 'MajorOSystemVersion'):
        minor_field = field.replace('Major', 'Minor')
        found = f"{header.get(field, '?')}.{int(header.get(minor_field, -1)):02d}"
        print(f'{field[5:]}: {found}')
        if found != wanted:
            problems.append(f'the PE header says {field[5:]} {found}, not {wanted}')

    if not imports:
        problems.append('no import read from the program file')
    for dll, function in imports:
        known = functions.get((dll, function))
        if known is None:
            problems.append(f'{dll}!{function} is not on the list of functions with their oldest Windows')
            verdict = 'NOT ON THE LIST'
        elif known[1] > oldest:
            problems.append(f'{dll}!{function} needs Windows {known[0]}, newer than {oldest_text}')
            verdict = 'TOO NEW'
        else:
            verdict = 'ok'
        print(f'  {dll:8} {function:32} {known[0] if known else "?":8} {verdict}')

    print(f'{len(imports)} imports of {program}, oldest Windows {oldest_text}')
    for problem in problems:
        print(f'FAIL: {problem}')
    return 1 if problems else 0


if __name__ == '__main__':
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
