#!/usr/bin/env python3
"""Fails when the program can show a message that the guide's table lacks,
or when the table lists a message the program no longer has.

Usage: check_guide_messages.py APP_DIR GUIDE.md [LAUNCHER]

The program's messages are read from its sources and resources, not from a
list kept by hand:
  - every call of a message function (ShowError, MessageBoxA/W, MessageBox)
    or PolishMessageBox in APP_DIR/*.cpp; a name #defined as string
    literals in the same file stands for them; its text argument may be a string
    literal, a named constant ("static const char NAME[] = ..."), a function
    returning literals (every literal it returns counts), a buffer filled by
    snprintf (its format counts, %d standing for a number, %s for any
    text), a wide buffer
    that PolishToWide filled from a literal or a named constant (that text
    counts, followed by the text added behind it, which stands for any
    text as a %s does), or, inside a message function, the
    text it was given (passed through, perhaps converted, not a message of
    its own); anything else fails the check, since its text cannot be known;
  - every call of PolishMessageBoxWith, which shows a text of the program,
    a text of the system (a path, standing for any text as a %s does) and
    a text of the program again: its second and fourth arguments, each a
    string literal or a named constant;
  - every string of a STRINGTABLE in APP_DIR/*.rc;
  - with LAUNCHER (the Linux launcher, a bash script), every message it
    shows in a window: the first argument of each call of tell, fail and
    later, a double-quoted text that may span lines; an expansion in it
    ($name, ${name}, $(command), $((sum))) stands for any text, a text that
    is nothing but one expansion is passed on, not a message of its own;
  - and, apart, every message it writes on the terminal alone: the first
    argument of each call of say, read the same way, as the terminal shows
    it ("qt52804: " before it), compared both ways with the guide's table
    of them, under the heading "Komunikaty polecenia qt52804 w terminalu"
    (the rows of the first table end there).
The guide's table is the one under the heading "Komunikaty programu": each
row's first cell quotes a message as „...”; *N* (or any single capital
letter) stands for a number, an italic phrase (*numery kluczy*) for the
text of a %s, and in the launcher's rows any italic word (*urządzenie*)
for the text of an expansion. Line breaks count as the box shows them: a
line break of a program's text is <br> in the guide's cell (an empty line
<br><br>), and the guide must have exactly the program's breaks, no more
and no fewer. Within a line, runs of white space count as one space, and
blanks at a line's end do not count, nor at a line's start in the
program's texts. The launcher indents its commands by four spaces, as the
box shows them: the guide's cell shows that indent with as many no-break
spaces (&nbsp;, since plain blanks there do not show), no more and no
fewer.
"""
import glob
import html
import os
import re
import sys

MESSAGE_FUNCTIONS = {'ShowError': 1, 'PolishMessageBox': 1, 'MessageBoxA': 1, 'MessageBoxW': 1, 'MessageBox': 1}
STRING = r'"(?:[^"\\\n]|\\.)*"'


def c_string(literals):
    """The text of adjacent C string literals."""
    parts = re.findall(STRING, literals)
    return ''.join(bytes(p[1:-1], 'utf-8').decode('unicode_escape').encode('latin-1').decode('utf-8')
                   for p in parts)


def split_arguments(text, start):
    """Arguments of the call whose '(' is at start, and the index after ')'."""
    depth, args, current, i = 0, [], '', start
    while i < len(text):
        c = text[i]
        if c == '"':
            m = re.compile(STRING).match(text, i)
            current += m.group(0)
            i = m.end()
            continue
        if c == '(':
            depth += 1
            if depth == 1:
                i += 1
                continue
        elif c == ')':
            depth -= 1
            if depth == 0:
                args.append(current.strip())
                return args, i + 1
        elif c == ',' and depth == 1:
            args.append(current.strip())
            current = ''
            i += 1
            continue
        current += c
        i += 1
    raise ValueError('unbalanced call')


def enclosing_function(text, at):
    """(name, parameter text) of the function definition around position at."""
    best = None
    for m in re.finditer(r'\b(\w+)\s*\(([^()]*)\)\s*\{', text[:at]):
        if m.group(1) not in ('if', 'for', 'while', 'switch'):
            best = m
    return (best.group(1), best.group(2)) if best else (None, '')


def function_returns(sources, name):
    for text in sources.values():
        m = re.search(r'\b' + re.escape(name) + r'\s*\([^()]*\)\s*\{', text)
        if m:
            depth, i = 1, m.end()
            while depth and i < len(text):
                depth += {'{': 1, '}': -1}.get(text[i], 0)
                i += 1
            body = text[m.end():i]
            return [c_string(r) for r in re.findall(r'return\s+((?:' + STRING + r'\s*)+);', body)]
    return None


def with_macros_expanded(text):
    """The source with each name #defined as string literals replaced by them."""
    for name, literals in re.findall(r'^\s*#\s*define\s+(\w+)\s+((?:' + STRING + r'\s*)+)$', text, re.M):
        text = re.sub(r'(?<!define )\b' + name + r'\b', lambda _: literals.strip(), text)
    return text


def literal_or_constant(arg, text):
    """The text of a string literal or of a named constant's literals; None when it is neither."""
    if re.fullmatch(r'(?:' + STRING + r'\s*)+', arg):
        return c_string(arg)
    const = re.fullmatch(r'\w+', arg) and re.search(r'\b' + arg + r'\s*\[\s*\]\s*=\s*((?:' + STRING + r'\s*)+);', text)
    return c_string(const.group(1)) if const else None


def messages_of(app_dir):
    sources = {p: with_macros_expanded(open(p, encoding='utf-8').read())
               for p in sorted(glob.glob(os.path.join(app_dir, '*.cpp')))}
    messages, unknown = {}, []
    for path, text in sources.items():
        for m in re.finditer(r'\bPolishMessageBoxWith\s*\(', text):
            if re.match(r'\s*\w[\w\s*&]*\bPolishMessageBoxWith\s*\(', text[text.rfind('\n', 0, m.start()) + 1:m.end()]) \
                    and text[m.end():].split(')', 1)[1].lstrip().startswith('{'):
                continue  # its definition
            args, _ = split_arguments(text, m.end() - 1)
            where = f'{os.path.basename(path)}:{text.count(chr(10), 0, m.start()) + 1}'
            parts = [literal_or_constant(args[i], text) if len(args) > 3 else None for i in (1, 3)]
            if None in parts:
                unknown.append(f'{where}: PolishMessageBoxWith(... {", ".join(args[1:4])} ...)')
            else:
                messages.setdefault(parts[0] + '%s' + parts[1], where)
        for m in re.finditer(r'\b(' + '|'.join(MESSAGE_FUNCTIONS) + r')\s*\(', text):
            if re.match(r'\s*\w[\w\s*&]*\b' + m.group(1) + r'\s*\(', text[text.rfind('\n', 0, m.start()) + 1:m.end()]) \
                    and text[m.end():].split(')', 1)[1].lstrip().startswith('{'):
                continue  # the definition of a message function
            args, _ = split_arguments(text, m.end() - 1)
            where = f'{os.path.basename(path)}:{text.count(chr(10), 0, m.start()) + 1}'
            if enclosing_function(text, m.start())[0] in list(MESSAGE_FUNCTIONS) + ['PolishMessageBoxWith']:
                continue  # a message function showing its caller's text (converted, say)
            arg = args[MESSAGE_FUNCTIONS[m.group(1)]] if len(args) > MESSAGE_FUNCTIONS[m.group(1)] else ''
            found = []
            if re.fullmatch(r'(?:' + STRING + r'\s*)+', arg):
                found = [c_string(arg)]
            elif re.fullmatch(r'\w+', arg):
                const = re.search(r'\b' + arg + r'\s*\[\s*\]\s*=\s*((?:' + STRING + r'\s*)+);', text) or \
                    re.search(r'\*\s*' + arg + r'\s*=\s*((?:' + STRING + r'\s*)+);', text)
                printed = re.search(r'snprintf\s*\(\s*' + arg + r'\s*,[^,]+,\s*((?:' + STRING + r'\s*)+)', text)
                widened = re.search(r'PolishToWide\s*\(\s*(\w+|(?:' + STRING + r'\s*)+)\s*,\s*' + arg + r'\b', text)
                if widened:
                    source = widened.group(1)
                    const = re.search(r'\b' + source + r'\s*\[\s*\]\s*=\s*((?:' + STRING + r'\s*)+);', text) \
                        if re.fullmatch(r'\w+', source) else None
                    if not re.fullmatch(r'\w+', source):
                        found = [c_string(source) + '%s']
                    elif not const:
                        arg = source  # the text as it came: a parameter passed on, or unknown
                    else:
                        found = [c_string(const.group(1)) + '%s']  # and what is added behind it
                        const = None
                if const:
                    found = [c_string(const.group(1))]
                elif found:
                    pass
                elif printed:
                    found = [c_string(printed.group(1))]
            elif re.fullmatch(r'(\w+)\s*\(.*\)', arg, re.S):
                found = function_returns(sources, re.match(r'\w+', arg).group(0)) or []
            if not found:
                unknown.append(f'{where}: {m.group(1)}(... {arg} ...)')
            for message in found:
                messages.setdefault(message, where)
    for path in sorted(glob.glob(os.path.join(app_dir, '*.rc'))):
        text = open(path, encoding='utf-8').read()
        for table in re.findall(r'STRINGTABLE[^{]*?BEGIN(.*?)END', text, re.S):
            for literal in re.findall(r',?\s*(' + STRING + r')', table):
                messages.setdefault(c_string(literal), os.path.basename(path))
    return messages, unknown


LAUNCHER_FUNCTIONS = ('tell', 'fail', 'later')
TERMINAL_FUNCTIONS = ('say',)
TERMINAL_PREFIX = 'qt52804: '
TERMINAL_HEADING = '### Komunikaty polecenia qt52804 w terminalu'
EXPANSION = r'\$(?:\(\([^)]*\)\)|\{[^}]*\}|\([^)]*\)|\w+)'


def guide_terminal_messages(guide):
    """The rows of the launcher's terminal table, each as the terminal shows it."""
    text = open(guide, encoding='utf-8').read()
    section = re.search(r'^' + re.escape(TERMINAL_HEADING) + r'\s*$(.*?)(?=^##|\Z)', text, re.M | re.S)
    if not section:
        sys.exit(f'{guide}: no section "{TERMINAL_HEADING}"')
    rows = []
    for line in section.group(1).splitlines():
        if line.startswith('|'):
            quoted = re.search(r'„(.*?)”', line.strip('|').split('|')[0])
            if quoted:
                rows.append(' '.join(quoted.group(1).replace('*', '').split()))
    return rows


def compare(messages, patterns, rows, what):
    """Prints each message and whether a row lists it, then each row no
    message matches; True when every message has a row and every row a message."""
    ok = True
    for message, where in sorted(messages.items(), key=lambda m: m[1]):
        matched = [r for r in rows if patterns[message].match(r)]
        print(f'  {"ok     " if matched else "MISSING"}  {where}: {" ".join(message.split())}')
        ok &= bool(matched)
    for row in rows:
        if not any(patterns[m].match(row) for m in messages):
            print(f'  STALE    the guide lists „{row}”, which {what} does not show')
            ok = False
    return ok


def launcher_messages(path, functions=LAUNCHER_FUNCTIONS):
    """The launcher's window messages (or the messages of the functions
    given): {text with expansions: 'qt52804:line'}."""
    text = open(path, encoding='utf-8').read()
    messages = {}
    call = re.compile(r'(?m)(?:^|[;&|{()]|\|\||&&)\s*(' + '|'.join(functions) + r')\s+"((?:[^"\\]|\\.)*)"')
    for m in call.finditer(text):
        message = re.sub(r'\\(["\\])', r'\1', m.group(2))  # \" and \\ as the shell reads them
        if re.fullmatch(EXPANSION, message):
            continue  # a message handed on
        where = f'{os.path.basename(path)}:{text.count(chr(10), 0, m.start(1)) + 1}'
        messages.setdefault(message, where)
    return messages


NBSP = '\u00a0'


def lines_of(text, indent=None):
    """A text with its line breaks kept, each line's runs of white space made
    one space and its blanks at either end dropped. With indent, the
    character that indents a line (a space in the launcher's text, a
    no-break space in the guide's cell, where plain blanks do not show), a
    line's indent is kept, as that many no-break spaces."""
    lines = []
    for line in text.split('\n'):
        words = ' '.join(line.split())
        if indent and words:
            shown = line.lstrip(' \t') if indent == NBSP else line
            words = NBSP * (len(shown) - len(shown.lstrip(indent))) + words
        lines.append(words)
    return '\n'.join(lines)


def unindented(row):
    """A guide's row without the indents of its lines (the program's texts
    have none that count)."""
    return '\n'.join(line.lstrip(NBSP) for line in row.split('\n'))


def launcher_pattern(message):
    """A launcher's text as a pattern, its indents kept: each expansion
    stands for some text within its line."""
    parts = re.split(EXPANSION, lines_of(message, ' '))
    return re.compile('^' + '[^\n]+?'.join(re.escape(p) for p in parts) + '$')


def guide_messages(guide):
    text = open(guide, encoding='utf-8').read()
    section = re.search(r'^## Komunikaty programu\s*$(.*?)(?=^## |\Z)', text, re.M | re.S)
    if not section:
        sys.exit(f'{guide}: no section "## Komunikaty programu"')
    rows = []
    for line in section.group(1).split(TERMINAL_HEADING)[0].splitlines():
        if line.startswith('|'):
            first = line.strip('|').split('|')[0]
            quoted = re.search(r'„(.*?)”', first)
            if quoted:
                cell = html.unescape(re.sub(r'<br\s*/?>', '\n', quoted.group(1).replace('*', '')))
                rows.append(lines_of(cell, NBSP))
    return rows


def pattern_of(message):
    """A program's text as a pattern: printf's number conversions stand for a
    number or a capital letter, %s for any text within its line (an italic
    phrase in the guide); its line breaks are kept (<br> in the guide)."""
    parts = re.split(r'(%[-+ #0]*\d*(?:\.\d+)?(?:l|ll|z|h)?[diu]|%s)', lines_of(message))
    pattern = ''
    for i, part in enumerate(parts):
        if i % 2 == 0:
            pattern += re.escape(part)
        else:
            pattern += '[^\n]+' if part == '%s' else r'(?:\d+|[A-Z])'
    return re.compile('^' + pattern + '$')


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    messages, unknown = messages_of(sys.argv[1])
    # Each message's test of a row: the program's ignore the rows' indents,
    # the launcher's need their own.
    patterns = {message: (lambda pattern: lambda row: pattern.match(unindented(row)))(pattern_of(message))
                for message in messages}
    if len(sys.argv) == 4:
        for message, where in launcher_messages(sys.argv[3]).items():
            messages.setdefault(message, where)
            patterns[message] = launcher_pattern(message).match
    rows = [re.sub(r'<br\s*/?>', ' ', row) for row in guide_messages(sys.argv[2])]  # a line break, a blank here
    failed = False
    for call in unknown:
        print(f'cannot tell which text this call shows: {call}')
        failed = True
    print(f'{len(messages)} messages in the program and the launcher, {len(rows)} in the guide\'s table')
    for message, where in sorted(messages.items(), key=lambda m: m[1]):
        matched = [r for r in rows if patterns[message](r)]
        shown = lines_of(message, ' ').replace(chr(10), '<br>').replace(NBSP, '&nbsp;')
        print(f'  {"ok     " if matched else "MISSING"}  {where}: {shown}')
        failed |= not matched
    for row in rows:
        if not any(patterns[m](row) for m in messages):
            shown = row.replace(chr(10), '<br>').replace(NBSP, '&nbsp;')
            print(f'  STALE    the guide lists „{shown}”, which neither the program nor '
                  'the launcher shows')
            failed = True
    if len(sys.argv) == 4:
        said = {TERMINAL_PREFIX + m: where for m, where in launcher_messages(sys.argv[3], TERMINAL_FUNCTIONS).items()}
        terminal_rows = guide_terminal_messages(sys.argv[2])
        print(f'{len(said)} messages on the launcher\'s terminal alone, {len(terminal_rows)} in the guide\'s terminal table')
        failed |= not compare(said, {m: launcher_pattern(m) for m in said}, terminal_rows, 'the launcher\'s terminal')
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
