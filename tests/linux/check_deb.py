#!/usr/bin/env python3
"""Checks the Linux package of make dist.

Usage: check_deb.py DIST_DIR VERSION

- Its control fields: name, version, amd64, Debian's Wine (8.0 or later,
  Debian 12's; Debian 13 has 10.0) and its fonts as dependencies, x11-utils
  recommended.
- Exactly its list of files, with their modes and links: the launcher, the
  program with our chip-ID library and the bridge, the message window, the
  demo (its own simulated driver and the mark that it is the demo, the
  rest linked), the prefix recipe, the
  menu entries (the program, the demo) and icon, the guide, copyright, changelog and manual page;
  the lintian overrides: the demo's mark's, and, made without a support
  address (as make test makes it), why the maintainer has none.
- Each Windows file is the one the build installed in dist/x64, stripped:
  no debug section, no symbol table, a debug link to the debug file the
  build keeps.
- Its md5sums list every file with its right sum.
- lintian, Debian's own check of packages, reports no error and no warning.
"""
import gzip
import hashlib
import io
import os
import subprocess
import sys
import tarfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'release'))
from pe_file import stripped_problems  # noqa: E402

FILES = {
    # path: (mode, link target or None)
    'usr/bin/qt52804': (0o755, None),
    'usr/lib/qt52804/FTChipID.dll': (0o644, None),
    'usr/lib/qt52804/FTD2XX.dll': (0o644, None),
    'usr/lib/qt52804/qt52804-message.exe': (0o644, None),
    'usr/lib/qt52804/qt52804.exe': (0o644, None),
    'usr/lib/qt52804/demo/FTD2XX.dll': (0o644, None),
    'usr/lib/qt52804/demo/FTChipID.dll': (0o777, '../FTChipID.dll'),
    'usr/lib/qt52804/demo/qt52804.exe': (0o777, '../qt52804.exe'),
    'usr/lib/qt52804/demo/wersja-pokazowa.txt': (0o644, None),
    'usr/share/applications/qt52804.desktop': (0o644, None),
    'usr/share/applications/qt52804-demo.desktop': (0o644, None),
    'usr/share/doc/qt52804/changelog.gz': (0o644, None),
    'usr/share/doc/qt52804/copyright': (0o644, None),
    'usr/share/doc/qt52804/instrukcja.html': (0o644, None),
    'usr/share/doc-base/qt52804': (0o644, None),
    'usr/share/icons/hicolor/32x32/apps/qt52804.png': (0o644, None),
    'usr/share/man/man1/qt52804.1.gz': (0o644, None),
    'usr/share/qt52804/demo/default-lock.bin': (0o644, None),
    'usr/share/qt52804/demo/default.scenario': (0o644, None),
    'usr/share/qt52804/wine-prefix.sh': (0o644, None),
}
OVERRIDES = 'usr/share/lintian/overrides/qt52804'
BUILT = {
    'usr/lib/qt52804/qt52804.exe': 'x64/qt52804.exe',
    'usr/lib/qt52804/FTChipID.dll': 'x64/FTChipID.dll',
    'usr/lib/qt52804/FTD2XX.dll': 'x64/com/FTD2XX.dll',
    'usr/lib/qt52804/qt52804-message.exe': 'x64/linux/qt52804-message.exe',
    'usr/lib/qt52804/demo/FTD2XX.dll': 'x64/sim/FTD2XX.dll',
}

problems = []


def problem(text):
    problems.append(text)
    print('PROBLEM:', text)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    dist, version = sys.argv[1:]
    deb = os.path.join(dist, f'qt52804_{version}_amd64.deb')
    if not os.path.isfile(deb):
        sys.exit(f'{deb} is missing (make dist)')

    fields = subprocess.run(['dpkg-deb', '-f', deb], capture_output=True, text=True, check=True).stdout
    control = dict(line.split(': ', 1) for line in fields.splitlines() if ': ' in line and not line.startswith(' '))
    for key, value in (('Package', 'qt52804'), ('Version', version), ('Architecture', 'amd64')):
        if control.get(key) != value:
            problem(f'{key}: {control.get(key)!r}, expected {value!r}')
    depends = control.get('Depends', '')
    # Wine; its own fonts (Marlett, MS Sans Serif); the dialogs' face above
    # 120 dpi (Liberation Sans); the sources of a Polish locale made for the
    # user where the system has none (locales).
    for needed in ('wine64 (>= 8.0~)', 'fonts-wine', 'fonts-liberation', 'locales'):
        if needed not in [d.strip() for d in depends.split(',')]:
            problem(f'Depends: {depends!r} lacks {needed}')
    # xprop reads the desktop's scale (Xft.dpi), xmessage shows a failure
    # when Wine cannot.
    if 'x11-utils' not in control.get('Recommends', ''):
        problem(f'Recommends: {control.get("Recommends")!r} lacks x11-utils')
    # A release names a support address only when given one; without it the
    # maintainer is the project alone, and lintian is told why. The demo's
    # mark, a text file beside the demo's program, has its override always.
    maintainer = control.get('Maintainer', '')
    no_address = '<' not in maintainer
    if no_address and maintainer != 'QT52804':
        problem(f'Maintainer: {maintainer!r}, expected QT52804 (no address given)')
    expected_files = dict(FILES)
    expected_files[OVERRIDES] = (0o644, None)

    data = subprocess.run(['dpkg-deb', '--fsys-tarfile', deb], capture_output=True, check=True).stdout
    files = {}
    contents = {}
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        for member in tar.getmembers():
            name = member.name[2:] if member.name.startswith('./') else member.name
            if member.isdir():
                continue
            files[name] = member
            if member.uid != 0 or member.gid != 0:
                problem(f'{name}: not owned by root')
            if member.isfile():
                contents[name] = tar.extractfile(member).read()
    print(f'{os.path.basename(deb)}:')
    for name in sorted(files):
        print(f'  {oct(files[name].mode)} {name}')
    if sorted(files) != sorted(expected_files):
        problem(f'files: extra {sorted(set(files) - set(expected_files))}, '
                f'missing {sorted(set(expected_files) - set(files))}')
    for name, (mode, target) in expected_files.items():
        member = files.get(name)
        if member is None:
            continue
        if target is not None:
            if not member.issym() or member.linkname != target:
                problem(f'{name}: not a link to {target}')
        elif member.mode != mode:
            problem(f'{name}: mode {oct(member.mode)}, expected {oct(mode)}')
    for name, origin in BUILT.items():
        if name in files and contents[name] != open(os.path.join(dist, origin), 'rb').read():
            problem(f'{name} is not dist/{origin}')
        if name in contents:
            for found in stripped_problems(contents[name]):
                problem(f'{name}: {found}')
    launcher = files.get('usr/bin/qt52804')
    if launcher is not None and f'version={version}\n'.encode() not in contents['usr/bin/qt52804']:
        problem('the launcher does not carry the version')
    manual = files.get('usr/share/man/man1/qt52804.1.gz')
    if manual is not None and not gzip.decompress(contents['usr/share/man/man1/qt52804.1.gz']).startswith(b'.TH QT52804 1'):
        problem('the manual page is not one')
    entry = files.get('usr/share/applications/qt52804.desktop')
    if entry is not None and b'\nExec=qt52804\n' not in contents['usr/share/applications/qt52804.desktop']:
        problem('the menu entry does not start the launcher')
    # The demo has a menu entry of its own: many menus never show an entry's actions.
    demo = contents.get('usr/share/applications/qt52804-demo.desktop', b'').decode('utf-8', 'replace')
    if '\nExec=qt52804 --demo\n' not in demo or '\nName=QT52804-WH - wersja pokazowa\n' not in demo:
        problem('the demo has no menu entry of its own named "QT52804-WH - wersja pokazowa"')
    overrides = contents.get(OVERRIDES, b'').decode('utf-8', 'replace')
    if 'package-contains-documentation-outside-usr-share-doc [usr/lib/qt52804/demo/wersja-pokazowa.txt]' \
            not in overrides:
        problem('the lintian overrides do not name the demo\'s mark')
    if ('malformed-contact' in overrides) != no_address:
        problem('the lintian overrides ' + ('lack' if no_address else 'keep') + ' the missing address\'s')
    # The demo's mark, by which the program knows it is the demo (its lock
    # copies then stay in the demo's own data): the tree's note.
    mark = 'usr/lib/qt52804/demo/wersja-pokazowa.txt'
    note = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'docs', 'notes',
                        'demo-wersja-pokazowa.txt')
    if mark in contents and contents[mark] != open(note, 'rb').read():
        problem(f'{mark} is not docs/notes/demo-wersja-pokazowa.txt')
    icon = files.get('usr/share/icons/hicolor/32x32/apps/qt52804.png')
    if icon is not None and not contents['usr/share/icons/hicolor/32x32/apps/qt52804.png'].startswith(b'\x89PNG'):
        problem('the icon is no PNG file')

    md5sums = subprocess.run(['dpkg-deb', '--ctrl-tarfile', deb], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(md5sums)) as tar:
        listed = tar.extractfile('./md5sums').read().decode()
    sums = dict(reversed(line.split('  ', 1)) for line in listed.splitlines())
    regular = {name for name, member in files.items() if member.isfile()}
    if set(sums) != regular:
        problem(f'md5sums lists {sorted(sums)}')
    for name in regular & set(sums):
        if hashlib.md5(contents[name]).hexdigest() != sums[name]:
            problem(f'md5sums: {name} has another sum')

    lintian = subprocess.run(['lintian', '--fail-on', 'error,warning', '--display-level', '>=warning', deb],
                             capture_output=True, text=True)
    print('lintian:', lintian.stdout.strip() or '(nothing to report)')
    if lintian.returncode != 0:
        problem(f'lintian reports errors or warnings (status {lintian.returncode}): {lintian.stderr.strip()}')

    if problems:
        sys.exit(f'{len(problems)} problem(s) in the Linux package')
    print('Linux package: as it should be')


if __name__ == '__main__':
    main()
