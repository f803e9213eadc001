"""yearstart in a real terminal: its screens, its entry, its file and the hand-back to talmero."""

import argparse
import os
import signal
import sys
import tempfile
import unittest

from harness import ScreenAssertions, Session, make_drive

BIN = None
NORMAL, TITLE, MESSAGE = (15, 1), (14, 4), (0, 7)  # the demo accounts' colours
HIGHLIGHT = 14  # NormalFore 15 gives a yellow highlight


class YearstartTerminalTest(ScreenAssertions, unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)

    def tearDown(self):
        self.tmp.cleanup()

    def test_screen_entry_and_record_two(self):
        with Session(self.drive, "yearstart") as s:
            s.wait_for("Enter New Accounts Start Date")
            self.assertText(s, 6, 29, " ACCOUNTS START DATE ", TITLE)
            self.assertText(s, 9, 20, " Start Date is set at           ", (HIGHLIGHT, NORMAL[1]))
            self.assertText(s, 9, 52, "010490", TITLE)
            self.assertText(s, 11, 20, " Enter New Accounts Start Date         ", (HIGHLIGHT, NORMAL[1]))
            # The frame, and the shadow: columns 67-68 of rows 5-15 and row 16 from column 16 to 68.
            self.assertEqual(s.text(4, 15, 52), "\u2552" + "\u2550" * 50 + "\u2555")
            self.assertEqual(s.text(15, 15, 52), "\u2558" + "\u2550" * 50 + "\u255b")
            self.assertEqual(s.cell(10, 15), ("\u2502", 15, 1))
            for row in range(5, 16):
                for col in (67, 68):
                    self.assertEqual(s.cell(row, col)[1:], (8, 0), "shadow at %d,%d" % (row, col))
            # Below the window the shadow holds the blanks that were there (the terminal may keep
            # erased blanks without colour), never the window's colour.
            self.assertEqual(s.text(16, 15, 54), " " * 54)
            for col in range(15, 69):
                self.assertIn(s.cell(16, col)[2], (0, None), "row 16 col %d" % col)

            s.send("290297")
            s.wait_for("290297", row=11, col=52)
            self.assertText(s, 11, 52, "290297", NORMAL)
            s.send("1")  # a seventh digit is refused
            s.key("Enter")
            s.wait_for(" Invalid Date - Press any key to re-enter ", row=13, col=20)
            self.assertText(s, 13, 20, " Invalid Date - Press any key to re-enter ", MESSAGE)
            s.send("x")
            s.wait_for("      ", row=11, col=52)
            self.assertEqual(s.text(13, 20, 42), " " * 42)
            s.send("290296")
            s.key("Enter")
            s.wait_for(" Are all details correct?  Y/N ", row=13, col=24)
            self.assertText(s, 13, 24, " Are all details correct?  Y/N ", MESSAGE)
            s.send("y")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
            # The closing window stays up while the main program starts.
            s.wait_for("   Please wait     ")
        self.assertEqual(self.drive.read("YEAR.dta"), b"1990/91  290296   ")

    def test_f1_leaves_the_file_untouched(self):
        before = self.drive.read("YEAR.dta")
        with Session(self.drive, "yearstart") as s:
            s.wait_for("Enter New Accounts Start Date")
            s.send("31")
            s.key("F1")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
            self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(self.drive.read("YEAR.dta"), before)

    def test_no_data_files(self):
        os.remove(self.drive.path("YEAR.dta"))
        with Session(self.drive, "yearstart") as s:
            s.wait_for(" NO DATA FILES ")
            self.assertText(s, 10, 33, " NO DATA FILES ", TITLE)
            self.assertText(s, 12, 33, " Press any key ", MESSAGE)
            s.send(" ")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
        # The read-write open created the year file empty; nothing was written to it.
        self.assertEqual(self.drive.read("YEAR.dta"), b"")

    def wrapped(self):
        """yearstart run by a script that records the terminal settings before and after, and its pid."""
        script = os.path.join(self.tmp.name, "run.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\ntrap : INT\nstty -g > %(t)s/before\nsh -c 'echo $$ > %(t)s/pid; exec %(p)s/yearstart'\n"
                    "status=$?\nstty -g > %(t)s/after\nexit $status\n" % {"t": self.tmp.name, "p": self.drive.programs})
        os.chmod(script, 0o755)
        return script

    def assertTerminalRestored(self):
        with open(os.path.join(self.tmp.name, "before")) as b, open(os.path.join(self.tmp.name, "after")) as a:
            self.assertEqual(a.read(), b.read())

    def test_untrapped_failure_reports_and_restores_the_terminal(self):
        os.remove(self.drive.path("YEAR.dta"))
        os.mkdir(self.drive.path("YEAR.dta"))
        with Session(self.drive, self.wrapped()) as s:
            status = s.wait_exit()
            screen = "\n".join(s.lines())
        self.assertEqual(status, 1)
        self.assertIn("YEAR.dta", screen)
        self.assertIn("Is a directory", screen)
        self.assertEqual(self.drive.started(), [])
        self.assertTerminalRestored()

    def test_signals_restore_the_terminal_and_write_nothing(self):
        before = self.drive.read("YEAR.dta")
        for name, stop, status in (("interrupt", lambda s: s.key("C-c"), 130),
                                   ("terminate", lambda s: os.kill(self.pid(), signal.SIGTERM), 143)):
            with self.subTest(name), Session(self.drive, self.wrapped()) as s:
                s.wait_for("Enter New Accounts Start Date")
                s.send("2902")
                s.wait_for("2902", row=11, col=52)
                stop(s)
                self.assertEqual(s.wait_exit(), status)
                self.assertTerminalRestored()
        self.assertEqual(self.drive.read("YEAR.dta"), before)
        self.assertEqual(self.drive.started(), [])

    def test_a_paste_of_refused_keys_is_taken_at_once_and_rings_once(self):
        # 1000 letters pasted into the date field, each refused with its tones, then F1: the
        # program takes them as fast as they come (no key waits on a tone), rings the bell once
        # for the whole run, and is gone long before 1000 tones could have sounded.
        before = self.drive.read("YEAR.dta")
        output = os.path.join(self.tmp.name, "output")
        with Session(self.drive, "yearstart") as s:
            s.wait_for("Enter New Accounts Start Date")
            s.record_output(output)
            s.send("x" * 1000)
            s.key("F1")
            s.wait_started(timeout=20)
        with open(output, "rb") as f:
            self.assertEqual(f.read().count(b"\a"), 1)
        self.assertEqual(self.drive.read("YEAR.dta"), before)

    def pid(self):
        with open(os.path.join(self.tmp.name, "pid")) as f:
            return int(f.read())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
