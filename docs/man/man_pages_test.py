"""The manual pages as groff reads them: no warning from groff -man -ww, and the standard sections
in their order, each with something in it."""

import argparse
import glob
import os
import subprocess
import sys
import unittest

MAN = None
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "SEE ALSO"]


class ManPagesTest(unittest.TestCase):
    def test_every_page_is_clean_and_in_the_standard_sections(self):
        pages = sorted(glob.glob(os.path.join(MAN, "*.1")))
        self.assertGreaterEqual(len(pages), 2)
        for page in pages:
            with self.subTest(page=os.path.basename(page)):
                groff = subprocess.run(["groff", "-man", "-ww", "-z", page], stderr=subprocess.PIPE, text=True)
                self.assertEqual((groff.returncode, groff.stderr), (0, ""))
                text = subprocess.run(["groff", "-man", "-Tutf8", "-P-c", "-P-u", "-P-b", page],
                                      stdout=subprocess.PIPE, text=True, check=True).stdout
                lines = text.splitlines()
                found = [lines.index(s) for s in SECTIONS if s in lines]
                self.assertEqual([lines[i] for i in found], SECTIONS)
                for here, after in zip(found, found[1:] + [len(lines)]):
                    self.assertTrue(any(line.strip() for line in lines[here + 1:after]), lines[here])
                # Filled text stays within the 80 columns of a terminal.
                self.assertEqual([line for line in lines if len(line) > 80], [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--man", required=True)
    args, rest = parser.parse_known_args()
    MAN = args.man
    unittest.main(argv=[sys.argv[0]] + rest)
