#!/usr/bin/env python3
"""Checks the support address a release names (QT52804_SUPPORT_ADDRESS of
make dist): the guide sends the diagnostic report there and the Linux
package names it as its maintainer, so it must be a plain mail address on
a domain that can receive mail.

Usage: support_address.py ADDRESS
Exits 0 when it is one; otherwise prints why not and exits 1.

Plain means name@domain with letters, digits and . _ % + - in the name, and
a domain of at least two labels whose last one is letters (or an IDN's
xn--): nothing that a shell, sed, HTML or a Debian control field would
read as anything but text. A domain under a top-level name that is
reserved never to receive mail (.invalid, .test, .example, .localhost,
.local) is refused.
"""
import re
import sys

RESERVED_TOP_LEVEL = ('invalid', 'test', 'example', 'localhost', 'local')
NAME = re.compile(r'[A-Za-z0-9_%+-]+(\.[A-Za-z0-9_%+-]+)*')
LABEL = re.compile(r'[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?')
TOP_LEVEL = re.compile(r'[A-Za-z]{2,63}|xn--[A-Za-z0-9-]{1,59}')


def address_problem(address):
    """Why ADDRESS is not a support address a release can name, or None."""
    if len(address) > 254:
        return 'is longer than a mail address can be (254 characters)'
    name, at, domain = address.rpartition('@')
    if not at or not name or not domain:
        return 'is not a mail address (name@domain, e.g. serwis@firma.pl)'
    if len(name) > 64 or not NAME.fullmatch(name):
        return (f'has a name part ({name!r}) that is not plain: letters, digits and . _ % + - '
                'without a dot at either end or two dots in a row')
    labels = domain.split('.')
    if len(labels) < 2 or not all(LABEL.fullmatch(label) for label in labels):
        return f'has a domain ({domain!r}) that is not one: two or more labels of letters, digits and -'
    if not TOP_LEVEL.fullmatch(labels[-1]):
        return f'has a domain ({domain!r}) whose last label is no top-level domain'
    if labels[-1].lower() in RESERVED_TOP_LEVEL:
        return f'is under .{labels[-1].lower()}, a domain reserved never to receive mail'
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    problem = address_problem(sys.argv[1])
    if problem:
        sys.exit(f'QT52804_SUPPORT_ADDRESS={sys.argv[1]!r} {problem}')


if __name__ == '__main__':
    main()
