#!/usr/bin/env python3
"""Every shell script of the repository passes shellcheck at the warning level.

Usage: check_shell_scripts.py SOURCE_DIR [SHELLCHECK]

The scripts are found here, not listed by hand, so that a new one cannot
escape: every file git knows in SOURCE_DIR (tracked, or new and not
ignored; without git, every file outside build/, dist/ and .git/) that is
named *.sh or *.bash, starts with a shebang naming sh, bash, dash or ksh
(directly or through env), or says `# shellcheck shell=...` at its top (a
file that is only sourced, such as linux/wine-prefix.sh).

They are checked as shellcheck checks them (`-S warning`), following what
they source (`-x`, relative to each script's folder), with no rc file that
could switch checks off (`--norc`). A `# shellcheck disable=...` comment
must give its reason on the same line (`# shellcheck disable=SC2086  #
why`) and stand where each warning it switches off is really given: on the
command below it, or anywhere for one at the top of the script.

Before the repository, the finder and shellcheck are tried on small
fixtures: the finder takes the scripts of a fixture folder and nothing
else, and a fixture with a known fault fails the check.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SHELLS = {'sh', 'bash', 'dash', 'ksh', 'ash'}
SKIPPED_FOLDERS = {'.git', 'build', 'dist'}
DIRECTIVE_SHELL = re.compile(r'^#\s*shellcheck\s+shell=', re.M)
DISABLE = re.compile(r'^\s*#\s*shellcheck\s+disable=([\w,-]+)(.*)$')
# Scripts the finder must find in the repository: if one is missing, the
# finder is broken, not the script gone.
KNOWN = ['linux/qt52804', 'linux/wine-prefix.sh', 'linux/build-deb', 'scripts/setup',
         'scripts/run-demo', 'tests/linux/launcher_test.sh', '.ci/run']


def repository_files(top):
    try:
        listed = subprocess.run(['git', '-C', top, 'ls-files', '-z', '--cached', '--others', '--exclude-standard'],
                                capture_output=True, check=True).stdout
        return sorted({f for f in listed.decode('utf-8', 'surrogateescape').split('\0') if f})
    except (OSError, subprocess.CalledProcessError):
        files = []
        for folder, subfolders, names in os.walk(top):
            if folder == top:
                subfolders[:] = [d for d in subfolders if d not in SKIPPED_FOLDERS]
            files += [os.path.relpath(os.path.join(folder, n), top) for n in names]
        return sorted(files)


def is_shell_script(path):
    if os.path.islink(path) or not os.path.isfile(path):
        return False
    if path.endswith(('.sh', '.bash')):
        return True
    try:
        with open(path, 'rb') as f:
            head = f.read(4096)
    except OSError:
        return False
    if b'\0' in head:
        return False
    text = head.decode('utf-8', 'replace')
    first = text.split('\n', 1)[0]
    if first.startswith('#!'):
        words = first[2:].split()
        if words and os.path.basename(words[0]) == 'env':
            words = [w for w in words[1:] if not w.startswith('-')]
        return bool(words) and os.path.basename(words[0]) in SHELLS
    # A file only sourced says its shell in a directive among its first lines.
    return bool(DIRECTIVE_SHELL.search('\n'.join(text.split('\n')[:5])))


def shell_scripts(top):
    return [f for f in repository_files(top) if is_shell_script(os.path.join(top, f))]


def shellcheck(tool, paths, cwd, extra=()):
    """shellcheck's findings (json1 comments) and its exit status."""
    run = subprocess.run([tool, '--norc', '-S', 'warning', '-x', '-P', 'SCRIPTDIR', '-f', 'json1', *extra, '--', *paths],
                         cwd=cwd, capture_output=True, text=True)
    try:
        comments = json.loads(run.stdout)['comments'] if run.stdout.strip() else []
    except ValueError:
        comments = [{'file': '?', 'line': 0, 'level': 'error', 'code': 0, 'message': run.stdout + run.stderr}]
    return comments, run.returncode


def describe(comment):
    return f"{comment['file']}:{comment['line']}: SC{comment['code']} ({comment['level']}): {comment['message']}"


def command_lines(lines, at):
    """The lines (1-based) of the command a directive on line `at` is for:
    the next line that is not a comment, and the lines it continues onto."""
    n = at + 1
    while n <= len(lines) and (not lines[n - 1].strip() or lines[n - 1].lstrip().startswith('#')):
        n += 1
    first = n
    while n <= len(lines) and lines[n - 1].rstrip().endswith('\\'):
        n += 1
    return set(range(first, n + 1))


def at_top(lines, at):
    """Whether the directive on line `at` comes before the script's first command."""
    return all(not line.strip() or line.lstrip().startswith('#') for line in lines[:at - 1])


def directive_problems(tool, top, script):
    """Disable comments without a reason, or where the warning is not given."""
    problems = []
    path = os.path.join(top, script)
    with open(path, encoding='utf-8', errors='replace') as f:
        lines = f.read().split('\n')
    for number, line in enumerate(lines, 1):
        m = DISABLE.match(line)
        if not m:
            continue
        reason = m.group(2).strip()
        if not re.match(r'#\s*\S', reason):
            problems.append(f'{script}:{number}: a disable comment without its reason on the same line: {line.strip()}')
            continue
        # The same script without this comment, beside the original (so that
        # what it sources is found), at every level: each code it switches off
        # must be given where it stands.
        codes = [c for c in m.group(1).split(',') if c]
        if codes == ['all']:
            problems.append(f'{script}:{number}: disables every check: {line.strip()}')
            continue
        handle, bare = tempfile.mkstemp(prefix='.shellcheck-', dir=os.path.dirname(path))
        try:
            with os.fdopen(handle, 'w', encoding='utf-8') as f:
                f.write('\n'.join(lines[:number - 1] + ['#'] + lines[number:]))
            comments, _ = shellcheck(tool, [bare], top, ['-S', 'style', '-i', ','.join(codes)])
        finally:
            os.unlink(bare)
        wanted = None if at_top(lines, number) else command_lines(lines, number)
        for code in codes:
            given = [c for c in comments if f"SC{c['code']}" == code and (wanted is None or c['line'] in wanted)]
            if not given:
                problems.append(f'{script}:{number}: {code} is switched off here but not given there')
    return problems


FIXTURES = {
    # name: (text, a shell script?)
    'found.sh': ('echo "no shebang, but named .sh"\n', True),
    'found-env': ('#!/usr/bin/env bash\necho env\n', True),
    'found-sh': ('#!/bin/sh -e\necho sh\n', True),
    'found-sourced': ('# shellcheck shell=bash\n# only sourced\nx=1\n', True),
    'not-python': ('#!/usr/bin/env python3\nprint("x")\n', False),
    'not-text.txt': ('echo "a shell command in a text file"\n', False),
}


def self_check(tool):
    """The finder and shellcheck on fixtures; a list of what went wrong."""
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        for name, (text, _) in FIXTURES.items():
            with open(os.path.join(folder, name), 'w') as f:
                f.write(text)
        found = set(shell_scripts(folder))
        expected = {name for name, (_, script) in FIXTURES.items() if script}
        if found != expected:
            problems.append(f'the finder took {sorted(found)} of the fixtures, not {sorted(expected)}')
        # The fault the launcher once had: HOME set for the command while a
        # later assignment of the same command expands it.
        with open(os.path.join(folder, 'fault'), 'w') as f:
            f.write('#!/bin/bash\nshow() { echo "$1"; }\nHOME=/tmp XAUTHORITY=${HOME}/.Xauthority show x\n')
        comments, status = shellcheck(tool, ['fault'], folder)
        if status == 0 or not any(c['code'] == 2097 for c in comments):
            problems.append(f'shellcheck did not find SC2097 in a fixture that has it: {comments}')
        # A disable comment without a reason, and one above a line without
        # its warning, are both refused.
        with open(os.path.join(folder, 'directives.sh'), 'w') as f:
            f.write('#!/bin/bash\nx="a b"\n# shellcheck disable=SC2086\necho $x\n'
                    '# shellcheck disable=SC2164  # cd checked below\necho "$x"\n'
                    '# shellcheck disable=SC2086  # words on purpose\necho $x\n')
        said = directive_problems(tool, folder, 'directives.sh')
        if len(said) != 2 or 'without its reason' not in said[0] or 'SC2164' not in said[1]:
            problems.append(f'the disable comments of a fixture were judged wrongly: {said}')
    return problems


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    top = os.path.abspath(sys.argv[1])
    tool = sys.argv[2] if len(sys.argv) == 3 else shutil.which('shellcheck')
    if not tool or not shutil.which(tool):
        sys.exit('shellcheck is missing: scripts/setup installs it (Debian package shellcheck)')
    version = subprocess.run([tool, '--version'], capture_output=True, text=True).stdout
    print('shellcheck', next((l.split(':', 1)[1].strip() for l in version.splitlines() if l.startswith('version')), '?'))

    problems = self_check(tool)
    scripts = shell_scripts(top)
    problems += [f'{known}: not found among the shell scripts' for known in KNOWN if known not in scripts]
    print(f'{len(scripts)} shell scripts:')
    for script in scripts:
        print('  ' + script)
    comments, status = shellcheck(tool, scripts, top)
    problems += [describe(c) for c in comments]
    if status != 0 and not comments:
        problems.append(f'shellcheck ended with {status}')
    for script in scripts:
        problems += directive_problems(tool, top, script)
    for problem in problems:
        print('PROBLEM:', problem)
    print(f'{len(problems)} problem(s)')
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
