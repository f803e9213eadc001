"""plotter in a real terminal: a line graph through the category chooser, a stacked bar chart and a pie chart of
the demo accounts, each shown, saved as a PNG file and dismissed, the chart menu redrawn cell for cell as it was,
and the terminal's settings as they were at the end."""

import argparse
import os
import struct
import sys
import tempfile
import time
import unittest

from harness import Session, make_drive

BIN = None


def shown(screen):
    """A screen as a person sees it: a terminal keeps no foreground for an erased blank, and black for none."""
    return [[(ch, fore if ch != " " else None, back or 0) for ch, fore, back in row] for row in screen]


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


class ChartsTerminalTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)
        self.charts = os.path.join(self.tmp.name, "charts")

    def tearDown(self):
        self.tmp.cleanup()

    def session(self):
        script = os.path.join(self.tmp.name, "run.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nstty -g > %(t)s/before\n%(p)s/plotter\nstatus=$?\nstty -g > %(t)s/after\n"
                    "exit $status\n" % {"t": self.tmp.name, "p": self.drive.programs})
        os.chmod(script, 0o755)
        return Session(self.drive, script, env={"TALMERO_CHART_DIR": self.charts})

    def pngs(self):
        return sorted(os.listdir(self.charts)) if os.path.isdir(self.charts) else []

    def wait_chart(self, s, count, menu_title, timeout=10.0):
        """Waits until the count-th chart is on the screen: its PNG written and the menu gone."""
        deadline = time.time() + timeout
        while len(self.pngs()) < count or menu_title in "\n".join(s.lines()):
            if time.time() > deadline:
                self.fail("no chart %d; screen:\n%s" % (count, s.dump()))
            time.sleep(0.1)
        time.sleep(0.3)  # the picture is written after the PNG file
        self.assertEqual(png_size(os.path.join(self.charts, self.pngs()[count - 1])), (640, 480))

    def open_menu(self, s, item, title, col):
        s.wait_for("CHARTS - MAIN MENU", row=4, col=29)
        s.send(item)
        s.key("Enter")
        s.wait_for(title, row=4, col=col)
        time.sleep(0.3)
        return shown(s.screen())

    def test_line_stacked_and_pie_charts(self):
        with self.session() as s:
            # A line graph of one category: the chooser, the graph, and the menu back.
            before = self.open_menu(s, "5", "Line Graphs", 33)
            s.send("3")
            s.key("Enter")
            s.wait_for("Line Graph", row=3, col=23)
            s.wait_for(" Choose the Account you wish ", row=21, col=26)
            s.send("13")
            s.key("Enter")
            self.wait_chart(s, 1, "Choose the Account")
            s.send(" ")
            s.wait_for("Line Graphs", row=4, col=33)
            time.sleep(0.3)
            self.assertEqual(shown(s.screen()), before, s.dump())
            s.send("4")
            s.key("Enter")

            # The stacked bars of all categories.
            before = self.open_menu(s, "3", "Stacked Bar Charts", 28)
            s.send("1")
            s.key("Enter")
            self.wait_chart(s, 2, "Stacked Bar Charts")
            s.send(" ")
            s.wait_for("Stacked Bar Charts", row=4, col=28)
            time.sleep(0.3)
            self.assertEqual(shown(s.screen()), before, s.dump())
            s.send("4")
            s.key("Enter")

            # The expenditure pie.
            before = self.open_menu(s, "4", "Pie Charts", 33)
            s.send("2")
            s.key("Enter")
            self.wait_chart(s, 3, "Pie Charts")
            s.send(" ")
            s.wait_for("Pie Charts", row=4, col=33)
            time.sleep(0.3)
            self.assertEqual(shown(s.screen()), before, s.dump())
            s.send("!")
            s.wait_for("CHARTS - MAIN MENU", row=4, col=29)
            s.send("!")
            self.assertEqual(s.wait_exit(), 0)
        with open(os.path.join(self.tmp.name, "before")) as b, open(os.path.join(self.tmp.name, "after")) as a:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(len(self.pngs()), 3)
        self.assertEqual(self.drive.started(), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
