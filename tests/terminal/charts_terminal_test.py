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


# The charts of the symbols test: menu item, chart item, category (or None), and texts of the chart that must stand
# as characters on the screen: (text, first row, last row) with rows counted from 1.
SYMBOL_CHARTS = [
    ("columns", "1", "1", None, [("Income and Expenditure for Year 1990/91", 1, 2), ("EXPENDITURE", 1, 8),
                                 ("INCOME", 14, 25), ("Total = \u00a3 17692", 14, 25), ("Total = \u00a3 12138", 1, 8),
                                 ("20000", 1, 8)]),
    ("bars", "2", "1", None, [("Income and Expenditure for Year 1990/91", 1, 2), ("Salary", 2, 6),
                              ("Gifts Given", 20, 25), ("Pounds", 18, 25)]),
    ("stacked", "3", "1", None, [("Income and Expenditure for Year 1990/91", 1, 2), ("INCOME", 1, 8),
                                 ("EXPENDITURE", 18, 25), ("April", 18, 25), ("Salary", 4, 8)]),
    ("pie", "4", "2", None, [("Expenditure for Year 1990/91", 1, 2), ("Total Expenditure = \u00a3 12138", 1, 4),
                             ("31.7%", 5, 15), ("Bank Charges", 20, 25)]),
    ("lines", "5", "3", "13", [("1990/91", 1, 2), ("Total = \u00a3 2260", 1, 5), ("250", 2, 6)]),
]

# A category name from the data files holding escape, bell, the 8-bit CSI and a line feed, and the PC characters
# that show them.
HOSTILE_NAME = b"Fo\x1b[2J\x07d\x9b\x0a"
HOSTILE_SHOWN = "Fo\u2190[2J\u2022d\u00a2\u25d9"


class SymbolChartsTerminalTest(unittest.TestCase):
    """Charts in a terminal without pictures: Unicode symbols with every text of the chart written as characters."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)
        # Category 13 is heads.dat record 27, its name the first 20 bytes.
        with open(self.drive.path("HEADS.dat"), "r+b") as f:
            f.seek(26 * 20)
            f.write(HOSTILE_NAME.ljust(20, b" "))

    def tearDown(self):
        self.tmp.cleanup()

    def show(self, s, menu, item, category, menu_row=4):
        s.wait_for("CHARTS - MAIN MENU", row=menu_row)
        s.send(menu)
        s.key("Enter")
        time.sleep(0.3)
        s.send(item)
        s.key("Enter")
        if category:
            s.wait_for(" Choose the Account you wish ", row=21, col=26)
            s.send(category)
            s.key("Enter")

    def leave(self, s):
        s.send(" ")
        time.sleep(0.3)
        s.send("!")

    def test_every_chart_kind_has_its_texts_as_characters(self):
        with Session(self.drive, "plotter", env={"TALMERO_GRAPHICS": "symbols"}) as s:
            for name, menu, item, category, texts in SYMBOL_CHARTS:
                self.show(s, menu, item, category)
                s.wait_for(texts[0][0], timeout=15)
                time.sleep(0.5)
                lines = s.lines()
                for text, first, last in texts:
                    rows = [i + 1 for i, line in enumerate(lines) if text in line]
                    self.assertTrue(rows and first <= rows[0] <= last, "%s: %r on rows %s\n%s"
                                    % (name, text, rows, s.dump()))
                if name == "lines":
                    # The name of the chosen category heads the chart, each byte as its PC character: nothing
                    # of it acted on the terminal (no screen cleared, no line fed, no bell).
                    self.assertIn(HOSTILE_SHOWN, lines[0], s.dump())
                    self.assertIn("Total = \u00a3 2260", "\n".join(lines[:5]))
                self.leave(s)
            s.wait_for("CHARTS - MAIN MENU", row=4, col=29)
            s.send("!")
            self.assertEqual(s.wait_exit(), 0)

    def test_a_larger_window_gives_a_larger_chart_with_the_hint_under_it(self):
        # 100 x 40 cells of 10 x 20 pixels: a 4:3 picture 100 columns by 37 rows from row 2, the hint on row 40.
        # The menu stands in the middle of the window (its title 7 rows lower than at 80 x 25).
        with Session(self.drive, "plotter", env={"TALMERO_GRAPHICS": "symbols"}, width=100, height=40) as s:
            self.show(s, "1", "1", None, menu_row=11)
            s.wait_for("Income and Expenditure for Year 1990/91", timeout=15)
            time.sleep(0.5)
            raw = s._tmux("capture-pane", "-p", "-t", s.target).split("\n")
            # The chart area's frame from the first column to the last.
            self.assertEqual((raw[1][0], raw[1].rstrip()[99:]), ("\u258f", "\u2595"), "\n".join(raw))
            self.assertIn("set TALMERO_CHART_DIR to a directory", raw[39])
            self.assertTrue(any("Income and Expenditure for Year 1990/91" in line for line in raw[1:4]))
            self.leave(s)

    def test_a_chart_is_drawn_again_at_the_new_size_when_the_window_changes(self):
        for menu, item, title in (("1", "1", "Income and Expenditure for Year 1990/91"), ("4", "1", None)):
            with self.subTest(menu=menu), Session(self.drive, "plotter", env={"TALMERO_GRAPHICS": "symbols"}) as s:
                self.show(s, menu, item, None)
                time.sleep(1.0)
                before = s._tmux("capture-pane", "-p", "-t", s.target)
                for width, height in ((100, 30), (70, 20), (80, 25)):
                    s._tmux("resize-window", "-t", s.target, "-x", str(width), "-y", str(height))
                    # Drawn for this size: the picture's left edge where a 4:3 picture of this height
                    # starts, every row of the window drawn, the title there.
                    deadline = time.time() + 10
                    while True:
                        lines = s._tmux("capture-pane", "-p", "-t", s.target).split("\n")[:height]
                        drawn = sum(1 for line in lines if line.strip())
                        edge = min([line.find("\u258f") for line in lines if "\u258f" in line] or [-1])
                        if drawn >= height - 1 and edge == {100: 10, 70: 8, 80: 7}[width] and \
                                (title is None or any(title in line for line in lines)):
                            break
                        self.assertLess(time.time(), deadline, "%dx%d:\n%s" % (width, height, "\n".join(lines)))
                        time.sleep(0.1)
                time.sleep(0.3)
                self.assertEqual(s._tmux("capture-pane", "-p", "-t", s.target), before)
                self.leave(s)

    def test_dark_green_stays_dark(self):
        # The stacked chart's area is the PC's dark green: on 16 colours (TERM=xterm describes 8) the standard dark
        # green, never the bright one; on 256 the nearest of the colour cube (0, 175, 0).
        for term, green in [("xterm", 2), ("xterm-256color", 34)]:
            with Session(self.drive, "plotter", env={"TALMERO_GRAPHICS": "symbols", "TERM": term}) as s:
                self.show(s, "3", "1", None)
                s.wait_for("Income and Expenditure for Year 1990/91", timeout=15)
                time.sleep(0.5)
                # Rows 2 and 3 between the frame's sides: nothing but the chart area.
                backs = {back for row in s.screen()[1:3] for ch, fore, back in row[8:71]}
                self.assertEqual(backs, {green}, "%s\n%s" % (term, s.dump()))
                self.leave(s)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
