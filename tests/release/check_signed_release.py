#!/usr/bin/env python3
"""Checks a release that make dist signed and made with a support address.

Usage: check_signed_release.py RELEASE_DIR VERSION BUILT_DIR CERT.pem ADDRESS [INSTALLED_DIR]

- Every Windows program and library of both zips and of the Linux
  package, the installer, and (INSTALLED_DIR: where the installer put the
  program) every one the installer installed, its uninstaller too, has an
  Authenticode signature that `osslsigncode verify` accepts against the
  certificate CERT.pem.
- Each signed program or library is the build's own file (BUILT_DIR, i.e.
  dist/) with a signature added and nothing else changed.
- A copy of a signed program, and of the installer, with one byte changed
  fails the verification.
- `sha256sum -c SHA256SUMS` accepts every package.
- The support address is the only one any file of the release names; the
  guide of each zip sends the report there, the package's maintainer and
  upstream contact are it, and it carries no lintian override for a
  missing address; lintian reports no error and no warning.
"""
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import zipfile

from pe_file import same_unsigned
from release_addresses import release_addresses

problems = []


def problem(text):
    problems.append(text)
    print('PROBLEM:', text)


def is_windows_file(name):
    return name.lower().endswith(('.exe', '.dll'))


def verify(path, cert):
    """(passed, what osslsigncode said)."""
    run = subprocess.run(['osslsigncode', 'verify', '-CAfile', cert, '-in', path],
                         capture_output=True, text=True, errors='replace', stdin=subprocess.DEVNULL)
    said = run.stdout + run.stderr
    return run.returncode == 0 and 'Signature verification: ok' in said, said


def check_signed(name, data, cert, scratch, original=None):
    """The signature of one file: accepted, and (given the build's file) on that file."""
    path = os.path.join(scratch, 'file-' + str(len(os.listdir(scratch))) + os.path.splitext(name)[1])
    with open(path, 'wb') as out:
        out.write(data)
    passed, said = verify(path, cert)
    if not passed:
        problem(f'{name}: its signature does not verify: {said.strip().splitlines()[-3:]}')
    if original is not None and not same_unsigned(data, original):
        problem(f'{name}: is not the build\'s file with a signature added')
    print(f'  {"signed" if passed else "NOT SIGNED"}: {name}')
    return path


def check_changed_byte(name, path, cert):
    """A copy with one byte changed, in the middle of the file, must fail."""
    data = bytearray(open(path, 'rb').read())
    data[len(data) // 2] ^= 0x01
    changed = path + '.changed' + os.path.splitext(path)[1]
    with open(changed, 'wb') as out:
        out.write(data)
    passed, _ = verify(changed, cert)
    if passed:
        problem(f'{name} with byte {len(data) // 2} changed still verifies')
    else:
        print(f'  fails with one byte changed: {name}')


def built(dist, path):
    return open(os.path.join(dist, path), 'rb').read()


def check_release(release, version, dist, cert, address, installed, scratch):
    print('Signatures:')
    for arch in ('x64', 'x86'):
        zip_name = f'qt52804-{version}-{arch}.zip'
        origins = {'qt52804.exe': 'qt52804.exe', 'demo/qt52804.exe': 'qt52804.exe',
                   'FTChipID.dll': 'FTChipID.dll', 'demo/FTChipID.dll': 'FTChipID.dll',
                   'demo/FTD2XX.dll': 'sim/FTD2XX.dll', 'com/FTD2XX.dll': 'com/FTD2XX.dll'}
        with zipfile.ZipFile(os.path.join(release, zip_name)) as package:
            windows = [name for name in package.namelist() if is_windows_file(name)]
            if sorted(windows) != sorted(origins):
                problem(f'{zip_name}: Windows files {sorted(windows)}, expected {sorted(origins)}')
            for name in windows:
                original = built(dist, f'{arch}/{origins[name]}') if name in origins else None
                path = check_signed(f'{zip_name}:{name}', package.read(name), cert, scratch, original)
                if arch == 'x64' and name == 'qt52804.exe':
                    check_changed_byte(f'{zip_name}:{name}', path, cert)
            guide = package.read('instrukcja.html').decode('utf-8')
            if f'e-mailem na adres {address}' not in guide:
                problem(f'{zip_name}: the guide does not send the report to {address}')

    setup = os.path.join(release, f'qt52804-{version}-setup.exe')
    path = check_signed(os.path.basename(setup), open(setup, 'rb').read(), cert, scratch)
    check_changed_byte(os.path.basename(setup), path, cert)

    deb = os.path.join(release, f'qt52804_{version}_amd64.deb')
    deb_origins = {'usr/lib/qt52804/qt52804.exe': 'x64/qt52804.exe', 'usr/lib/qt52804/FTChipID.dll': 'x64/FTChipID.dll',
                   'usr/lib/qt52804/FTD2XX.dll': 'x64/com/FTD2XX.dll',
                   'usr/lib/qt52804/qt52804-message.exe': 'x64/linux/qt52804-message.exe',
                   'usr/lib/qt52804/demo/FTD2XX.dll': 'x64/sim/FTD2XX.dll'}
    data = subprocess.run(['dpkg-deb', '--fsys-tarfile', deb], capture_output=True, check=True).stdout
    contents = {}
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        for member in tar.getmembers():
            if member.isfile():
                contents[member.name[2:] if member.name.startswith('./') else member.name] = \
                    tar.extractfile(member).read()
    windows = sorted(name for name in contents if is_windows_file(name))
    if windows != sorted(deb_origins):
        problem(f'{os.path.basename(deb)}: Windows files {windows}, expected {sorted(deb_origins)}')
    for name in windows:
        original = built(dist, deb_origins[name]) if name in deb_origins else None
        check_signed(f'{os.path.basename(deb)}:{name}', contents[name], cert, scratch, original)

    if installed:
        # The prefix is a 64-bit Windows: the 64-bit program and its libraries.
        installed_origins = {'qt52804.exe': 'x64/qt52804.exe', 'FTChipID.dll': 'x64/FTChipID.dll',
                             'com/FTD2XX.dll': 'x64/com/FTD2XX.dll', 'odinstaluj.exe': None}
        found = sorted(os.path.relpath(os.path.join(top, name), installed).replace(os.sep, '/')
                       for top, _, names in os.walk(installed) for name in names if is_windows_file(name))
        if found != sorted(installed_origins):
            problem(f'installed Windows files {found}, expected {sorted(installed_origins)}')
        for name in found:
            origin = installed_origins.get(name)
            check_signed(f'installed:{name}', open(os.path.join(installed, name), 'rb').read(), cert, scratch,
                         built(dist, origin) if origin else None)

    sums = subprocess.run(['sha256sum', '-c', 'SHA256SUMS'], cwd=release, capture_output=True, text=True,
                          env=dict(os.environ, LC_ALL='C'))
    print('sha256sum -c SHA256SUMS:', ' '.join(sums.stdout.split()))
    if sums.returncode != 0 or sums.stdout.count(': OK') != 4:
        problem(f'sha256sum -c SHA256SUMS: {sums.stdout.strip()} {sums.stderr.strip()}')

    named = release_addresses(release, version, [installed] if installed else [])
    for name, found in sorted(named.items()):
        print(f'address: {name}: {", ".join(sorted(found))}')
        if found != {address}:
            problem(f'{name} names {sorted(found - {address})}, not only the support address {address}')
    fields = subprocess.run(['dpkg-deb', '-f', deb, 'Maintainer'], capture_output=True, text=True).stdout.strip()
    if fields != f'QT52804 <{address}>':
        problem(f'the package\'s Maintainer is {fields!r}, not QT52804 <{address}>')
    if f'Upstream-Contact: QT52804 <{address}>\n'.encode() not in contents.get('usr/share/doc/qt52804/copyright', b''):
        problem(f'the package\'s copyright does not name {address} as the upstream contact')
    # (Its one override then is the demo's mark's, which every build has.)
    overrides = b''.join(data for name, data in contents.items() if name.startswith('usr/share/lintian/'))
    if b'malformed-contact' in overrides or b'syntax-error-in-debian-changelog' in overrides:
        problem('the package carries a lintian override for a missing address although it names a support address')
    lintian = subprocess.run(['lintian', '--fail-on', 'error,warning', '--display-level', '>=warning', deb],
                             capture_output=True, text=True)
    print('lintian:', lintian.stdout.strip() or '(nothing to report)')
    if lintian.returncode != 0:
        problem(f'lintian reports errors or warnings (status {lintian.returncode}): {lintian.stderr.strip()}')


def main():
    if len(sys.argv) not in (6, 7):
        sys.exit(__doc__)
    release, version, dist, cert, address = sys.argv[1:6]
    installed = sys.argv[6] if len(sys.argv) == 7 else None
    with tempfile.TemporaryDirectory(prefix='signed-release-') as scratch:
        check_release(release, version, dist, cert, address, installed, scratch)
    if problems:
        sys.exit(f'{len(problems)} problem(s) in the signed release')
    print('signed release: as it should be')


if __name__ == '__main__':
    main()
