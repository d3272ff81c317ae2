#!/usr/bin/env python3
"""The guide's check of messages (check_guide_messages.py) on small
fixtures: a program's and a launcher's texts with line breaks, and the
guide's rows with <br>. The guide must have exactly the program's breaks,
and the launcher's indented command indented as much (&nbsp;)."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_guide_messages.py')

PROGRAM = r'''
static const char QUESTION[] = "Dane wysłane.\n\nSprawdzić zapis?";
static const char WRITTEN_TO[] = "Zapisano w pliku:\n";
void Tell(HWND owner, const char *keys, const wchar_t *path)
{
    char differ[100];
    snprintf(differ, sizeof differ, "Różnią się klucze: %s.\nZapisz jeszcze raz.", keys);
    ShowError(owner, differ);
    PolishMessageBox(owner, QUESTION, "QT52804-WH", MB_YESNO);
    wchar_t text[200];
    int length = PolishToWide(WRITTEN_TO, text, 64);
    MessageBoxW(owner, text, L"QT52804-WH", MB_OK);
}
'''

LAUNCHER = '''#!/bin/bash
fail "Brak Wine: zainstaluj je poleceniem
    sudo apt install wine64
a potem uruchom program ponownie."
'''

# The rows that match the texts above, break for break, the launcher's
# command with its four spaces' indent.
INDENT = '&nbsp;' * 4
RIGHT = [
    '„Dane wysłane.<br><br>Sprawdzić zapis?”',
    '„Zapisano w pliku:<br>*ścieżka pliku*”',
    '„Różnią się klucze: *numery kluczy*.<br>Zapisz jeszcze raz.”',
    f'„Brak Wine: zainstaluj je poleceniem<br>{INDENT}sudo apt install wine64<br>a potem uruchom program ponownie.”',
]


def run_check(rows):
    with tempfile.TemporaryDirectory() as folder:
        app = os.path.join(folder, 'app')
        os.mkdir(app)
        with open(os.path.join(app, 'messages.cpp'), 'w', encoding='utf-8') as f:
            f.write(PROGRAM)
        guide = os.path.join(folder, 'instrukcja.md')
        with open(guide, 'w', encoding='utf-8') as f:
            f.write('## Komunikaty programu\n\n| Komunikat | Przyczyna | Co zrobić |\n|---|---|---|\n')
            f.writelines(f'| {row} | - | - |\n' for row in rows)
            # The launcher above writes nothing to the terminal alone: its table is empty.
            f.write('\n### Komunikaty polecenia qt52804 w terminalu\n\n| Komunikat | Kiedy |\n|---|---|\n')
        launcher = os.path.join(folder, 'qt52804')
        with open(launcher, 'w', encoding='utf-8') as f:
            f.write(LAUNCHER)
        done = subprocess.run([sys.executable, CHECK, app, guide, launcher], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


class LineBreaks(unittest.TestCase):
    def test_exact_breaks_pass(self):
        status, output = run_check(RIGHT)
        self.assertEqual(status, 0, output)
        self.assertIn('4 messages in the program and the launcher, 4 in the guide', output)

    def test_every_wrong_break_fails(self):
        wrong = [
            ('a break missing', 0, '„Dane wysłane.<br>Sprawdzić zapis?”'),
            ('breaks made blanks', 0, '„Dane wysłane. Sprawdzić zapis?”'),
            ('a break too many', 2, '„Różnią się klucze: *numery kluczy*.<br>Zapisz<br>jeszcze raz.”'),
            ('a break moved', 2, '„Różnią się klucze:<br>*numery kluczy*. Zapisz jeszcze raz.”'),
            ('the path on the same line', 1, '„Zapisano w pliku: *ścieżka pliku*”'),
            ('the launcher\'s command not on its own line', 3,
             '„Brak Wine: zainstaluj je poleceniem sudo apt install wine64<br>a potem uruchom program ponownie.”'),
            ('the launcher\'s command without its indent', 3,
             '„Brak Wine: zainstaluj je poleceniem<br>sudo apt install wine64<br>a potem uruchom program ponownie.”'),
            ('the launcher\'s command indented by plain blanks, which do not show', 3,
             '„Brak Wine: zainstaluj je poleceniem<br>    sudo apt install wine64<br>a potem uruchom program ponownie.”'),
            ('the launcher\'s command indented less', 3,
             '„Brak Wine: zainstaluj je poleceniem<br>&nbsp;&nbsp;sudo apt install wine64<br>a potem uruchom program ponownie.”'),
            ('a line indented that the launcher does not indent', 3,
             f'„Brak Wine: zainstaluj je poleceniem<br>{INDENT}sudo apt install wine64<br>{INDENT}a potem uruchom '
             'program ponownie.”'),
        ]
        for name, index, row in wrong:
            with self.subTest(name):
                rows = list(RIGHT)
                rows[index] = row
                status, output = run_check(rows)
                self.assertEqual(status, 1, output)
                self.assertIn('MISSING', output)
                self.assertIn('STALE', output)

    def test_blanks_within_a_line_do_not_count(self):
        rows = list(RIGHT)
        rows[3] = (f'„Brak Wine: zainstaluj  je poleceniem <br> {INDENT}sudo  apt install wine64 <br>a potem uruchom '
                   'program ponownie.”')
        status, output = run_check(rows)
        self.assertEqual(status, 0, output)

    def test_the_programs_lines_may_be_indented(self):
        rows = list(RIGHT)
        rows[0] = f'„Dane wysłane.<br><br>{INDENT}Sprawdzić zapis?”'
        status, output = run_check(rows)
        self.assertEqual(status, 0, output)


if __name__ == '__main__':
    unittest.main()
