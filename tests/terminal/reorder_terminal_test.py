"""reorder in a real terminal on the demo accounts: its introduction, refusals that touch no
file, a run to completion that leaves the transactions in date order without the deleted
ones, the cheques pointing at the same payments and an index set that rebuild would make,
and the hand-back to talmero."""

import argparse
import os
import shutil
import stat
import struct
import subprocess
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
        if os.path.isdir(os.path.join(directory, name)):
            continue  # the snapshots folder: the data files are compared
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


MASK = (1 << 64) - 1
MULTIPLIER = 0x9E3779B97F4A7C15


def checksum(data):
    """The commit record's checksum of a content: eight bytes at a time (little-endian), each
    word mixed in by a multiply and a shift, the tail bytes as one number."""
    h = 0x6A09E667F3BCC909 ^ ((len(data) * MULTIPLIER) & MASK)
    whole = len(data) // 8 * 8
    for at in range(0, whole, 8):
        h = ((h ^ int.from_bytes(data[at:at + 8], "little")) * MULTIPLIER) & MASK
        h ^= h >> 29
    tail = 0
    for b in data[whole:]:
        tail = ((tail << 8) | b) & MASK
    h = ((h ^ tail) * MULTIPLIER) & MASK
    return h ^ (h >> 32)


def commit_record(entries):
    """A commit record for (temporary, target, content) entries, as reorder writes it."""
    lines = ["talmero commit record 1"]
    lines += ["%s %s %d %016x" % (temporary, target, len(data), checksum(data)) for temporary, target, data in entries]
    lines.append("end %d" % len(entries))
    return ("\n".join(lines) + "\n").encode()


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

    def interrupted_commit(self):
        """The accounts as a kill of reorder leaves them after its first rename: chqnos.dta new,
        accs.dta old, accs2.dta new beside it and the commit record; returns the finished files."""
        finished_dir = os.path.join(self.tmp.name, "finished")
        shutil.copytree(self.drive.accounts, finished_dir)
        with Session(self.drive, "reorder", cwd=finished_dir) as s:
            s.wait_for("Enter 'Y' to continue with sort")
            s.send("y")
            s.wait_for(" Sort Completed - Press any key to return to Main Menu ", row=10, col=12)
            s.send(" ")
            s.wait_started()
        finished = snapshot(finished_dir)
        with open(self.drive.path("chqnos.dta"), "wb") as f:
            f.write(finished["chqnos.dta"])
        with open(self.drive.path("accs2.dta"), "wb") as f:
            f.write(finished["accs.dta"])
        with open(self.drive.path("talmero.commit"), "wb") as f:
            f.write(commit_record([("chqnos2.dta", "chqnos.dta", finished["chqnos.dta"]),
                                   ("accs2.dta", "accs.dta", finished["accs.dta"])]))
        return finished

    def check(self):
        return subprocess.run([os.path.join(BIN, "talmero-data"), "check", self.drive.accounts],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def test_an_interrupted_commit_is_named_by_check_and_completed_by_the_next_program(self):
        finished = self.interrupted_commit()
        pending = snapshot(self.drive.accounts)
        report = self.check()
        self.assertEqual(report.returncode, 1, report.stdout)
        self.assertIn("data-files: talmero.commit records a replacement of chqnos.dta and accs.dta that was "
                      "interrupted", report.stdout)
        self.assertNotIn("first put right", report.stdout)  # the cheques are judged as they will be
        self.assertEqual(snapshot(self.drive.accounts), pending)  # check only reads

        # Any program completes it at its start, before its first screen: rebuild, refused.
        with Session(self.drive, "rebuild") as s:
            s.wait_for("Enter 'Y' to continue")
            s.send("n")
            s.wait_started()
        after = snapshot(self.drive.accounts)
        self.assertEqual(after["accs.dta"], finished["accs.dta"])
        self.assertEqual(after["chqnos.dta"], finished["chqnos.dta"])
        for gone in ("talmero.commit", "accs2.dta", "chqnos2.dta"):
            self.assertNotIn(gone, after)
        self.assertRegex(self.check().stdout.splitlines()[-1], r"To repair: run rebuild\.$")

    def test_a_commit_that_cannot_be_completed_stops_the_program_unchanged(self):
        # The accounts directory not writable by the user who starts the program (an ordinary
        # user; root would not be stopped by the permissions).
        self.interrupted_commit()
        for directory in (self.tmp.name, self.drive.root, self.drive.programs):
            os.chmod(directory, 0o755)
        for name in os.listdir(self.drive.accounts):
            os.chmod(self.drive.path(name), 0o644)
        os.chmod(self.drive.accounts, 0o555)
        pending = snapshot(self.drive.accounts)
        started = len(self.drive.started())
        wrapper = os.path.join(self.tmp.name, "rebuild-as-user")
        with open(wrapper, "w") as f:
            drop = "setpriv --reuid=nobody --regid=nogroup --clear-groups " if os.geteuid() == 0 else ""
            f.write("#!/bin/sh\nexec %s%s\n" % (drop, os.path.join(self.drive.programs, "rebuild")))
        os.chmod(wrapper, 0o755)
        try:
            with Session(self.drive, wrapper) as s:
                self.assertEqual(s.wait_exit(), 1)
                screen = "\n".join(s.lines())
                self.assertIn("rebuild: the program stopped because of this failure:", screen)
                # Found out before anything is tried: the directory may not be written.
                self.assertIn("this user may not write its directory", screen.replace("\n", ""))
                self.assertIn("the accounts menu was not started", screen)
        finally:
            os.chmod(self.drive.accounts, 0o755)
        self.assertEqual(len(self.drive.started()), started)
        self.assertEqual(snapshot(self.drive.accounts), pending)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
