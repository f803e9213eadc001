"""The shared libraries each built program loads (ldd: what the dynamic loader maps at start, with the libraries
they need in turn). No program loads a drawing library at start, so that each starts as fast as a bare terminal
program: the charts program loads its drawing module, which brings them, at its first chart; talmero-data loads no
terminal library either."""

import argparse
import re
import subprocess
import sys
import unittest

BIN = None
TEXT_PROGRAMS = ["yearstart", "amend", "recount", "rebuild", "reorder", "rollover", "talmero"]
DRAWING_MODULE = "talmero-drawing.so"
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
    def test_no_program_loads_a_drawing_library_at_start(self):
        for program in TEXT_PROGRAMS + ["plotter"]:
            with self.subTest(program=program):
                libraries = loaded(program)
                self.assertEqual([name for name in libraries if DRAWING.search(name)], [], libraries)
                self.assertTrue(any(TERMINAL.search(name) for name in libraries), libraries)

    def test_every_program_loads_the_terminal_libraries_and_the_c_library_alone(self):
        # Where the C++ runtime is linked in (not in a sanitizer's build, whose runtime brings the maths library):
        # nothing else to map and relocate at start, the maths library included (the charts program lays out its
        # charts with the maths library that its drawing module loads).
        if any(name.startswith(("libstdc++", "libgcc_s")) for name in loaded("plotter")):
            self.skipTest("the C++ runtime is a shared library in this build")
        allowed = re.compile(r"^(linux-vdso\.so|libncursesw\.so|libtinfo\.so|libc\.so|/lib.*/ld-linux)")
        for program in TEXT_PROGRAMS + ["plotter", "talmero-data"]:
            with self.subTest(program=program):
                libraries = loaded(program)
                self.assertEqual([name for name in libraries if not allowed.search(name)], [], libraries)

    def test_talmero_data_loads_no_terminal_or_drawing_library(self):
        libraries = loaded("talmero-data")
        self.assertEqual([name for name in libraries if DRAWING.search(name) or TERMINAL.search(name)], [],
                         libraries)

    def test_the_drawing_module_loads_what_it_draws_with(self):
        # Also shows that the patterns above find a drawing library where there is one.
        libraries = loaded(DRAWING_MODULE)
        for wanted in ("libcairo", "libchafa", "libfontconfig", "libfreetype", "libm."):
            self.assertTrue(any(name.startswith(wanted) for name in libraries), (wanted, libraries))
        # Its own C++ runtime is linked in where the programs' is (not in a sanitizer's build): no libstdc++ to map
        # when it is loaded.
        runtime = ("libstdc++", "libgcc_s")
        if not any(name.startswith(runtime) for name in loaded("plotter")):
            self.assertEqual([name for name in libraries if name.startswith(runtime)], [], libraries)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = args.bin
    unittest.main(argv=[sys.argv[0]] + rest)
