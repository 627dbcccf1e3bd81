#!/usr/bin/env python3
"""A private X display for tests of the window.

As a module: `with XvfbDisplay() as display:` gives a fresh Xvfb server and its DISPLAY value.
As a program: `xvfb.py COMMAND ARGS...` runs the command on a fresh display and exits with its
status. Xvfb picks a free display number itself (-displayfd), so tests running side by side do
not race for one.
"""
import os
import subprocess
import sys


class XvfbDisplay:
    def __init__(self, size="1280x800x24"):
        self.size = size
        self.process = None
        self.display = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", self.size],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            self.process.kill()
            self.process.wait()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return False

    def environment(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        return env


def main(argv):
    if not argv:
        print("usage: xvfb.py COMMAND [ARGS...]", file=sys.stderr)
        return 2
    with XvfbDisplay() as display:
        return subprocess.run(argv, env=display.environment()).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
