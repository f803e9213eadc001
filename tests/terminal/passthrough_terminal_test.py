"""Chart pictures through tmux and screen, each in a terminal of its own (`script`) that records what reaches it.

tmux: plotter with kitty graphics named, allow-passthrough on. The pane's own output holds every picture sequence
wrapped, the pane shows nothing of them, and the terminal outside gets them as they are, the picture placed where
the cursor stands on its first cell, and taken off again when the chart ends.

screen: plotter with sixel graphics named. The terminal outside gets the very sixel sequence that plotter writes
without screen, at the picture's first cell."""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
import unittest

from harness import Session, make_drive

BIN = None
KITTY_IMAGE = b"i=1414680653"
SIXEL = re.compile(rb"\x1bP0;1;0q.*?\x1b\\", re.S)


class PassthroughTerminalTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)
        self.pane_log = os.path.join(self.tmp.name, "pane.log")
        self.outer_log = os.path.join(self.tmp.name, "outer.log")

    def tearDown(self):
        self.tmp.cleanup()

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def wait_bytes(self, path, part, timeout=20.0):
        deadline = time.time() + timeout
        while not (os.path.exists(path) and part in self.read(path)):
            if time.time() > deadline:
                self.fail("%r not in %s" % (part, os.path.basename(path)))
            time.sleep(0.1)
        return self.read(path)

    def test_kitty_pictures_pass_through_tmux(self):
        with Session(self.drive, "plotter", env={"TALMERO_GRAPHICS": "kitty"}) as s:
            s._tmux("set", "-g", "allow-passthrough", "on")
            s._tmux("set", "-g", "status", "off")
            s._tmux("pipe-pane", "-o", "-t", s.target, "cat >> %s" % self.pane_log)
            client = subprocess.Popen(
                ["script", "-q", "-f", "-c", "stty rows 25 cols 80; exec tmux -L %s -f /dev/null attach -t %s"
                 % (s.socket, s.target), self.outer_log],
                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                env=dict(os.environ, TERM="xterm-256color"))
            try:
                s.wait_for("CHARTS - MAIN MENU", row=4, col=29)
                s.send("1")
                s.key("Enter")
                time.sleep(0.3)
                s.send("1")
                s.key("Enter")
                placement = b"\x1b_Ga=p," + KITTY_IMAGE + b",c=64,r=24,C=1,q=2\x1b\\"
                pane = self.wait_bytes(self.pane_log, placement.replace(b"\x1b", b"\x1b\x1b"))
                # The pane shows nothing of the picture while it is up.
                self.assertEqual([line.strip() for line in s.lines() if line.strip()], [], s.dump())
                # Every kitty sequence the program wrote is wrapped for tmux.
                self.assertGreaterEqual(pane.count(b"\x1bPtmux;\x1b\x1b_G"), 3)
                self.assertEqual(pane.count(b"\x1b_G"), pane.count(b"\x1b\x1b_G"))
                self.assertIn(b"\x1bPtmux;\x1b\x1b_Ga=t," + KITTY_IMAGE + b",q=2,f=100,", pane)
                # The terminal outside gets them as they are, the cursor put on the picture's first cell (the
                # erased cell there) just before it is placed.
                outer = self.wait_bytes(self.outer_log, placement)
                self.assertIn(b"\x1b_Ga=t," + KITTY_IMAGE + b",q=2,f=100,", outer)
                self.assertIn(b"\x1b[1X" + placement, outer)
                self.assertNotIn(b"tmux;", outer)

                # Leaving the chart takes the picture off the terminal outside, and the menu comes back.
                delete = b"\x1b_Ga=d,d=I," + KITTY_IMAGE + b",q=2\x1b\\"
                shown = self.read(self.outer_log).count(delete)
                s.send(" ")
                deadline = time.time() + 10
                while self.read(self.outer_log).count(delete) == shown:
                    self.assertLess(time.time(), deadline, "the picture was not taken off")
                    time.sleep(0.1)
                s.wait_for("Vertical Bar Charts")
                s.send("!")
                s.wait_for("CHARTS - MAIN MENU", row=4, col=29)
                s.send("!")
                self.assertEqual(s.wait_exit(), 0)
            finally:
                client.stdin.close()
                client.terminate()
                client.wait(timeout=10)

    def sixel_chart(self, log, command, send):
        """The first columns chart as sixel, plotter started by command in a terminal recording to log; send types
        keys. Returns what reached the terminal."""
        terminal = subprocess.Popen(["script", "-q", "-f", "-c", "stty rows 25 cols 80; " + command, log],
                                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    env={k: v for k, v in os.environ.items() if k not in ("TMUX", "STY")})
        try:
            self.wait_bytes(log, b"CHARTS - MAIN MENU")
            for keys in ["1\r", "1\r"]:
                time.sleep(0.5)
                send(terminal, keys)
            deadline = time.time() + 20
            while not SIXEL.search(self.read(log)):
                self.assertLess(time.time(), deadline, "no sixel picture reached the terminal")
                time.sleep(0.1)
            time.sleep(0.5)
            return self.read(log)
        finally:
            terminal.stdin.close()
            terminal.terminate()
            terminal.wait(timeout=10)

    def test_sixel_pictures_pass_through_screen(self):
        plotter = "cd %s && env TERM=xterm-256color TALMERO_DRIVE_ROOT=%s TALMERO_GRAPHICS=sixel %s" % (
            shlex.quote(self.drive.accounts), shlex.quote(self.drive.root),
            shlex.quote(os.path.join(self.drive.programs, "plotter")))

        def typed(terminal, keys):
            terminal.stdin.write(keys.encode())
            terminal.stdin.flush()

        plain = self.sixel_chart(os.path.join(self.tmp.name, "plain.log"), plotter, typed)
        name = "talmero-test-%d" % os.getpid()

        def stuffed(terminal, keys):
            subprocess.run(["screen", "-S", name, "-X", "stuff", keys], check=True)

        try:
            outer = self.sixel_chart(os.path.join(self.tmp.name, "screen.log"),
                                     "exec screen -S %s -c /dev/null sh -c %s" % (name, shlex.quote(plotter)),
                                     stuffed)
        finally:
            subprocess.run(["screen", "-S", name, "-X", "quit"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        picture = SIXEL.search(plain).group(0)
        self.assertGreater(len(picture), 5000)
        self.assertEqual(SIXEL.search(outer).group(0), picture)
        # The cursor on the picture's first cell, row 1, column 9, just before it.
        before = outer[:outer.index(picture)]
        self.assertRegex(before[-40:], rb"(\x1b\[1;9H|\x1b\[H(\x1b\[[0-9;]*[A-Za-z])*\x1b\[8C)(\x1b\[1X)?$")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
