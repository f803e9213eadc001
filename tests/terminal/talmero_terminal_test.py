"""talmero in a real terminal: its highlight-bar menu driven by the arrow keys and by the mouse (xterm SGR pointer
reports written into the pane, as a terminal with mouse tracking sends them), and the terminal's mouse tracking
switched on only while the program runs."""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from harness import PROGRAMS, Session, make_drive

BIN = None
NORMAL = (15, 1)  # the demo accounts' colours
BAR = (0, 7)      # a bright foreground gives a black bar on it
LABELS = {
    9: " Change the Accounts Start Date ........... 1 ",
    10: " Amend the Year and Start Balances ........ 2 ",
    15: " Charts ................................... 7 ",
    17: " End ...................................... 8 ",
}


def pointer(s, col, row, button=35, release=False):
    """An SGR mouse report: 35 a movement with no button down, 0 the left button, 2 the right."""
    s.send_bytes(b"\x1b[<%d;%d;%d%s" % (button, col, row, b"m" if release else b"M"))


def click(s, col, row, button=0):
    pointer(s, col, row, button)
    pointer(s, col, row, button, release=True)


def tracking(s):
    """The pane's mouse modes as tmux sees them: any-motion and SGR encoding."""
    out = subprocess.run(["tmux", "-L", s.socket, "display", "-p", "-t", s.target,
                          "#{mouse_any_flag}#{mouse_sgr_flag}#{mouse_standard_flag}#{mouse_button_flag}"],
                         check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
    return out


class TalmeroTerminalTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        # The package's program directory with the real talmero: each utility hands back to it.
        self.drive = make_drive(self.tmp.name, BIN, menu=True)
        self.talmero = os.path.join(self.drive.programs, "talmero")

    def tearDown(self):
        self.tmp.cleanup()

    def bar_row(self, s):
        rows = [r for r in range(9, 18) if s.cell(r, 18)[1:] == BAR]
        return rows[0] if len(rows) == 1 else rows

    def wait_bar(self, s, row, timeout=5.0):
        deadline = time.time() + timeout
        while self.bar_row(s) != row:
            if time.time() > deadline:
                self.fail("the bar is not on row %d but %r\n%s" % (row, self.bar_row(s), s.dump()))
            time.sleep(0.05)
        # The whole item line is in bar colours, the blank after it is not.
        for col in range(17, 62):
            self.assertEqual(s.cell(row, col)[1:], BAR, "row %d col %d\n%s" % (row, col, s.dump()))
        self.assertEqual(s.cell(row, 62)[2], NORMAL[1])

    def test_the_menu_and_the_arrow_keys(self):
        with Session(self.drive, self.talmero) as s:
            s.wait_for("TALMERO - MAINTENANCE UTILITIES")
            for row, label in LABELS.items():
                self.assertEqual(s.text(row, 17, len(label)), label, s.dump())
            self.wait_bar(s, 9)
            self.assertEqual(s.cell(10, 18), ("A", NORMAL[0], NORMAL[1]))
            for keys, row in ((["Down", "Down"], 11), (["Up"], 10), (["NPage"], 17), (["Up"], 15), (["Down"], 17),
                              (["Down"], 17), (["PPage"], 9), (["Up"], 9)):
                s.key(*keys)
                self.wait_bar(s, row)
            s.send("2")  # a typed number moves the bar and does not choose
            self.wait_bar(s, 10)
            s.key("Up", "Enter")
            s.wait_for("Enter New Accounts Start Date")  # yearstart, from the package's program directory
            s.key("F1")
            s.wait_for("TALMERO - MAINTENANCE UTILITIES")  # and back
            self.wait_bar(s, 9)

    def test_home_and_end_in_every_form(self):
        # tmux sends the vt220 forms whatever TERM says; xterm, rxvt and others send the rest. None of them may
        # arrive as characters (whose closing "~" would leave the menu).
        with Session(self.drive, self.talmero) as s:
            s.wait_for("TALMERO - MAINTENANCE UTILITIES")
            self.wait_bar(s, 9)
            s.key("End")
            self.wait_bar(s, 17)
            s.key("Home")
            self.wait_bar(s, 9)
            for end, home in (("\x1bOF", "\x1bOH"), ("\x1b[F", "\x1b[H"), ("\x1b[8~", "\x1b[7~"), ("\x1b[4~", "\x1b[1~")):
                s.send(end)
                self.wait_bar(s, 17)
                s.send(home)
                self.wait_bar(s, 9)
            s.key("Enter")
            s.wait_for("Enter New Accounts Start Date")

    def test_the_mouse_acts_where_it_points(self):
        with Session(self.drive, self.talmero) as s:
            s.wait_for("TALMERO - MAINTENANCE UTILITIES")
            self.wait_bar(s, 9)
            self.assertEqual(tracking(s), "1100")  # any motion, SGR reports
            pointer(s, 40, 3)   # over the title: nothing
            pointer(s, 40, 11)  # over item 3: the bar goes there
            self.wait_bar(s, 11)
            pointer(s, 61, 14)  # the last cell of item 6
            self.wait_bar(s, 14)
            pointer(s, 62, 12)  # beside the items, over the gap, under them: nothing
            pointer(s, 30, 16)
            pointer(s, 30, 19)
            click(s, 70, 12)
            click(s, 30, 16)
            time.sleep(0.3)
            self.wait_bar(s, 14)
            pointer(s, 30, 9)   # over item 1, then the keys move the bar to item 4
            self.wait_bar(s, 9)
            s.send("4")
            self.wait_bar(s, 12)
            click(s, 30, 9)     # a click on item 1 starts item 1
            s.wait_for("Enter New Accounts Start Date")
            s.key("F1")
            s.wait_for("TALMERO - MAINTENANCE UTILITIES")

        with Session(self.drive, self.talmero) as s:
            s.wait_for("TALMERO - MAINTENANCE UTILITIES")
            self.wait_bar(s, 9)
            pointer(s, 20, 10)
            self.wait_bar(s, 10)
            click(s, 75, 24, 2)  # the right button leaves, wherever the pointer is: the end item
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(tracking(s), "0000")

    def test_the_pointer_in_windows_of_other_sizes(self):
        # 80 x 24 leaves out an empty row; 100 x 30 shows the screen in its middle (2 rows down, 10 columns
        # right). The pointer's cell of the window is the cell of the screen shown there.
        for width, height, top, left in ((80, 24, 0, 0), (100, 30, 2, 10)):
            with self.subTest("%d x %d" % (width, height)), \
                    Session(self.drive, self.talmero, width=width, height=height) as s:
                s.wait_for("TALMERO - MAINTENANCE UTILITIES")

                def bar_on(row):
                    deadline = time.time() + 5
                    while s.cell(row + top, 18 + left)[1:] != BAR:
                        if time.time() > deadline:
                            self.fail("the bar is not on row %d\n%s" % (row, s.dump()))
                        time.sleep(0.05)

                bar_on(9)
                pointer(s, 30 + left, 11 + top)  # over item 3
                bar_on(11)
                s.send("4")
                bar_on(12)
                if left:
                    click(s, 5, 9 + top)  # beside the screen: nothing
                    time.sleep(0.3)
                    bar_on(12)
                click(s, 30 + left, 9 + top)  # item 1
                s.wait_for("Enter New Accounts Start Date")
                s.key("F1")
                s.wait_for("TALMERO - MAINTENANCE UTILITIES")
                bar_on(9)  # the pointer, not moved, leaves the bar where it starts

    def test_keys_among_pointer_reports_keep_their_order(self):
        with Session(self.drive, self.talmero) as s:
            s.wait_for("TALMERO - MAINTENANCE UTILITIES")
            self.wait_bar(s, 9)
            # In one burst: "2", the pointer over item 8, RETURN: the end item, not item 2.
            s.send_bytes(b"2\x1b[<35;30;17M\r")
            self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(tracking(s), "0000")
        self.assertEqual(self.drive.started(), [])

    def test_every_way_out_switches_mouse_tracking_off(self):
        def pid(s):
            shell = subprocess.run(["tmux", "-L", s.socket, "display", "-p", "-t", s.target, "#{pane_pid}"],
                                   check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
            return int(subprocess.run(["pgrep", "-P", shell], check=True, stdout=subprocess.PIPE,
                                      text=True).stdout.split()[0])

        def missing_program(s):
            # Gone after the menu came up: the choice ends in the error report.
            os.remove(os.path.join(self.drive.programs, "rebuild"))
            s.send("4")
            s.key("Enter")

        for name, leave, status in (("terminate", lambda s: os.kill(pid(s), signal.SIGTERM), 143),
                                    ("interrupt", lambda s: s.key("C-c"), 130),
                                    ("hang-up", lambda s: os.kill(pid(s), signal.SIGHUP), 129),
                                    ("error report", missing_program, 1)):
            with self.subTest(name), Session(self.drive, self.talmero) as s:
                s.wait_for("TALMERO - MAINTENANCE UTILITIES")
                self.wait_bar(s, 9)
                self.assertEqual(tracking(s), "1100")
                leave(s)
                self.assertEqual(s.wait_exit(), status)
                self.assertEqual(tracking(s), "0000")

    def test_a_set_without_monthly_totals_gets_them_and_the_charts_open(self):
        # A carried-forward set has no anals.dta; the menu makes it before the charts need it.
        analysis = os.path.join(self.drive.accounts, "anals.dta")
        with open(analysis, "rb") as f:
            consistent = f.read()
        os.remove(analysis)
        charts = os.path.join(self.tmp.name, "charts")
        with Session(self.drive, self.talmero, env={"TALMERO_CHART_DIR": charts}) as s:
            s.wait_for("TALMERO - MAINTENANCE UTILITIES")
            s.send("7")
            s.key("Enter")
            s.wait_for("CHARTS - MAIN MENU", row=4, col=29)
            s.send("1")
            s.key("Enter")
            s.wait_for("Vertical Bar Charts", row=4, col=28)
            s.send("3")  # income month by month: the monthly totals
            s.key("Enter")
            deadline = time.time() + 10
            while not (os.path.isdir(charts) and os.listdir(charts)):
                if time.time() > deadline:
                    self.fail("no chart; screen:\n%s" % s.dump())
                time.sleep(0.1)
        with open(analysis, "rb") as f:
            self.assertEqual(f.read(), consistent)

    def test_without_colour_the_bar_is_in_reverse_video_and_moves(self):
        # A terminal of no colours, and a colour terminal with NO_COLOR set: the bar is the one
        # item line in reverse video, the title too, the prompts bold; Down moves the bar.
        for env in ({"TERM": "vt100"}, {"NO_COLOR": "1"}):
            with self.subTest(env=env), Session(self.drive, self.talmero, env=env) as s:
                s.wait_for("TALMERO - MAINTENANCE UTILITIES")
                for row in (9, 12):
                    if row == 12:
                        s.key("Down", "Down", "Down")
                    deadline = time.time() + 5
                    while self.reversed_items(s) != [row]:
                        self.assertLess(time.time(), deadline, "%r\n%s" % (self.reversed_items(s), s.raw()))
                        time.sleep(0.05)
                    line = attributes(s.raw().split("\n")[row - 1])
                    self.assertEqual([c for c in range(80) if line[c][0]], list(range(16, 61)))
                self.assertTrue(all(reverse for reverse, _ in attributes(s.raw().split("\n")[3])[23:56]))
                self.assertTrue(attributes(s.raw().split("\n")[5])[14][1])  # "A launcher for ...": bold
                # No colour at all (39 and 49, the default colours, are tmux's own).
                codes = {int(c) for m in re.findall(r"\x1b\[([0-9;]*)m", s.raw()) for c in m.split(";") if c}
                self.assertEqual(codes - {0, 1, 7, 22, 27, 39, 49}, set())

    def test_the_shell_screen_comes_back_after_the_session_and_hand_overs_never_flash(self):
        # A session of talmero, yearstart and talmero again: the alternate screen is entered at the
        # start and left once, at the end; what the shell showed before is there again after.
        session = os.path.join(self.tmp.name, "session")
        with open(session, "w") as f:
            f.write("#!/bin/sh\necho 'printed before the session'\nexec %s\n" % self.talmero)
        os.chmod(session, 0o755)
        output = os.path.join(self.tmp.name, "output")
        with Session(self.drive, session) as s:
            s.wait_for("TALMERO - MAINTENANCE UTILITIES")
            s.record_output(output)
            s.send("1")
            s.key("Enter")
            s.wait_for("Enter New Accounts Start Date")
            s.key("F1")
            s.wait_for("TALMERO - MAINTENANCE UTILITIES")
            s.send("8")
            s.key("Enter")
            self.assertEqual(s.wait_exit(), 0)
            lines = s.lines()
            self.assertEqual(lines[0].rstrip(), "printed before the session", s.dump())
            self.assertNotIn("MAINTENANCE", "\n".join(lines))
        with open(output, "rb") as f:
            written = f.read()
        self.assertEqual(written.count(b"\x1b[?1049l"), 1)
        self.assertGreater(written.rindex(b"\x1b[?1049l"), written.rindex(b"TALMERO - MAINTENANCE UTILITIES"))

    def reversed_items(self, s):
        lines = s.raw().split("\n")
        return [row for row in range(9, 18) if attributes(lines[row - 1])[20][0]]


def attributes(line):
    """(reverse, bold) of each of the 80 cells of a line of `capture-pane -e` output."""
    cells = []
    reverse = bold = False
    i = 0
    while i < len(line):
        m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
        if m:
            for code in [int(c) if c else 0 for c in m.group(1).split(";")]:
                if code == 0:
                    reverse = bold = False
                elif code == 7:
                    reverse = True
                elif code == 27:
                    reverse = False
                elif code == 1:
                    bold = True
                elif code == 22:
                    bold = False
            i += len(m.group(0))
            continue
        m = re.match(r"\x1b[\[\]()][0-9;?]*[A-Za-z]", line[i:])
        if m:
            i += len(m.group(0))
            continue
        cells.append((reverse, bold))
        i += 1
    return (cells + [(False, False)] * 80)[:80]


class ProgramPlaceTerminalTest(unittest.TestCase):
    """Run as an ordinary user on the real file system: a program of the suite is started only from a place that no
    one but its owner and root can change, and the set's program directory never names a place the set provides."""

    def setUp(self):
        if shutil.which("setpriv") is None:
            self.fail("setpriv (util-linux) is needed to run the programs as an ordinary user")
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)
        os.chmod(self.tmp.name, 0o755)
        for directory, _, files in os.walk(self.drive.root):
            os.chmod(directory, 0o777)
            for name in files:
                os.chmod(os.path.join(directory, name), 0o666)
        # Copies, not links: their modes change here.
        self.package = os.path.join(self.tmp.name, "package")
        os.mkdir(self.package)
        os.chmod(self.package, 0o755)
        for name in PROGRAMS + ["talmero"]:
            shutil.copy2(os.path.join(BIN, name), os.path.join(self.package, name))
            os.chmod(os.path.join(self.package, name), 0o755)

    def tearDown(self):
        self.tmp.cleanup()

    def session(self, program, env=None):
        wrapper = os.path.join(self.tmp.name, program + "-as-user")
        drop = "setpriv --reuid=nobody --regid=nogroup --clear-groups " if os.geteuid() == 0 else ""
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s%s\n" % (drop, os.path.join(self.package, program)))
        os.chmod(wrapper, 0o755)
        return Session(self.drive, wrapper, env=env)

    def program_dir(self, text):
        with open(self.drive.path("config.dat"), "r+b") as f:
            f.seek(585)
            f.write(text.encode().ljust(40))

    def test_talmero_refuses_before_its_menu(self):
        cases = [
            ("its directory writable by its group", lambda: os.chmod(self.package, 0o775),
             'talmero: cannot start: the program "%s/yearstart": the directory it is in, %s, can be changed by others'
             " than its owner and root (mode 0775)" % (self.package, self.package)),
            ("a utility anyone may write", lambda: os.chmod(os.path.join(self.package, "amend"), 0o757),
             'talmero: cannot start: the program "%s/amend": others than its owner and root can change it'
             " (mode 0757); only a program that no one else can replace is started." % self.package),
            ("the set names itself as the program directory", lambda: self.program_dir(".\\"),
             'talmero: cannot start: the program directory ".\\" (ProgramDir in config.dat) resolves to %s, in the'
             " accounts directory %s itself" % (os.path.realpath(self.drive.accounts),
                                                os.path.realpath(self.drive.accounts))),
            ("a program directory that is not on the drive", lambda: self.program_dir("C:\\ELSEWHERE\\"),
             'talmero: cannot start: the program directory "C:\\ELSEWHERE\\" (ProgramDir in config.dat) resolves to'
             " %s/ELSEWHERE, which is not a directory.  A DOS path resolves below the drive root %s, which"
             " TALMERO_DRIVE_ROOT names" % (self.drive.root, self.drive.root)),
        ]
        # Without TALMERO_DRIVE_ROOT (empty counts as unset) the home directory is the drive root.
        home = os.path.join(self.tmp.name, "home")
        os.mkdir(home)
        cases.append(("no drive root: the home directory without TALMERO", lambda: None,
                      'talmero: cannot start: the program directory "C:\\TALMERO\\" (ProgramDir in config.dat) resolves'
                      " to %s/TALMERO, which is not a directory. A DOS path resolves below the drive root %s, which HOME"
                      " (the drive root when TALMERO_DRIVE_ROOT is not set) names: set TALMERO_DRIVE_ROOT to the"
                      " directory that stands for C:\\." % (home, home), {"TALMERO_DRIVE_ROOT": "", "HOME": home}))
        before = {name: self.drive.read(name) for name in os.listdir(self.drive.accounts)}
        for name, arrange, said, *env in cases:
            with self.subTest(name):
                arrange()
                with self.session("talmero", *env) as s:
                    self.assertEqual(s.wait_exit(), 2)
                    self.assertIn(" ".join(said.split()), " ".join(self.joined(s).split()))
                    self.assertNotIn(MENU_TITLE_TEXT, "".join(s.lines()))
                os.chmod(self.package, 0o755)
                os.chmod(os.path.join(self.package, "amend"), 0o755)
                self.program_dir("C:\\TALMERO\\")
        self.assertEqual({name: self.drive.read(name) for name in os.listdir(self.drive.accounts)}, before)
        self.assertEqual(self.drive.started(), [])

    def test_a_utility_does_not_hand_back_to_a_talmero_others_could_have_replaced(self):
        os.chmod(os.path.join(self.package, "talmero"), 0o775)
        with self.session("yearstart") as s:
            s.wait_for("ACCOUNTS START DATE")
            s.key("F1")
            self.assertEqual(s.wait_exit(), 1)
            text = self.joined(s)
            self.assertIn("yearstart: the program stopped because of this failure:", text)
            self.assertIn('cannot start the program "%s/talmero": others than its owner and root can change it'
                          " (mode 0775)" % self.package, " ".join(text.split()))
        self.assertEqual(self.drive.started(), [])

    @staticmethod
    def joined(s):
        """The screen's text with each line's trailing blanks gone and wrapped lines joined up."""
        return "".join(line if len(line.rstrip()) == len(line) else line.rstrip() + " " for line in s.lines())


MENU_TITLE_TEXT = "TALMERO - MAINTENANCE UTILITIES"


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
