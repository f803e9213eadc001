"""A utility started where there are no accounts leaves the directory as it was."""

import argparse
import os
import sys
import tempfile
import unittest

from harness import PROGRAMS, Session, make_drive

BIN = None


class NoLitterTerminalTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN, demo=False)

    def tearDown(self):
        self.tmp.cleanup()

    def test_each_utility_refuses_an_empty_directory_and_creates_nothing(self):
        for program in PROGRAMS:
            with self.subTest(program=program), Session(self.drive, program) as s:
                self.assertEqual(s.wait_exit(), 2, s.dump())
                self.assertIn("is not an accounts directory", "\n".join(s.lines()))
                self.assertEqual(os.listdir(self.drive.accounts), [])
                self.assertEqual(self.drive.started(), [])

    def test_one_file_of_a_set_in_any_case_is_an_accounts_directory(self):
        with open(self.drive.path("YEAR.DTA"), "wb") as f:
            f.write(b"1990/91  010490   ")
        with Session(self.drive, "yearstart") as s:
            s.wait_for("ACCOUNTS START DATE")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = args.bin
    unittest.main(argv=[sys.argv[0]] + rest)
