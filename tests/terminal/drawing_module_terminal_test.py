"""plotter's drawing module in a real terminal: at its first screen the process has mapped none of the drawing
libraries (read from /proc/PID/maps), once a chart is shown it has mapped the module beside the program and the
libraries the module needs; a module that is missing, damaged, of another build or that others can change is
named in a message after the terminal is given back, and plotter ends as it does on a terminal without graphics,
never crashing."""

import argparse
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

from harness import DRAWING_MODULE, Session, make_drive, mapped_files

BIN = None
DRAWING = ("libcairo", "libchafa", "libfontconfig", "libfreetype", "libpixman", "libglib", DRAWING_MODULE)


def drawing_files(files):
    return [path for path in files if os.path.basename(path).startswith(DRAWING)]


class DrawingModuleTerminalTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)

    def tearDown(self):
        self.tmp.cleanup()

    def show_bar_chart(self, s):
        s.wait_for("CHARTS - MAIN MENU", row=4, col=29)
        s.send("1")
        s.key("Enter")
        s.wait_for("Vertical Bar Charts", row=4, col=28)
        s.send("3")
        s.key("Enter")

    def test_the_drawing_libraries_are_mapped_at_the_first_chart_only(self):
        with Session(self.drive, "plotter", env={"TALMERO_GRAPHICS": "symbols"}) as s:
            s.wait_for("CHARTS - MAIN MENU", row=4, col=29)
            pid = s.program_pid("plotter")
            files = mapped_files(pid)
            self.assertEqual(drawing_files(files), [], files)
            self.assertTrue(any("libncursesw" in path for path in files), files)
            # Through the menus to a chart, which loads the module.
            s.send("1")
            s.key("Enter")
            s.wait_for("Vertical Bar Charts", row=4, col=28)
            self.assertEqual(drawing_files(mapped_files(pid)), [])
            s.send("3")
            s.key("Enter")
            deadline = time.time() + 10
            while "Vertical Bar Charts" in "\n".join(s.lines()):
                self.assertLess(time.time(), deadline, s.dump())
                time.sleep(0.1)
            files = mapped_files(pid)
            names = [os.path.basename(path) for path in drawing_files(files)]
            for wanted in ("libcairo", "libchafa", "libfontconfig", DRAWING_MODULE):
                self.assertTrue(any(name.startswith(wanted) for name in names), (wanted, names))
            # The module is the one beside the program.
            self.assertIn(os.path.realpath(os.path.join(self.drive.programs, DRAWING_MODULE)),
                          [os.path.realpath(path) for path in files])
            s.send(" ")
            s.wait_for("Vertical Bar Charts", row=4, col=28)

    def test_a_module_that_cannot_be_used_is_named_and_no_chart_is_shown(self):
        module = os.path.join(self.drive.programs, DRAWING_MODULE)
        built = os.path.join(BIN, DRAWING_MODULE)
        other = os.path.join(BIN, "..", "tests", "modules", "talmero-drawing-other-version.so")

        def missing():
            pass

        def damaged():
            with open(module, "wb") as f:
                f.write(b"\x7fELF" + b"\0" * 60)

        def another_build():
            shutil.copy(other, module)

        def open_to_others():
            shutil.copy(built, module)
            os.chmod(module, 0o666)

        cases = [(missing, "No such file or directory"), (damaged, module),
                 (another_build, "version 0.0.0-another-build; this program needs interface"),
                 (open_to_others, "others than its owner and root can change it (mode 0666)")]
        for make, why in cases:
            with self.subTest(case=make.__name__):
                if os.path.lexists(module):
                    os.unlink(module)
                make()
                errors = os.path.join(self.tmp.name, "errors-" + make.__name__)
                output = os.path.join(self.tmp.name, "output-" + make.__name__)
                script = os.path.join(self.tmp.name, "run.sh")
                with open(script, "w") as f:
                    f.write("#!/bin/sh\nexec %s/plotter 2> %s\n" % (self.drive.programs, errors))
                os.chmod(script, 0o755)
                with Session(self.drive, script, env={"TALMERO_GRAPHICS": "symbols"}) as s:
                    s.record_output(output)
                    self.show_bar_chart(s)
                    # As where the terminal shows no graphics: the message, and the end.
                    self.assertEqual(s.wait_exit(), 1)
                with open(output, "rb") as f:
                    # The text as written, without the cursor moves and colours between its parts.
                    self.assertIn(b"Graphics display necessary", re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", f.read()))
                with open(errors) as f:
                    said = f.read()
                self.assertTrue(said.startswith("plotter: cannot use the drawing module %s: " % module), said)
                self.assertIn(why, said)
                self.assertTrue(said.endswith("; no chart can be shown\n"), said)
        # A good module put back shows the chart again.
        if os.path.lexists(module):
            os.unlink(module)
        shutil.copy(built, module)
        with Session(self.drive, "plotter", env={"TALMERO_GRAPHICS": "symbols"}) as s:
            self.show_bar_chart(s)
            deadline = time.time() + 10
            while "Vertical Bar Charts" in "\n".join(s.lines()):
                self.assertLess(time.time(), deadline, s.dump())
                time.sleep(0.1)
            s.send(" ")
            s.wait_for("Vertical Bar Charts", row=4, col=28)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = args.bin
    unittest.main(argv=[sys.argv[0]] + rest)
