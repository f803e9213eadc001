"""The terminal through interruptions: a window made smaller than 80 x 25 and large again, SIGTERM
and SIGHUP in the middle of reorder's work on a large set, and the end of keyboard input. Each
time the terminal is given back as it was (line settings, cursor, keypad and mouse modes) and no
data file is left half-written: the transactions and cheques are all there, and what the check
names repairs the rest."""

import argparse
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import kill_terminal_test as kills
from harness import Session, make_drive

BIN = None
SAMPLE_TOOL = None
SEED = 1991
INTRODUCTION = [
    (4, 31, " TRANSACTION SORT "),
    (6, 18, "This program sorts your data into date order"),
    (18, 18, "indexes, depending on the speed of your processor."),
    (20, 23, " Enter 'Y' to continue with sort    "),
    (21, 23, " Press any other key to discontinue "),
]
# The notice is cut at the window's right edge; its second line is short enough for any window.
SIZE_NOTICE = "Please make the window larger."


def snapshot(directory):
    files = {}
    for name in sorted(os.listdir(directory)):
        if os.path.isdir(os.path.join(directory, name)):
            continue  # the snapshots folder: the data files are compared
        with open(os.path.join(directory, name), "rb") as f:
            files[name] = f.read()
    return files


def descendant(pid, program):
    """The process below pid that runs the program binary."""
    for child in subprocess.run(["pgrep", "-P", str(pid)], stdout=subprocess.PIPE, text=True).stdout.split():
        try:
            if os.path.basename(os.readlink("/proc/%s/exe" % child)) == program:
                return int(child)
        except OSError:
            continue
        found = descendant(int(child), program)
        if found:
            return found
    return None


def pane(s, formats):
    return subprocess.run(["tmux", "-L", s.socket, "display", "-p", "-t", s.target, formats],
                          check=True, stdout=subprocess.PIPE, text=True).stdout.strip()


# The pane's modes as tmux sees them: cursor shown, keypad modes, alternate screen, mouse modes.
MODES = "#{cursor_flag}#{keypad_cursor_flag}#{keypad_flag}#{alternate_on}" \
        "#{mouse_any_flag}#{mouse_sgr_flag}#{mouse_standard_flag}#{mouse_button_flag}"
GIVEN_BACK = "10000000"
# Handed over to the next program: the same, but the alternate screen kept for it (the stand-in
# talmero of the tests, a shell script, does not leave it as talmero does at its end).
HANDED_OVER = "10010000"


class InterruptionsTerminalTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)
        # The program runs inside a small script that records the terminal's line settings
        # before and after it, and passes its exit status on.
        self.wrapper = os.path.join(self.tmp.name, "wrapped")
        with open(self.wrapper, "w") as f:
            f.write('#!/bin/sh\nstty -g > "%s/stty.before"\n"$PROGRAM"\nstatus=$?\n'
                    'stty -g > "%s/stty.after"\nexit $status\n' % (self.tmp.name, self.tmp.name))
        os.chmod(self.wrapper, 0o755)

    def tearDown(self):
        self.tmp.cleanup()

    def session(self, program, **size):
        return Session(self.drive, self.wrapper, env={"PROGRAM": os.path.join(self.drive.programs, program)}, **size)

    def assert_given_back(self, s, handed_over=False):
        self.assertEqual(pane(s, MODES), HANDED_OVER if handed_over else GIVEN_BACK, s.dump())
        with open(os.path.join(self.tmp.name, "stty.before")) as f:
            before = f.read()
        with open(os.path.join(self.tmp.name, "stty.after")) as f:
            self.assertEqual(f.read(), before)

    def assert_introduction(self, s):
        for row, col, text in INTRODUCTION:
            self.assertEqual(s.text(row, col, len(text)), text, s.dump())
        self.assertEqual(s.text(2, 2, 78), "\u2552" + "\u2550" * 76 + "\u2555")

    def test_a_window_too_small_shows_a_notice_and_the_screen_comes_back_whole(self):
        before = snapshot(self.drive.accounts)
        with self.session("reorder") as s:
            s.wait_for("Enter 'Y' to continue with sort")
            for width, height in ((79, 25), (80, 23), (40, 10)):
                s._tmux("resize-window", "-t", s.target, "-x", str(width), "-y", str(height))
                s.wait_for(SIZE_NOTICE, row=3, col=1)
                self.assertEqual(s.text(1, 1, 29), "This program needs a terminal")
                self.assertEqual(s.text(2, 1, 26), "of 80 columns and 24 rows.")
                self.assertNotIn("TRANSACTION SORT", "\n".join(s.lines()))
                s._tmux("resize-window", "-t", s.target, "-x", "80", "-y", "25")
                s.wait_for(" TRANSACTION SORT ", row=4, col=31)
                self.assertNotIn(SIZE_NOTICE, "\n".join(s.lines()))
                self.assert_introduction(s)
                self.assertEqual(s.cell(4, 32)[1:], (14, 4))  # the title's colours
            # Keys typed while the window is too small are thrown away: "Y" would sort.
            s._tmux("resize-window", "-t", s.target, "-x", "60", "-y", "20")
            s.wait_for(SIZE_NOTICE)
            # No command is suggested: a resize tool may not be there, and does nothing in tmux.
            self.assertEqual("".join(s.lines()[3:]).strip(), "")
            s.send("Y")
            time.sleep(0.3)
            s._tmux("resize-window", "-t", s.target, "-x", "80", "-y", "25")
            s.wait_for(" TRANSACTION SORT ", row=4, col=31)
            time.sleep(0.3)
            self.assert_introduction(s)
            s.send("n")
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(len(self.drive.started()), 1)
            s._tmux("resize-window", "-t", s.target, "-x", "80", "-y", "25")
            self.assert_given_back(s, handed_over=True)
        self.assertEqual(snapshot(self.drive.accounts), before)

    def test_sigterm_and_sighup_in_the_middle_of_a_sort(self):
        original = os.path.join(self.tmp.name, "original")
        os.makedirs(original)
        subprocess.run([SAMPLE_TOOL, original, "32000", "11"], check=True)
        expected = kills.ledger(original)
        chance = random.Random(SEED)

        def reset():
            for name in os.listdir(self.drive.accounts):
                path = os.path.join(self.drive.accounts, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
            for name in os.listdir(original):
                shutil.copy(os.path.join(original, name), self.drive.accounts)

        def sort(s):
            s.wait_for("Enter 'Y' to continue with sort")
            pid = descendant(int(pane(s, "#{pane_pid}")), "reorder")
            self.assertIsNotNone(pid)
            begin = time.time()
            s._tmux("send-keys", "-t", s.target, "-l", "--", "Y")
            return pid, begin

        # How long the work takes here, from the key to the wait after the completion sound.
        reset()
        with self.session("reorder") as s:
            pid, begin = sort(s)
            took = kills.work_time(pid, begin)
            s.wait_for(" Sort Completed - Press any key to return to Main Menu ", timeout=60)

        for name, number, status in (("SIGTERM", signal.SIGTERM, 143), ("SIGHUP", signal.SIGHUP, 129)):
            for attempt in range(3):
                delay = chance.uniform(0, took)
                with self.subTest(name, delay=delay):
                    reset()
                    with self.session("reorder") as s:
                        pid, begin = sort(s)
                        time.sleep(max(0.0, begin + delay - time.time()))
                        os.kill(pid, number)
                        self.assertEqual(s.wait_exit(), status)
                        self.assert_given_back(s)
                    self.assertEqual(self.drive.started(), [])
                    check = subprocess.run([os.path.join(BIN, "talmero-data"), "check", self.drive.accounts],
                                           stdout=subprocess.PIPE, text=True)
                    if check.returncode != 0:
                        summary = check.stdout.strip().splitlines()[-1]
                        self.assertNotIn("first put right", summary, check.stdout)
                        self.assertEqual(re.findall(r"run (\w+)", summary), ["rebuild"], check.stdout)
                    # A kill between the renames of the sort's two files leaves the
                    # commit record: the next program completes it before anything else.
                    if os.path.exists(os.path.join(self.drive.accounts, "talmero.commit")):
                        with self.session("rebuild") as s:
                            s.wait_for("Enter 'Y' to continue")
                            s.send("n")
                            s.wait_started()
                        os.remove(self.drive.started_log)
                    self.assertEqual(kills.ledger(self.drive.accounts), expected)

    def run_to_end_of_input(self, program, typed, wait_for):
        """Runs program with its keyboard on one pseudo-terminal and its screen on another, types,
        then closes the keyboard's terminal; returns (exit status, stderr, screen bytes after the
        close)."""
        keyboard_master, keyboard = os.openpty()
        screen_master, screen = os.openpty()
        environment = dict(os.environ, TERM="xterm-256color", TALMERO_DRIVE_ROOT=self.drive.root, LANG="C.UTF-8",
                           LINES="25", COLUMNS="80")
        process = subprocess.Popen([os.path.join(self.drive.programs, program)], cwd=self.drive.accounts,
                                   stdin=keyboard, stdout=screen, stderr=subprocess.PIPE, env=environment,
                                   start_new_session=True)
        os.close(keyboard)
        os.close(screen)
        output = b""

        def pump(until, timeout=10.0):
            nonlocal output
            deadline = time.time() + timeout
            while until not in output and time.time() < deadline:
                ready, _, _ = select.select([screen_master], [], [], 0.05)
                if ready:
                    try:
                        output += os.read(screen_master, 65536)
                    except OSError:
                        break

        pump(wait_for.encode())
        self.assertIn(wait_for.encode(), output)
        os.write(keyboard_master, typed.encode())
        time.sleep(0.3)
        pump(b"\x00never")  # whatever the keys drew
        mark = len(output)
        os.close(keyboard_master)
        try:
            status = process.wait(timeout=10)
        finally:
            if process.poll() is None:
                process.kill()
        pump(b"\x00never", timeout=0.5)
        os.close(screen_master)
        errors = process.stderr.read().decode()
        process.stderr.close()
        return status, errors, output[mark:]

    def test_the_end_of_keyboard_input_ends_the_program_and_gives_the_terminal_back(self):
        before = snapshot(self.drive.accounts)
        # At reorder's question, and in the middle of amend's start balances (typed, not saved).
        for program, typed, wait_for in (("reorder", "", "TRANSACTION"),
                                         ("amend", "\r\r\r4000\r", "AMENDMENT")):
            with self.subTest(program):
                status, errors, after = self.run_to_end_of_input(program, typed, wait_for)
                self.assertEqual(status, 3, errors)
                self.assertIn(program + ": the keyboard input ended; the program stopped.", errors)
                # Mouse tracking off, the colours reset, the keypad back in its normal mode.
                for sequence in (b"\x1b[?1003l", b"\x1b[?1000l", b"\x1b[39;49m", b"\x1b[?1l\x1b>"):
                    self.assertIn(sequence, after, (program, after))
                self.assertEqual(snapshot(self.drive.accounts), before)
                self.assertEqual(self.drive.started(), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--sample-tool", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    SAMPLE_TOOL = os.path.abspath(args.sample_tool)
    unittest.main(argv=[sys.argv[0]] + rest)
