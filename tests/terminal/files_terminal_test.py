"""The built programs on hostile files in a real terminal: a FIFO in the place of a data file, a 3 GB sparse
accs.dta, and a read-only bals.dta in a writable directory with the program run as an ordinary user
(setpriv, since the tests may run as root). Each ends at once in the error report, does not start talmero,
and leaves the files as they were."""

import argparse
import os
import shutil
import stat
import sys
import tempfile
import unittest

from harness import Session, make_drive

BIN = None
REPORT = "the program stopped because of this failure"


class HostileFilesTerminalTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)

    def tearDown(self):
        self.tmp.cleanup()

    def ends_in_the_report(self, s, reason):
        s.wait_for(REPORT, timeout=10)
        s.wait_for(reason)
        self.assertEqual(s.wait_exit(), 1, s.dump())
        self.assertEqual(self.drive.started(), [])

    def test_a_fifo_in_place_of_a_data_file_is_refused_without_waiting(self):
        for program, name in (("amend", "HEADS.dat"), ("recount", "bals.dta"), ("rebuild", "accs.dta")):
            with self.subTest(program=program, file=name):
                kept = self.drive.read(name)
                os.replace(self.drive.path(name), self.drive.path(name + ".kept"))
                os.mkfifo(self.drive.path(name))
                with Session(self.drive, program) as s:
                    if program == "rebuild":
                        s.wait_for("Enter 'Y' to continue")
                        s.send("y")
                    self.ends_in_the_report(s, "not a regular file (a FIFO)")
                self.assertTrue(stat.S_ISFIFO(os.lstat(self.drive.path(name)).st_mode))
                os.remove(self.drive.path(name))
                os.replace(self.drive.path(name + ".kept"), self.drive.path(name))
                self.assertEqual(self.drive.read(name), kept)

    def test_a_sparse_accs_dta_of_3_gb_is_refused_without_being_read(self):
        with open(self.drive.path("accs.dta"), "r+b") as f:
            f.truncate(3 << 30)
        with Session(self.drive, "reorder") as s:
            s.wait_for("Enter 'Y' to continue with sort")
            s.send("Y")
            self.ends_in_the_report(s, "the file holds more than 32767 records")
        self.assertEqual(os.path.getsize(self.drive.path("accs.dta")), 3 << 30)

    def test_a_read_only_balance_file_is_refused_for_an_ordinary_user(self):
        if shutil.which("setpriv") is None:
            self.fail("setpriv (util-linux) is needed to run the program as an ordinary user")
        os.chmod(self.tmp.name, 0o755)
        for directory, _, files in os.walk(self.drive.root):
            os.chmod(directory, 0o777)
            for name in files:
                path = os.path.join(directory, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o666)
        os.chmod(os.path.join(self.drive.programs, "talmero"), 0o755)
        os.chmod(self.drive.path("bals.dta"), 0o444)
        before = {name: self.drive.read(name) for name in os.listdir(self.drive.accounts)
                  if os.path.isfile(self.drive.path(name))}
        as_user = os.path.join(self.tmp.name, "recount-as-nobody")
        with open(as_user, "w") as f:
            f.write("#!/bin/sh\nexec setpriv --reuid=nobody --regid=nogroup --clear-groups %s\n"
                    % os.path.join(self.drive.programs, "recount"))
        os.chmod(as_user, 0o755)
        with Session(self.drive, as_user) as s:
            # Found out at the start, before the menu: nothing is asked that cannot be saved.
            self.ends_in_the_report(s, "Permission denied")
        after = {name: self.drive.read(name) for name in os.listdir(self.drive.accounts)
                 if os.path.isfile(self.drive.path(name))}
        self.assertEqual(after, before)
        self.assertEqual(stat.S_IMODE(os.stat(self.drive.path("bals.dta")).st_mode), 0o444)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
