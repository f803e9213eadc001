"""plotter in a real terminal: its menus, a bar chart shown as symbol art (inside tmux) and saved as a PNG file,
the chart ended by a key or by the right mouse button but not the left, the menu redrawn exactly as before, and
"Return to Accounts Menu" starting talmero with the terminal's settings as they were."""

import argparse
import os
import struct
import sys
import tempfile
import time
import unittest

from harness import Session, make_drive

BIN = None
NORMAL, TITLE, MESSAGE = (15, 1), (14, 4), (0, 7)  # the demo accounts' colours
VERTICAL_MENU = {
    8: " Income and Expenditure ........................ 1 ",
    10: " Month by month analysis of Total Income ....... 3 ",
    13: " Distribution of Assets ",
    18: " Return to Main Menu ........................... 8 ",
}


def click(s, col, row, button):
    """An xterm SGR press and release: button 0 is the left, 2 the right."""
    s.send("\x1b[<%d;%d;%dM" % (button, col, row))
    s.send("\x1b[<%d;%d;%dm" % (button, col, row))


def shown(screen):
    """A screen as a person sees it: a terminal keeps no foreground for an erased blank, and black for none."""
    return [[(ch, fore if ch != " " else None, back or 0) for ch, fore, back in row] for row in screen]


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


class PlotterTerminalTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)
        self.charts = os.path.join(self.tmp.name, "charts")

    def tearDown(self):
        self.tmp.cleanup()

    def session(self):
        """plotter run by a script that records the terminal's settings before and after."""
        script = os.path.join(self.tmp.name, "run.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nstty -g > %(t)s/before\n%(p)s/plotter\nstatus=$?\nstty -g > %(t)s/after\n"
                    "exit $status\n" % {"t": self.tmp.name, "p": self.drive.programs})
        os.chmod(script, 0o755)
        return Session(self.drive, script, env={"TALMERO_CHART_DIR": self.charts})

    def pngs(self):
        return sorted(os.listdir(self.charts)) if os.path.isdir(self.charts) else []

    def wait_chart(self, s, count, timeout=10.0):
        """Waits until the count-th chart is on the screen: its PNG written and the menu gone."""
        deadline = time.time() + timeout
        while len(self.pngs()) < count or "Vertical Bar Charts" in "\n".join(s.lines()):
            if time.time() > deadline:
                self.fail("no chart %d; screen:\n%s" % (count, s.dump()))
            time.sleep(0.1)
        time.sleep(0.3)  # the picture is written after the PNG file

    def assertMenu(self, s):
        s.wait_for("Vertical Bar Charts", row=4, col=28)
        s.wait_for(VERTICAL_MENU[18], row=18, col=16)
        for row, text in VERTICAL_MENU.items():
            self.assertEqual(s.text(row, 16, len(text)), text, s.dump())
        self.assertEqual(s.cell(4, 28), ("V",) + TITLE)
        self.assertEqual(s.cell(13, 17), ("D",) + NORMAL)

    def test_a_bar_chart_shown_and_dismissed_then_the_accounts_menu(self):
        with self.session() as s:
            s.wait_for("CHARTS - MAIN MENU", row=4, col=29)
            self.assertEqual(s.text(8, 20, 42), "Vertical Bar Charts .................... 1")
            self.assertEqual(s.text(18, 20, 42), "Return to Accounts Menu ................ 6")
            s.send("1")
            s.key("Enter")
            self.assertMenu(s)
            before = shown(s.screen())

            s.send("3")
            s.key("Enter")
            self.wait_chart(s, 1)
            # The chart fills the terminal with coloured symbols; no text of the menu is left.
            screen = s.screen()
            coloured = sum(1 for row in screen for ch, fore, back in row if back not in (None, 0) or ch != " ")
            self.assertGreater(coloured, 80 * 20, s.dump())
            self.assertNotIn("Month by month", "\n".join(s.lines()))
            self.assertEqual(png_size(os.path.join(self.charts, self.pngs()[0])), (640, 480))

            s.send(" ")
            self.assertMenu(s)
            # The text screen comes back cell for cell as it was, the bar on item 1 again.
            self.assertEqual(shown(s.screen()), before, s.dump())

            s.send("8")
            s.key("Enter")
            s.wait_for("CHARTS - MAIN MENU", row=4, col=29)
            s.send("6")
            s.key("Enter")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
            self.assertEqual(s.wait_exit(), 0)
        with open(os.path.join(self.tmp.name, "before")) as b, open(os.path.join(self.tmp.name, "after")) as a:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(len(self.pngs()), 1)

    def test_the_right_button_ends_a_chart_and_the_left_does_not(self):
        with self.session() as s:
            s.wait_for("CHARTS - MAIN MENU", row=4, col=29)
            s.send("1")
            s.key("Enter")
            self.assertMenu(s)
            s.send("5")
            s.key("Enter")
            self.wait_chart(s, 1)
            click(s, 40, 12, 0)
            time.sleep(1.0)
            self.assertNotIn("Vertical Bar Charts", "\n".join(s.lines()), s.dump())
            click(s, 40, 12, 2)
            # The same chart menu, not the main menu: the click that ended the chart is not the menu's.
            self.assertMenu(s)
            time.sleep(0.5)
            self.assertMenu(s)
            # "!" in a chart menu goes back to the main menu; there it ends the program.
            s.send("!")
            s.wait_for("CHARTS - MAIN MENU", row=4, col=29)
            s.send("!")
            self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(self.drive.started(), [])
        self.assertEqual(len(self.pngs()), 1)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
