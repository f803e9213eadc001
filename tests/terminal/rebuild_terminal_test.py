"""rebuild in a real terminal on the demo accounts: its introduction, a refusal that changes
nothing, a run to completion that leaves the index set the demo was made with, damaged
transactions reported, and the hand-back to talmero."""

import argparse
import os
import struct
import sys
import tempfile
import unittest

from harness import ScreenAssertions, Session, make_drive

BIN = None
NORMAL, TITLE, MESSAGE = (15, 1), (14, 4), (0, 7)  # the demo accounts' colours
HIGHLIGHT = 14  # NormalFore 15 gives a yellow highlight


def snapshot(directory):
    files = {}
    for name in sorted(os.listdir(directory)):
        if os.path.isdir(os.path.join(directory, name)):
            continue  # the snapshots folder: the data files are compared
        with open(os.path.join(directory, name), "rb") as f:
            files[name] = f.read()
    return files


class RebuildTerminalTest(ScreenAssertions, unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)

    def tearDown(self):
        self.tmp.cleanup()

    def test_introduction_and_refusal_change_nothing(self):
        before = snapshot(self.drive.accounts)
        with Session(self.drive, "rebuild") as s:
            s.wait_for(" Press any other key to return to the main menu ")
            self.assertText(s, 5, 20, "THIS PROGRAM RE-CONSTRUCTS ALL INDEXES. ", TITLE)
            self.assertText(s, 11, 20, "Before use it is advisable to make a", (HIGHLIGHT, NORMAL[1]))
            self.assertText(s, 12, 20, "BACKUP copy of your data in case a", (HIGHLIGHT, NORMAL[1]))
            self.assertText(s, 13, 20, "power failure or other problem occurs ", (HIGHLIGHT, NORMAL[1]))
            self.assertText(s, 14, 20, "during the process.", (HIGHLIGHT, NORMAL[1]))
            self.assertText(s, 18, 30, "Enter 'Y' to continue", MESSAGE)
            self.assertText(s, 20, 17, " Press any other key to return to the main menu ", MESSAGE)
            self.assertEqual(s.text(2, 12, 58), "\u2552" + "\u2550" * 56 + "\u2555")
            self.assertEqual(s.text(22, 12, 58), "\u2558" + "\u2550" * 56 + "\u255b")
            self.assertEqual(s.cell(10, 70)[1:], (8, 0))  # the shadow
            s.send("n")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
            s.wait_for(" Please Wait ", row=11, col=33)
            self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(snapshot(self.drive.accounts), before)

    def test_run_rebuilds_the_index_set_and_returns_to_talmero(self):
        before = snapshot(self.drive.accounts)
        for name in ("bank3.IND", "Typ13.IND"):  # damaged, and a stranger
            with open(self.drive.path(name), "wb") as f:
                f.write(b"\xff\xff")
        with open(self.drive.path("OLD.IND"), "wb") as f:
            f.write(b"stale")
        with Session(self.drive, "rebuild") as s:
            s.wait_for("Enter 'Y' to continue")
            s.send("Y")
            s.wait_for(" Re-calculation Completed - Press any key ", row=12, col=19)
            self.assertText(s, 12, 19, " Re-calculation Completed - Press any key ", MESSAGE)
            self.assertText(s, 10, 21, "Creating Index Entries for Record No.", (HIGHLIGHT, NORMAL[1]))
            self.assertEqual(s.text(13, 18, 46), " " * 46)  # nothing left out
            self.assertEqual(s.text(18, 30, 21), " " * 21)  # the prompts are blanked
            self.assertEqual(s.text(8, 17, 48), "\u2552" + "\u2550" * 46 + "\u2555")
            self.assertEqual(self.drive.started(), [])
            s.send(" ")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
            s.wait_for(" Please Wait ", row=11, col=34)
        # The demo set's index files are those the rebuild makes.
        self.assertEqual(snapshot(self.drive.accounts), before)

    def test_damaged_transactions_are_left_out_and_counted(self):
        path = self.drive.path("accs.dta")
        with open(path, "r+b") as f:
            for record, account, category in ((2, 0, 1), (3, 15, 1), (4, 1, 31)):
                f.seek((record - 1) * 54 + 46)
                f.write(struct.pack("<hh", account, category))
        with Session(self.drive, "rebuild") as s:
            s.wait_for("Enter 'Y' to continue")
            s.send("y")
            s.wait_for(" Re-calculation Completed - Press any key ", row=12, col=19)
            self.assertText(s, 13, 22, "3 transactions left out of the indexes", (HIGHLIGHT, NORMAL[1]))
            s.send("x")
            s.wait_started()
        names = os.listdir(self.drive.accounts)
        self.assertEqual(len([n for n in names if n.lower().endswith(".ind")]), 44)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
