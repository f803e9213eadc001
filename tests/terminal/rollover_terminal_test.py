"""rollover in a real terminal: the demo accounts carried forward as a user types it, the new
directory's files, the batch file, the old directory unchanged, and the ends without talmero."""

import argparse
import os
import struct
import sys
import tempfile
import unittest

from harness import ScreenAssertions, Session, make_drive

BIN = None
# The demo accounts' colours (fore, back) and password.
NORMAL, TITLE, MESSAGE = (15, 1), (14, 4), (0, 7)
HIGHLIGHT = (14, 1)  # NormalFore 15 gives a yellow highlight
PASSWORD = "demo"


def snapshot(directory):
    """Every regular file of a directory, by name."""
    files = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files[name] = f.read()
    return files


def index_names():
    return ["bank%d.IND" % n for n in range(1, 15)] + ["Typ%d.IND" % n for n in range(1, 31)]


class RolloverTerminalTest(ScreenAssertions, unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)
        self.old = snapshot(self.drive.accounts)

    def tearDown(self):
        self.tmp.cleanup()

    def assertOldUnchanged(self):
        self.assertEqual(snapshot(self.drive.accounts), self.old)

    def test_carry_forward_of_the_demo_accounts(self):
        with Session(self.drive, "rollover") as s:
            s.wait_for("Do you wish to RUN the program Y/N")
            self.assertText(s, 2, 33, " TALMERO ", TITLE)
            self.assertText(s, 4, 22, "Carry Forward to a New Set of Accounts", TITLE)
            self.assertText(s, 7, 5, "This program allows you to carry forward to a new set of accounts without",
                            HIGHLIGHT)
            self.assertText(s, 17, 5, "If you are using a password this will be preserved", HIGHLIGHT)
            self.assertText(s, 22, 20, "Do you wish to RUN the program Y/N", NORMAL)
            self.assertEqual(s.text(1, 1, 80), "\u2552" + "\u2550" * 78 + "\u2555")
            s.send("y")

            # The password: a typing slip, corrected; nothing of it reaches the terminal.
            s.wait_for(" ENTER PASSWORD TO CONFIRM CARRY FORWARD ", row=9, col=20)
            self.assertText(s, 6, 35, " PASSWORD ", TITLE)
            self.assertText(s, 9, 20, " ENTER PASSWORD TO CONFIRM CARRY FORWARD ", HIGHLIGHT)
            s.send("demx")
            s.key("BSpace")
            s.send("o")
            self.assertEqual(s.text(11, 36, 8), " " * 8)
            self.assertNotIn(PASSWORD, s.raw())
            self.assertNotIn("dem", s.raw())
            s.key("Enter")

            # First the name of the directory being carried forward: it exists.
            s.wait_for("Enter name for New Directory - (up to 8 characters)", row=8, col=16)
            self.assertText(s, 13, 20, "NOTE: Use only alpha or numeric characters", HIGHLIGHT)
            s.send("demo")
            s.key("Enter")
            s.wait_for("Directory already exists", row=16, col=26)
            self.assertText(s, 17, 26, "Please Enter another Name", NORMAL)
            self.assertText(s, 18, 26, "Press any key to continue", NORMAL)
            s.send(" ")
            s.wait_for("        ", row=16, col=26)
            s.send("NEW91")
            s.wait_for("NEW91", row=10, col=36)
            self.assertText(s, 10, 36, "NEW91", NORMAL)
            s.key("Enter")

            s.wait_for(" Enter Year of new Accounts (eg 1990/91) Followed by RETURN ", row=10, col=6)
            self.assertText(s, 12, 6, " Enter Start Date of Accounts (eg 010493) ................. ", HIGHLIGHT)
            s.send("1991/92")
            s.key("Enter")
            s.send("310491")  # 31 April
            s.key("Enter")
            s.wait_for(" Invalid Date - Press any key to re-enter ", row=25, col=20)
            self.assertText(s, 25, 20, " Invalid Date - Press any key to re-enter ", MESSAGE)
            s.send(" ")
            s.wait_for("      ", row=12, col=68)
            s.send("010491")
            s.key("Enter")

            s.wait_for("Enter name for New Batch File - (up to 8 characters)", row=8, col=16)
            s.send("NEWYEAR")
            s.key("Enter")
            started = s.wait_started()
            s.wait_for("Please Wait", row=11, col=34)
            self.assertText(s, 11, 34, "Please Wait", MESSAGE)
            self.assertEqual(s.wait_exit(), 0)

        new = os.path.join(self.drive.sets, "NEW91")
        self.assertEqual(started, os.path.realpath(new))
        made = snapshot(new)

        # Copies of everything but what starts empty; no monthly analysis.
        starts_empty = {"accs.dta", "chqnos.dta", "anals.dta", "bals.dta", "YEAR.dta"}
        copied = {name: data for name, data in self.old.items()
                  if name not in starts_empty and not name.lower().endswith(".ind")}
        self.assertTrue({"config.dat", "HEADS.dat", "categs.dat", "assets.dat"} <= set(copied))
        self.assertEqual(set(made), set(copied) | {"ACCS.dta", "CHQNOS.dta", "bals.dta", "YEAR.dta"}
                         | set(index_names()))
        for name, data in copied.items():
            self.assertEqual(made[name], data, name)

        # The old current balances are the new start balances; totals 0.
        old_bals, bals = self.old["bals.dta"], made["bals.dta"]
        for n in range(1, 15):
            self.assertEqual(bals[(n - 1) * 10:n * 10], old_bals[(n + 43) * 10:(n + 44) * 10], n)
        self.assertEqual(bals[140:440], (b"\0" * 8 + b"  ") * 30)
        self.assertEqual(bals[440:580], old_bals[440:580])

        old_password = self.old["accs.dta"][4:12]
        self.assertEqual(made["ACCS.dta"], b"\x01\x00  " + old_password + b"*" * 42)
        self.assertEqual(made["CHQNOS.dta"], b"\x01\x00  ******")
        for name in index_names():
            self.assertEqual(made[name], b"\x01\x00" + b" " * 8, name)
        self.assertEqual(made["YEAR.dta"], b"1991/92  010491   ")

        self.assertEqual(snapshot(self.drive.root),
                         {"NEWYEAR.bat": b"echo off\r\ncd C:\\TALMERO\\NEW91\r\ntalmero\r\ncd\\\r\n"})
        self.assertOldUnchanged()

    def test_three_wrong_passwords_end_without_talmero(self):
        with Session(self.drive, "rollover") as s:
            s.wait_for("Do you wish to RUN the program Y/N")
            s.send("Y")
            s.wait_for(" ENTER PASSWORD TO CONFIRM CARRY FORWARD ")
            for attempt in ("Demo", ""):
                s.send(attempt)
                s.key("Enter")
                s.wait_for(" Wrong Password - Press any key and try again ", row=24, col=17)
                self.assertText(s, 24, 17, " Wrong Password - Press any key and try again ", MESSAGE)
                s.send("x")
                s.wait_for(" " * 46, row=24, col=17)
            s.send("DEMO")
            s.key("Enter")
            self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(self.drive.started(), [])
        self.assertEqual(os.listdir(self.drive.sets), ["DEMO"])
        self.assertEqual(os.listdir(self.drive.root), ["TALMERO"])
        self.assertOldUnchanged()

    def test_escape_and_f1_abandon_at_every_question(self):
        # Each question reached as a user types, then Escape (or F1): talmero in the old directory, the new
        # directory gone when it was made, nothing else left behind.
        questions = [
            ("password", [], "Escape"),
            ("directory name", [(PASSWORD, "Enter name for New Directory - (up to 8 characters)")], "Escape"),
            ("year label", [(PASSWORD, None), ("NEW91", " Enter Year of new Accounts (eg 1990/91) Followed by RETURN ")],
             "Escape"),
            ("start date", [(PASSWORD, None), ("NEW91", None), ("1991/92", None)], "F1"),
            ("batch file name", [(PASSWORD, None), ("NEW91", None), ("1991/92", None),
                                 ("010491", "Enter name for New Batch File - (up to 8 characters)")], "Escape"),
        ]
        for name, answers, leave in questions:
            if os.path.exists(self.drive.started_log):
                os.remove(self.drive.started_log)
            with self.subTest(name), Session(self.drive, "rollover") as s:
                s.wait_for("Do you wish to RUN the program Y/N")
                s.send("y")
                s.wait_for(" ENTER PASSWORD TO CONFIRM CARRY FORWARD ", row=9, col=20)
                for text, next_screen in answers:
                    s.send(text)
                    s.key("Enter")
                    if next_screen:
                        s.wait_for(next_screen)
                if name == "start date":
                    s.wait_for("1991/92", row=10, col=68)
                s.key(leave)
                self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
                s.wait_for("Please Wait", row=11, col=34)
                self.assertEqual(self.drive.started(), [os.path.realpath(self.drive.accounts)])
            self.assertEqual(os.listdir(self.drive.sets), ["DEMO"], name)
            self.assertEqual(os.listdir(self.drive.root), ["TALMERO"], name)
            self.assertOldUnchanged()

    def test_no_at_the_introduction_returns_to_talmero_in_the_old_directory(self):
        with Session(self.drive, "rollover") as s:
            s.wait_for("Do you wish to RUN the program Y/N")
            s.send("n")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
            s.wait_for("Please Wait", row=11, col=34)
        self.assertOldUnchanged()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
