"""The shared libraries each built program loads (ldd: what the dynamic loader maps at start, with the libraries
they need in turn). Only the charts program draws: the text programs load no drawing library, and talmero-data
loads no terminal library either, so that they start as fast as a bare terminal program."""

import argparse
import re
import subprocess
import sys
import unittest

BIN = None
TEXT_PROGRAMS = ["yearstart", "amend", "recount", "rebuild", "reorder", "rollover", "talmero"]
DRAWING = re.compile(r"lib(cairo|chafa|fontconfig|freetype|pixman|png\d*|glib|gobject|harfbuzz|X11|xcb|Xext|Xrender)"
                     r"[-.]")
TERMINAL = re.compile(r"lib(ncurses|tinfo)")


def loaded(program):
    """The names of the shared libraries the program loads."""
    done = subprocess.run(["ldd", "%s/%s" % (BIN, program)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=30)
    if done.returncode != 0:
        raise AssertionError("ldd %s: %s" % (program, done.stderr.strip()))
    return [line.split()[0] for line in done.stdout.splitlines() if line.strip()]


class LoadedLibrariesTest(unittest.TestCase):
    def test_the_text_programs_load_no_drawing_library(self):
        for program in TEXT_PROGRAMS:
            with self.subTest(program=program):
                libraries = loaded(program)
                self.assertEqual([name for name in libraries if DRAWING.search(name)], [], libraries)
                self.assertTrue(any(TERMINAL.search(name) for name in libraries), libraries)

    def test_talmero_data_loads_no_terminal_or_drawing_library(self):
        libraries = loaded("talmero-data")
        self.assertEqual([name for name in libraries if DRAWING.search(name) or TERMINAL.search(name)], [],
                         libraries)

    def test_the_charts_program_loads_what_it_draws_with(self):
        # Also shows that the patterns above find a drawing library where there is one.
        libraries = loaded("plotter")
        for wanted in ("libcairo", "libchafa", "libncursesw"):
            self.assertTrue(any(name.startswith(wanted) for name in libraries), (wanted, libraries))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = args.bin
    unittest.main(argv=[sys.argv[0]] + rest)
