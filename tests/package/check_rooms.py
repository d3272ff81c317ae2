#!/usr/bin/env python3
"""The rooms of the source tree and which may use which: every include and
every link points down this table, so nothing runs in a circle, and the
program's rooms (app/, report/, link/, keytable/, lockcopies/, chipid/) include no header
of the stand-ins (bridge/, sim/ and what they share, standin/) and link none
of their libraries.

Usage: check_rooms.py SOURCE_DIR LINKS_FILE
LINKS_FILE has a line "ROOM TARGET REACHED_ROOM REACHED_TARGET" for every
library a room's target links, directly or through another (CMake writes it
at configure time, tests/package/CMakeLists.txt).
"""
import re
import sys
from pathlib import Path

# Room: the rooms whose headers it may include, and whose libraries it may link.
MAY_USE = {
    'd2xx': [],            # our declarations of the driver libraries
    'libraryload': [],     # loading a library from the program's folder or the system's
    'filereplace': [],     # a whole file written beside its target and put in its place
    'comports': [],        # the COM ports the system lists
    'chipidwords': ['d2xx'],                      # the chip-ID words and how they are read
    'standin': ['d2xx'],                          # what both stand-ins share
    'keytable': ['filereplace'],
    'lockcopies': ['keytable', 'filereplace', 'libraryload'],   # the copies of locks' tables before a write
    'link': ['d2xx', 'libraryload', 'chipidwords'],
    'chipid': ['d2xx', 'libraryload', 'chipidwords'],
    'report': ['link', 'lockcopies', 'd2xx', 'libraryload', 'chipidwords', 'comports', 'filereplace'],
    'app': ['link', 'keytable', 'lockcopies', 'report', 'libraryload'],
    'sim': ['d2xx', 'chipidwords', 'standin'],
    'bridge': ['d2xx', 'standin', 'comports'],
}
PROGRAM = ['app', 'report', 'link', 'keytable', 'lockcopies', 'chipid']
STAND_INS = ['bridge', 'sim', 'standin']
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def reachable(room):
    """Every room `room` may reach, through the rooms it may use."""
    seen, todo = set(), list(MAY_USE[room])
    while todo:
        other = todo.pop()
        if other not in seen:
            seen.add(other)
            todo.extend(MAY_USE[other])
    return seen


def main():
    source, links_file = Path(sys.argv[1]), Path(sys.argv[2])
    problems = []
    for room in MAY_USE:
        if room in reachable(room):
            problems.append(f'the table itself runs in a circle through {room}/')

    # Which room each header is in (each header's name is found in one room only).
    home = {}
    for room in MAY_USE:
        for header in (source / room).glob('*.h'):
            if header.name in home:
                problems.append(f'{header.name} stands in {home[header.name]}/ and {room}/')
            home[header.name] = room

    for room in MAY_USE:
        for path in sorted((source / room).iterdir()):
            if path.suffix not in ('.h', '.cpp', '.c', '.rc'):
                continue
            for number, line in enumerate(path.read_text(errors='replace').splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                named = match.group(1)
                parts = Path(named).parts
                other = parts[-2] if len(parts) > 1 and parts[-2] in MAY_USE else home.get(Path(named).name)
                if other is None or other == room or other in MAY_USE[room]:
                    continue
                where = f'{room}/{path.name}:{number}: {line.strip()}'
                if room in PROGRAM and other in STAND_INS:
                    problems.append(f'{where}: the program includes a header of the stand-ins ({other}/)')
                else:
                    problems.append(f'{where}: {room}/ may not include {other}/ (it may use: '
                                    f'{", ".join(MAY_USE[room]) or "nothing"})')

    lines = links_file.read_text().split('\n')
    linked = [line.split() for line in lines if line.strip()]
    if not any(room in PROGRAM for room, *_ in linked):
        problems.append(f'{links_file} names no target of the program')
    for room, target, other, library in linked:
        if other == room or other in reachable(room):
            continue
        if room in PROGRAM and other in STAND_INS:
            problems.append(f'{target} ({room}/) links {library}, a library of the stand-ins ({other}/)')
        elif other in MAY_USE:
            problems.append(f'{target} ({room}/) links {library} of {other}/, which {room}/ may not use')

    if problems:
        print('\n'.join(problems))
        return 1
    print(f'{len(MAY_USE)} rooms, every include and link pointing down; the program includes and links nothing '
          f'of {", ".join(r + "/" for r in STAND_INS)}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
