"""The programs among other programs and the shell: one program at a time in an accounts
directory (real processes, one of them stopped in the middle of its work), Ctrl-Z and the way
back, a file-size limit, terminals that cannot show a form, a window of 80 x 24, Escape as the
abandon key, and platform settings with values they cannot have."""

import argparse
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from harness import PROGRAMS, Session, make_drive
from interruptions_terminal_test import GIVEN_BACK, MODES, descendant, pane, snapshot

BIN = None
SAMPLE_TOOL = None
IN_USE = " These accounts are in use by another program "

# The first screen of each program (a text on it), for the keys that follow.
FIRST_SCREEN = {
    "yearstart": "ACCOUNTS START DATE",
    "amend": "AMENDMENT",
    "recount": "Return to Main Menu ............ 3",
    "rebuild": "RE-CONSTRUCTS ALL INDEXES",
    "reorder": "Enter 'Y' to continue with sort",
    "rollover": "Do you wish to RUN the program Y/N",
    "plotter": "CHARTS - MAIN MENU",
    "talmero": "TALMERO - MAINTENANCE UTILITIES",
}


def tty_settings(s):
    """`stty -a` of the pane's terminal, as the shell finds it."""
    tty = pane(s, "#{pane_tty}")
    with open(tty) as f:
        return subprocess.run(["stty", "-a"], stdin=f, stdout=subprocess.PIPE, text=True, check=True).stdout.split()


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().split(") ")[1][0]


class ShellTerminalTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)

    def tearDown(self):
        self.tmp.cleanup()

    def program(self, name):
        return os.path.join(BIN, name) if name == "talmero" else name

    def script(self, name, body):
        path = os.path.join(self.tmp.name, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def test_one_program_at_a_time_in_an_accounts_directory(self):
        original = os.path.join(self.tmp.name, "large")
        os.makedirs(original)
        subprocess.run([SAMPLE_TOOL, original, "32000", "7"], check=True)
        for name in os.listdir(self.drive.accounts):
            path = os.path.join(self.drive.accounts, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        for name in os.listdir(original):
            shutil.copy(os.path.join(original, name), self.drive.accounts)
        data_tool = os.path.join(BIN, "talmero-data")
        done = " Sort Completed - Press any key to return to Main Menu "
        # reorder stopped in the middle of its work: a later stop finds it done, an earlier one may
        # find it still reading.
        for delay in (0.03, 0.015, 0.005, 0.0):
            sorting = Session(self.drive, "reorder")
            sorting.wait_for(FIRST_SCREEN["reorder"])
            pid = descendant(int(pane(sorting, "#{pane_pid}")), "reorder")
            # No settling time after the key: a fast sort of 32000 transactions is over in less.
            sorting.send("Y", settle=0)
            time.sleep(delay)
            os.kill(pid, signal.SIGSTOP)
            time.sleep(0.1)
            if done not in "\n".join(sorting.lines()):
                break
            os.kill(pid, signal.SIGCONT)
            sorting.close()
            for name in os.listdir(original):
                shutil.copy(os.path.join(original, name), self.drive.accounts)
            if os.path.exists(self.drive.started_log):
                os.remove(self.drive.started_log)
        else:
            self.fail("reorder was never stopped in the middle of its work")
        with sorting:
            try:
                before = snapshot(self.drive.accounts)
                # A writer and a reader of the same accounts are turned away, and change nothing.
                for program in ("rebuild", "plotter"):
                    with Session(self.drive, program) as other:
                        other.wait_for(IN_USE, row=11, col=17)
                        other.send(" ")
                        other.wait_exit()
                    self.assertEqual(len(self.drive.started()), 1, program)
                    os.remove(self.drive.started_log)
                self.assertEqual(snapshot(self.drive.accounts), before)
                check = subprocess.run([data_tool, "check", self.drive.accounts], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True)
                self.assertEqual(check.returncode, 2)
                self.assertIn("in use by another program", check.stderr)
            finally:
                os.kill(pid, signal.SIGCONT)
            sorting.wait_for(done, timeout=60)
            sorting.send(" ")
            sorting.wait_started()
        # The lock went with the process: the talmero it started holds none, and rebuild runs.
        check = subprocess.run([data_tool, "check", self.drive.accounts], stdout=subprocess.PIPE, text=True)
        self.assertEqual(check.returncode, 0, check.stdout)
        with Session(self.drive, "rebuild") as s:
            s.wait_for(FIRST_SCREEN["rebuild"])
            s.send("y")
            s.wait_for("Re-calculation Completed", timeout=30)

    def test_rollover_reads_beside_readers_and_keeps_its_new_set_to_itself(self):
        data_tool = os.path.join(BIN, "talmero-data")
        new = os.path.join(self.drive.sets, "NEW91")

        def check(directory):
            return subprocess.run([data_tool, "check", directory], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)

        with Session(self.drive, "rollover") as s:
            s.wait_for(FIRST_SCREEN["rollover"])
            s.send("y")
            s.wait_for(" ENTER PASSWORD TO CONFIRM CARRY FORWARD ")
            s.send("demo")
            s.key("Enter")
            s.wait_for("Enter name for New Directory - (up to 8 characters)")
            s.send("NEW91")
            s.key("Enter")
            s.wait_for(" Enter Year of new Accounts (eg 1990/91) Followed by RETURN ")
            self.assertEqual(check(self.drive.accounts).returncode, 0)  # the old set is only read
            with Session(self.drive, "recount") as writer:
                writer.wait_for(IN_USE, row=11, col=17)
                writer.send(" ")
                writer.wait_started()
            busy = check(new)
            self.assertEqual(busy.returncode, 2)
            self.assertIn("in use by another program", busy.stderr)
            s.send("1991/92")
            s.key("Enter")
            s.send("010491")
            s.key("Enter")
            s.wait_for("Enter name for New Batch File - (up to 8 characters)")
            s.send("NEWYEAR")
            s.key("Enter")
            self.assertEqual(s.wait_exit(), 0)
        # Free once rollover has ended (a new set has no anals.dta until recount makes one).
        after = check(new)
        self.assertNotIn("in use", after.stderr)
        self.assertIn("anals.dta is missing", after.stdout)

    def test_ctrl_z_gives_the_terminal_back_and_the_screen_comes_back_whole(self):
        with Session(self.drive, "amend") as s:
            s.wait_for(FIRST_SCREEN["amend"])
            s.send("\r")
            time.sleep(0.3)
            screen = s.screen()
            pid = descendant(int(pane(s, "#{pane_pid}")), "amend")
            s.key("C-z")
            deadline = time.time() + 5
            while process_state(pid) != "T":
                self.assertLess(time.time(), deadline, "amend did not stop")
                time.sleep(0.05)
            settings = tty_settings(s)
            self.assertIn("echo", settings)
            self.assertIn("icanon", settings)
            self.assertEqual(pane(s, MODES), GIVEN_BACK, s.dump())
            self.assertNotEqual(s.screen(), screen)  # the cursor went below the form
            os.kill(pid, signal.SIGCONT)
            deadline = time.time() + 5
            while s.screen() != screen:
                self.assertLess(time.time(), deadline, s.dump())
                time.sleep(0.1)
            self.assertIn("-echo", tty_settings(s))
            # And it goes on where it was: F1 abandons with nothing saved.
            balances = self.drive.read("bals.dta")
            s.key("F1")
            s.wait_started()
            self.assertEqual(self.drive.read("bals.dta"), balances)

    def test_keys_under_the_size_notice_are_thrown_away(self):
        balances = self.drive.read("bals.dta")
        with Session(self.drive, "amend") as s:
            s.wait_for(FIRST_SCREEN["amend"])
            s.key("Down", "Down")
            s.wait_for(" 3  Current Account", row=24, col=7)
            s.send("-7.5")
            s.key("Down")
            s.wait_for("     -7.50", row=7, col=54)
            s._tmux("resize-window", "-t", s.target, "-x", "60", "-y", "20")
            s.wait_for("Please make the window larger.")
            s.key("F2")  # would save
            s.send("1")
            time.sleep(0.3)
            s._tmux("resize-window", "-t", s.target, "-x", "80", "-y", "25")
            s.wait_for(FIRST_SCREEN["amend"])
            time.sleep(0.3)
            self.assertEqual(s.text(7, 54, 10), "     -7.50", s.dump())
            self.assertEqual(self.drive.started(), [])
            s.key("F1")
            s.wait_started()
        self.assertEqual(self.drive.read("bals.dta"), balances)

    def test_every_ending_signal_gives_the_terminal_back(self):
        wrapper = self.script("wrapped", 'stty -g > "$TMPDIR/stty.before"\n"$PROGRAM"\nstatus=$?\n'
                                         'stty -g > "$TMPDIR/stty.after"\nexit $status\n')
        environment = {"PROGRAM": os.path.join(self.drive.programs, "yearstart"), "TMPDIR": self.tmp.name}
        for number in (signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT, signal.SIGPIPE,
                       signal.SIGUSR1, signal.SIGALRM, signal.SIGXCPU):
            with self.subTest(signal.Signals(number).name):
                with Session(self.drive, wrapper, env=environment) as s:
                    s.wait_for(FIRST_SCREEN["yearstart"])
                    os.kill(descendant(int(pane(s, "#{pane_pid}")), "yearstart"), number)
                    self.assertEqual(s.wait_exit(), 128 + number)
                    self.assertEqual(pane(s, MODES), GIVEN_BACK, s.dump())
                with open(os.path.join(self.tmp.name, "stty.before")) as b, \
                        open(os.path.join(self.tmp.name, "stty.after")) as a:
                    self.assertEqual(a.read(), b.read())

    def test_a_file_size_limit_ends_in_the_error_report_with_the_terminal_given_back(self):
        before = snapshot(self.drive.accounts)
        wrapper = self.script("limited", 'stty -g > "$TMPDIR/stty.before"\n'
                                         '(ulimit -f 0; exec "$PROGRAM")\nstatus=$?\n'
                                         'stty -g > "$TMPDIR/stty.after"\nexit $status\n')
        environment = {"PROGRAM": os.path.join(self.drive.programs, "recount"), "TMPDIR": self.tmp.name}
        with Session(self.drive, wrapper, env=environment) as s:
            s.wait_for(FIRST_SCREEN["recount"])
            s.send("2")
            s.key("Enter")
            self.assertEqual(s.wait_exit(), 1)
            # The report starts on a line of its own below the last screen.
            self.assertIn("recount: the program stopped because of this failure:", [l.rstrip() for l in s.lines()])
            # (wrapped at the edge of the window: the lines are joined whole)
            self.assertIn("File too large", "".join(s.lines()))
            self.assertEqual(pane(s, MODES), GIVEN_BACK, s.dump())
        with open(os.path.join(self.tmp.name, "stty.before")) as b, open(os.path.join(self.tmp.name, "stty.after")) as a:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(snapshot(self.drive.accounts), before)
        self.assertEqual(self.drive.started(), [])

    def test_a_terminal_that_cannot_place_the_cursor_is_refused_as_an_unknown_one(self):
        for term, why in (("dumb", "cannot place the cursor"), ("no-such-terminal", "is not known")):
            for program in ("rebuild", "talmero"):
                with self.subTest(term=term, program=program):
                    with Session(self.drive, self.program(program), env={"TERM": term}) as s:
                        self.assertEqual(s.wait_exit(), 2)
                        # The message starts with the program's name and names the terminal type.
                        self.assertIn('%s: cannot open the terminal: the terminal type "%s" (TERM) %s'
                                      % (program, term, why), "".join(s.lines()))
        self.assertEqual(self.drive.started(), [])

    def test_every_program_works_in_a_window_of_24_rows(self):
        # Each first screen shows whole but for one row that holds nothing: yearstart's
        # window stays where it is at 25 rows (row 25 is the one left out), amend's form, which
        # fills the screen, loses an empty row inside its frame and keeps its last row.
        for program, text in sorted(FIRST_SCREEN.items()):
            with self.subTest(program=program):
                with Session(self.drive, self.program(program), height=24) as s:
                    s.wait_for(text)
                    self.assertNotIn("Please make the window larger", "\n".join(s.lines()))
        with Session(self.drive, self.program("yearstart"), height=24) as s:
            s.wait_for("Enter New Accounts Start Date", row=11, col=21)
            s.send("290296")
            s.wait_for("290296", row=11, col=52)
            s.key("Enter")
            s.wait_for(" Are all details correct?  Y/N ", row=13, col=24)
            s.send("y")
            s.wait_started()
        with Session(self.drive, self.program("amend"), height=24) as s:
            s.wait_for("TALMERO - STARTING BALANCES - AMENDMENT", row=2, col=21)
            lines = s.lines()[:24]
            self.assertEqual(lines[23], "\u2558" + "\u2550" * 16 + " F1 abandon - F2 save - RETURN retain value " +
                             "\u2550" * 18 + "\u255b")
            self.assertIn("16  Family Loan", lines[21])
            self.assertEqual(lines[22], "\u2502" + " " * 78 + "\u2502")
            cursor = pane(s, "#{cursor_y} #{cursor_x}")
            # At 25 rows the form is as it always was, the cursor where it was at 24; at 100 x 30
            # the form stands in the middle.
            s._tmux("resize-window", "-t", s.target, "-x", "80", "-y", "25")
            s.wait_for("\u2502", row=24, col=1)
            self.assertEqual(s.text(25, 1, 1), "\u2558")
            self.assertEqual(pane(s, "#{cursor_y} #{cursor_x}"), cursor)
            y, x = map(int, cursor.split())
            s._tmux("resize-window", "-t", s.target, "-x", "100", "-y", "30")
            deadline = time.time() + 10
            while True:
                wide = s._tmux("capture-pane", "-p", "-t", s.target).split("\n")
                if len(wide) >= 27 and wide[2][10:90] == "\u2552" + "\u2550" * 78 + "\u2555":
                    break
                self.assertLess(time.time(), deadline, "\n".join(wide))
                time.sleep(0.1)
            self.assertEqual(wide[3][30:69], "TALMERO - STARTING BALANCES - AMENDMENT")
            self.assertEqual(wide[26][10], "\u2558")
            self.assertEqual("".join(wide[:2] + wide[27:]).strip(), "")
            self.assertEqual(pane(s, "#{cursor_y} #{cursor_x}"), "%d %d" % (y + 2, x + 10))
            s.key("F1")
            s.wait_started()

    def test_a_window_too_small_is_asked_to_grow_and_24_rows_are_not(self):
        # tmux does not take the request: the notice shows, and names no command.
        with Session(self.drive, "yearstart", width=79, height=24) as s:
            s.wait_for("Please make the window larger.", row=3, col=1)
            self.assertEqual(s.text(2, 1, 26), "of 80 columns and 24 rows.")
            self.assertNotIn("resize", "\n".join(s.lines()))
            s._tmux("resize-window", "-t", s.target, "-x", "80", "-y", "24")
            s.wait_for(FIRST_SCREEN["yearstart"])
        # A terminal that takes it: the window grows within a moment, and the notice never shows;
        # a window of 80 x 24 is not asked.
        for rows, cols, asked in ((23, 80, True), (24, 80, False)):
            with self.subTest(rows=rows, cols=cols):
                self.grow_request(rows, cols, asked)

    def grow_request(self, rows, cols, asked):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        environment = dict(os.environ, TERM="xterm-256color", TALMERO_DRIVE_ROOT=self.drive.root, LANG="C.UTF-8")
        environment.pop("LINES", None)
        environment.pop("COLUMNS", None)
        process = subprocess.Popen([os.path.join(self.drive.programs, "rebuild")], cwd=self.drive.accounts,
                                   stdin=slave, stdout=slave, stderr=slave, env=environment, start_new_session=True,
                                   preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        output = b""
        try:
            deadline = time.time() + 5
            request = re.compile(rb"\x1b\[8;\d+;\d+t")
            while not request.search(output) and FIRST_SCREEN["rebuild"].encode() not in output and \
                    time.time() < deadline:
                if select.select([master], [], [], 0.05)[0]:
                    output += os.read(master, 65536)
            if not asked:
                self.assertIsNone(request.search(output))
                self.assertIn(FIRST_SCREEN["rebuild"].encode(), output)
                return
            self.assertIn(b"\x1b[8;25;80t", output)
            fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            deadline = time.time() + 5
            while FIRST_SCREEN["rebuild"].encode() not in output and time.time() < deadline:
                if select.select([master], [], [], 0.05)[0]:
                    output += os.read(master, 65536)
            self.assertIn(FIRST_SCREEN["rebuild"].encode(), output)
            self.assertNotIn(b"Please make the window larger", output)
        finally:
            process.kill()
            process.wait()
            os.close(master)

    def test_escape_does_what_f1_does_in_every_program(self):
        def outcome(program, key):
            if os.path.exists(self.drive.started_log):
                os.remove(self.drive.started_log)
            before = snapshot(self.drive.accounts)
            with Session(self.drive, self.program(program)) as s:
                s.wait_for(FIRST_SCREEN[program])
                time.sleep(0.2)
                s.key(key)
                deadline = time.time() + 10
                while not self.drive.started() and "[exit" not in "\n".join(s.lines()):
                    self.assertLess(time.time(), deadline, "%s after %s:\n%s" % (program, key, s.dump()))
                    time.sleep(0.1)
                status = s.wait_exit() if not self.drive.started() else None
            self.assertEqual(snapshot(self.drive.accounts), before, (program, key))
            return status, len(self.drive.started())

        for program in PROGRAMS + ["talmero"]:
            with self.subTest(program):
                expected = outcome(program, "F1")
                self.assertEqual(outcome(program, "Escape"), expected)
        # The stand-in main program also leaves on q and F10, starting nothing.
        for key in ("q", "F10", "Escape"):
            with self.subTest("talmero", key=key):
                self.assertEqual(outcome("talmero", key), (0, 0))

    def test_platform_settings_with_bad_values_are_named_and_nothing_starts(self):
        not_a_directory = self.drive.path("config.dat")
        cases = [
            ({"TALMERO_SCRAMBLE_OFFSET": "abc"}, 'TALMERO_SCRAMBLE_OFFSET "abc"'),
            ({"TALMERO_GRAPHICS": "foo"}, 'TALMERO_GRAPHICS "foo"'),
            ({"TALMERO_PASSTHROUGH": "yes"}, 'TALMERO_PASSTHROUGH "yes"'),
            ({"TALMERO_DRIVE_ROOT": not_a_directory}, "TALMERO_DRIVE_ROOT"),
            ({"TALMERO_CHART_DIR": not_a_directory}, "TALMERO_CHART_DIR"),
        ]
        before = snapshot(self.drive.accounts)
        for env, named in cases:
            for program in ("rollover", "talmero"):
                with self.subTest(env=env, program=program):
                    with Session(self.drive, self.program(program), env=env) as s:
                        self.assertEqual(s.wait_exit(), 2)
                        text = "".join(s.lines())
                        self.assertIn(named, text)
            with self.subTest(env=env, program="talmero-data"):
                data = subprocess.run([os.path.join(BIN, "talmero-data"), "check", self.drive.accounts],
                                      env=dict(os.environ, **env), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      text=True)
                self.assertEqual(data.returncode, 2)
                self.assertIn(named, data.stderr)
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
