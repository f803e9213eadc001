"""reorder in a real terminal on the demo accounts: its introduction, refusals that touch no
file, a run to completion that leaves the transactions in date order without the deleted
ones, the cheques pointing at the same payments and an index set that rebuild would make,
and the hand-back to talmero."""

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

INTRODUCTION = [
    (6, 18, "This program sorts your data into date order"),
    (7, 18, "and then re-constructs all indexes. "),
    (8, 18, "It also checks for logically deleted records"),
    (9, 18, "and removes them from the file."),
    (10, 18, "The sort requires free disc space of"),
    (11, 18, "approximately the size of the main file ie."),
    (12, 32, "ACCS.DTA."),
    (13, 18, "Before use it is advisable to make a"),
    (14, 18, "BACKUP copy of your data in case a"),
    (15, 18, "power failure or other problem occurs during"),
    (16, 18, "the process. 250 previously unsorted records"),
    (17, 18, "may take about 20 minutes to sort and re-create"),
    (18, 18, "indexes, depending on the speed of your processor."),
]


def snapshot(directory):
    files = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            files[name] = f.read()
    return files


def transactions(accs):
    """(date, amount, account, category, link) of records 2 to LastRecord."""
    last = struct.unpack("<h", accs[:2])[0]
    records = []
    for r in range(2, last + 1):
        rec = accs[(r - 1) * 54:r * 54]
        amount, = struct.unpack("<q", rec[36:44])
        account, category, link = struct.unpack("<hhh", rec[46:52])
        records.append((rec[:6].decode("latin-1"), amount, account, category, link))
    return records


def sort_key(date):
    return int(date[4:6] + date[2:4] + date[0:2])


class ReorderTerminalTest(ScreenAssertions, unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)

    def tearDown(self):
        self.tmp.cleanup()

    def test_introduction_and_refusals_touch_no_file(self):
        before = snapshot(self.drive.accounts)
        for refusal in (lambda s: s.send("n"), lambda s: s.key("F1"), lambda s: s.key("Escape")):
            with self.subTest(), Session(self.drive, "reorder") as s:
                s.wait_for(" Press any other key to discontinue ")
                self.assertText(s, 4, 31, " TRANSACTION SORT ", TITLE)
                for row, col, text in INTRODUCTION:
                    self.assertText(s, row, col, text, (HIGHLIGHT, NORMAL[1]))
                self.assertText(s, 20, 23, " Enter 'Y' to continue with sort    ", MESSAGE)
                self.assertText(s, 21, 23, " Press any other key to discontinue ", MESSAGE)
                self.assertEqual(s.text(2, 2, 78), "\u2552" + "\u2550" * 76 + "\u2555")
                self.assertEqual(s.text(24, 2, 78), "\u2558" + "\u2550" * 76 + "\u255b")
                refusal(s)
                s.wait_for(" Please Wait ", row=11, col=33)
                self.assertEqual(s.wait_exit(), 0)
            self.assertEqual(self.drive.started()[-1], os.path.realpath(self.drive.accounts))
            self.assertEqual(snapshot(self.drive.accounts), before)
        self.assertEqual(len(self.drive.started()), 3)

    def test_run_sorts_compacts_readdresses_and_returns_to_talmero(self):
        before = snapshot(self.drive.accounts)
        old = transactions(before["accs.dta"])
        with Session(self.drive, "reorder") as s:
            s.wait_for("Enter 'Y' to continue with sort")
            s.send("y")
            s.wait_for(" Sort Completed - Press any key to return to Main Menu ", row=10, col=12)
            self.assertText(s, 10, 12, " Sort Completed - Press any key to return to Main Menu ", (14, NORMAL[1]))
            self.assertEqual(s.text(7, 10, 62), "\u2552" + "\u2550" * 60 + "\u2555")
            self.assertEqual(s.text(13, 10, 62), "\u2558" + "\u2550" * 60 + "\u255b")
            self.assertEqual(s.text(4, 31, 18), " " * 18)  # the introduction was cleared
            self.assertEqual(s.text(12, 11, 60), " " * 60)  # nothing left out
            self.assertEqual(self.drive.started(), [])
            s.send(" ")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
            s.wait_for(" Please Wait ", row=11, col=33)

        after = snapshot(self.drive.accounts)
        self.assertNotIn("accs2.dta", after)
        self.assertNotIn("chqnos2.dta", after)
        new = transactions(after["accs.dta"])
        # The deleted ones went, every other transaction is there, in date order, equal
        # dates in their old order.
        kept = [t for t in old if t[1] != 0]
        self.assertEqual(len(new), len(old) - 3)
        self.assertEqual([t[:4] for t in new], [t[:4] for t in sorted(kept, key=lambda t: sort_key(t[0]))])
        # Linked pairs are adjacent and point at each other.
        for i, t in enumerate(new):
            record = i + 2
            if t[4]:
                self.assertIn(t[4], (record - 1, record + 1))
                self.assertEqual(new[t[4] - 2][4], record)
        # Each cheque still points at its payment: the amount in its entry is that of the
        # transaction it names.
        cheques = after["chqnos.dta"]
        count = struct.unpack("<h", cheques[:2])[0]
        self.assertEqual(count, struct.unpack("<h", before["chqnos.dta"][:2])[0])
        for i in range(2, count + 1):
            entry = cheques[(i - 1) * 10:i * 10]
            amount, = struct.unpack("<f", entry[2:6])
            target, = struct.unpack("<h", entry[6:8])
            self.assertEqual(amount, struct.unpack("<f", struct.pack("<f", -new[target - 2][1] / 10000))[0])

        # rebuild finds nothing to change in the index set reorder made.
        with Session(self.drive, "rebuild") as s:
            s.wait_for("Enter 'Y' to continue")
            s.send("y")
            s.wait_for(" Re-calculation Completed - Press any key ")
            s.send(" ")
            s.wait_started()
        self.assertEqual(snapshot(self.drive.accounts), after)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
