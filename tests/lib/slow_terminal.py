#!/usr/bin/env python3
"""A terminal whose answers come late: runs COMMAND on a pseudo-terminal of its own,
copies what COMMAND writes to this terminal as it comes, and what this terminal sends
back (key presses, the answer to a cursor request) to COMMAND only DELAY seconds later,
as a slow console or a remote link does. The size of this terminal is passed on.

usage: slow_terminal.py DELAY COMMAND [ARGS...]; exits with COMMAND's exit status.
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time
import tty


def main() -> int:
    delay = float(sys.argv[1])
    command = sys.argv[2:]
    size = fcntl.ioctl(sys.stdin.fileno(), termios.TIOCGWINSZ, b"\0" * 8)
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    fcntl.ioctl(master, termios.TIOCSWINSZ, size)
    saved = termios.tcgetattr(sys.stdin.fileno())
    tty.setraw(sys.stdin.fileno())
    pending = []  # (due, bytes)
    status = None
    try:
        while status is None:
            now = time.monotonic()
            while pending and pending[0][0] <= now:
                os.write(master, pending.pop(0)[1])
            timeout = max(0.0, pending[0][0] - now) if pending else 0.05
            ready, _, _ = select.select([master, sys.stdin.fileno()], [], [], min(timeout, 0.05))
            if master in ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    data = b""
                if data:
                    os.write(sys.stdout.fileno(), data)
            if sys.stdin.fileno() in ready:
                data = os.read(sys.stdin.fileno(), 4096)
                if data:
                    pending.append((time.monotonic() + delay, data))
            done, raw = os.waitpid(pid, os.WNOHANG)
            if done:
                status = os.waitstatus_to_exitcode(raw)
        # What the command wrote last.
        while select.select([master], [], [], 0.1)[0]:
            try:
                data = os.read(master, 4096)
            except OSError:
                break
            if not data:
                break
            os.write(sys.stdout.fileno(), data)
    finally:
        termios.tcsetattr(sys.stdin.fileno(), termios.TCSADRAIN, saved)
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main())
