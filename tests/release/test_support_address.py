#!/usr/bin/env python3
"""The support address make dist accepts (scripts/release/support_address.py):
plain addresses on domains that can receive mail, nothing else."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'release'))
from support_address import address_problem  # noqa: E402

ACCEPTED = [
    'serwis.zamkow@example.org',
    'jan.kowalski+zamki@firma-serwis.com.pl',
    'SERWIS_1@Firma.PL',
    'a@b.co',
    'serwis@xn--d-rga.pl',
]
REFUSED = [
    ('', 'not a mail address'),
    ('serwis', 'not a mail address'),
    ('serwis@', 'not a mail address'),
    ('@firma.pl', 'not a mail address'),
    ('serwis@qt52804.invalid', 'reserved never to receive mail'),
    ('serwis@firma.test', 'reserved never to receive mail'),
    ('serwis@firma.example', 'reserved never to receive mail'),
    ('root@host.localhost', 'reserved never to receive mail'),
    ('serwis@drukarka.local', 'reserved never to receive mail'),
    ('serwis@localhost', 'domain'),
    ('serwis@firma', 'domain'),
    ('serwis@firma.pl.', 'domain'),
    ('serwis@-firma.pl', 'domain'),
    ('serwis@firma.p1', 'top-level'),
    ('.serwis@firma.pl', 'name part'),
    ('ser..wis@firma.pl', 'name part'),
    ('ser wis@firma.pl', 'name part'),
    ('serwis&x@firma.pl', 'name part'),
    ('"serwis"@firma.pl', 'name part'),
    ('serwis@firma.pl/x', 'domain'),
    ('serwis@firma.pl\nX-Header: x', 'domain'),
    ('Jan <serwis@firma.pl>', 'name part'),
    ('s' * 65 + '@firma.pl', 'name part'),
    ('serwis@' + 'a' * 250 + '.pl', 'longer'),
]


class SupportAddress(unittest.TestCase):
    def test_plain_addresses_are_accepted(self):
        for address in ACCEPTED:
            with self.subTest(address=address):
                self.assertIsNone(address_problem(address))

    def test_anything_else_is_refused_with_its_reason(self):
        for address, reason in REFUSED:
            with self.subTest(address=address):
                problem = address_problem(address)
                self.assertIsNotNone(problem)
                self.assertIn(reason, problem)


if __name__ == '__main__':
    unittest.main()
