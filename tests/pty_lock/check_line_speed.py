#!/usr/bin/env python3
"""The lock model judges the line's speed as the kernel holds it, whichever
interface set it.

Usage: check_line_speed.py PTY_LOCK WORK_DIR

For each case a fresh lock model on a pseudo-terminal; this script opens
the terminal as a port's user would, makes it raw, sets the speed the way
the case says and sends "R":
  - the C library's interface (cfsetospeed, B9600), as Wine 8 sets it;
  - the kernel's termios2 (TCSETS2, BOTHER with the rate in c_ospeed), as
    Wine 10 sets it;
and at a wrong rate both ways. At 9600 the lock answers with its 250 bytes,
whole; at any other rate it takes the "R" as garbled and says nothing.
"""
import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import time
import tty

# x86_64 Linux: struct termios2 is 44 bytes, the speeds at offsets 36 and 40.
TCGETS2 = 0x802C542A
TCSETS2 = 0x402C542B
CBAUD = 0o010017
BOTHER = 0o010000
IBSHIFT = 16
TABLE = bytes((i * 89 + 7) % 256 for i in range(250))


def set_speed_termios(fd, rate):
    attrs = termios.tcgetattr(fd)
    code = {9600: termios.B9600, 19200: termios.B19200}[rate]
    attrs[4] = attrs[5] = code
    termios.tcsetattr(fd, termios.TCSANOW, attrs)


def set_speed_termios2(fd, rate):
    raw = bytearray(fcntl.ioctl(fd, TCGETS2, bytes(44)))
    iflag, oflag, cflag, lflag = struct.unpack_from('=4I', raw, 0)
    cflag &= ~(CBAUD | (CBAUD << IBSHIFT))
    cflag |= BOTHER | (BOTHER << IBSHIFT)
    struct.pack_into('=4I', raw, 0, iflag, oflag, cflag, lflag)
    struct.pack_into('=2I', raw, 36, rate, rate)
    fcntl.ioctl(fd, TCSETS2, bytes(raw))


def read_for(fd, seconds):
    got = b''
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return got
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            got += os.read(fd, 512)
            end = time.monotonic() + 0.5  # until the line has been quiet for half a second


def run_case(pty_lock, work, name, set_speed, rate):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    table, log, stop, link = (os.path.join(folder, n) for n in ('lock.bin', 'lock.log', 'stop', 'port'))
    with open(table, 'wb') as f:
        f.write(TABLE)
    for path in (log, stop):
        if os.path.exists(path):
            os.remove(path)
    lock = subprocess.Popen([pty_lock, '--link', link, '--table', table, '--log', log, '--stop', stop,
                             '--max-seconds', '60'])
    try:
        for _ in range(100):
            if os.path.exists(log) and ' READY ' in open(log).read():
                break
            time.sleep(0.05)
        fd = os.open(link, os.O_RDWR | os.O_NOCTTY)
        try:
            tty.setraw(fd)
            set_speed(fd, rate)
            os.write(fd, b'R')
            answer = read_for(fd, 1.5)
        finally:
            os.close(fd)
    finally:
        open(stop, 'w').close()
        lock.wait(10)
    return answer, open(log).read()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pty_lock, work = sys.argv[1:]
    cases = [
        # name, how the speed is set, rate, whether the lock answers
        ('termios-9600', set_speed_termios, 9600, True),
        ('termios2-9600', set_speed_termios2, 9600, True),
        ('termios-19200', set_speed_termios, 19200, False),
        ('termios2-19200', set_speed_termios2, 19200, False),
    ]
    failures = 0
    for name, set_speed, rate, answers in cases:
        answer, log = run_case(pty_lock, work, name, set_speed, rate)
        expected = TABLE if answers else b''
        settings = [line for line in log.splitlines() if 'TERMIOS' in line]
        ok = answer == expected and any(f'speed={rate}/{rate}' in line for line in settings)
        if not answers:
            ok = ok and f'garbled at {rate} baud' in log
        print(f'{"ok    " if ok else "FAILED"} {name}: {len(answer)} bytes back; {settings[:1]}')
        if not ok:
            print(log)
            failures += 1
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
