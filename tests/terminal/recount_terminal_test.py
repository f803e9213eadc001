"""recount in a real terminal on the demo accounts: its menu, item 2 chosen with the arrow keys, the two
progress windows (the first one, which stands only while the balances are calculated, is read back from the
terminal's output stream), the sums re-created, talmero afterwards, and a mouse click (an xterm SGR pointer
report written into the pane) choosing the item that leaves."""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from harness import ScreenAssertions, Session, make_drive

BIN = None
NORMAL, TITLE, MESSAGE = (15, 1), (14, 4), (0, 7)  # the demo accounts' colours
HIGHLIGHT = 14  # NormalFore 15 gives a yellow highlight
BAR = (0, 7)    # a bright foreground gives a black bar on it
SHADOW = (8, 0)

MENU_TEXTS = [
    (4, 24, " CURRENT BALANCE RE-CALCULATION ", TITLE),
    (6, 20, "This program re-creates all balances.", (HIGHLIGHT, NORMAL[1])),
    (7, 20, "If start balances have been corrupted it is", (HIGHLIGHT, NORMAL[1])),
    (8, 20, "necessary to re-input them, so if this is the", (HIGHLIGHT, NORMAL[1])),
    (9, 20, "case, have them ready before proceeding further.", (HIGHLIGHT, NORMAL[1])),
    (11, 20, "It is advisable to make a back-up copy", (HIGHLIGHT, NORMAL[1])),
    (12, 20, "of your database before running this program.", (HIGHLIGHT, NORMAL[1])),
    (15, 20, " Do you wish to: ", MESSAGE),
    (17, 24, "Re-enter Start Balances ........ 1", BAR),
    (18, 24, "Use existing Start Balances .... 2", NORMAL),
    (20, 24, "Return to Main Menu ............ 3", NORMAL),
]


def menu_char(row, col):
    """The character that the menu screen shows at row, col."""
    if row in (2, 24) and 10 <= col <= 71:
        return {10: "\u2552" if row == 2 else "\u2558", 71: "\u2555" if row == 2 else "\u255b"}.get(col, "\u2550")
    if 3 <= row <= 23 and col in (10, 71):
        return "\u2502"
    for r, c, text, _ in MENU_TEXTS:
        if r == row and c <= col < c + len(text):
            return text[col - c]
    return " "


def pointer(s, col, row, button=35, release=False):
    """An SGR mouse report: 35 a movement with no button down, 0 the left button."""
    s.send_bytes(b"\x1b[<%d;%d;%d%s" % (button, col, row, b"m" if release else b"M"))


def record_units(data, n):
    return struct.unpack_from("<q", data, (n - 1) * 10)[0]


class RecountTerminalTest(ScreenAssertions, unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)
        self.demo = {name: self.drive.read(name) for name in ("bals.dta", "anals.dta", "YEAR.dta", "accs.dta")}

    def tearDown(self):
        self.tmp.cleanup()

    def bar_row(self, s):
        rows = [r for r in (17, 18, 20) if s.cell(r, 25)[1:] == BAR]
        return rows[0] if len(rows) == 1 else rows

    def wait_bar(self, s, row, timeout=5.0):
        deadline = time.time() + timeout
        while self.bar_row(s) != row:
            if time.time() > deadline:
                self.fail("the bar is not on row %d but %r\n%s" % (row, self.bar_row(s), s.dump()))
            time.sleep(0.05)
        for col in range(24, 58):
            self.assertEqual(s.cell(row, col)[1:], BAR, "row %d col %d\n%s" % (row, col, s.dump()))
        self.assertEqual(s.cell(row, 58)[2], NORMAL[1])

    def wait_menu(self, s):
        s.wait_for("Return to Main Menu ............ 3", row=20, col=24)
        self.wait_bar(s, 17)

    def final_row(self, s, text, col):
        """The row on which text stands at col once the program has ended (the shell below may have scrolled)."""
        s.wait_exit()
        rows = [i + 1 for i, line in enumerate(s.lines()) if line[col - 1:col - 1 + len(text)] == text]
        self.assertEqual(len(rows), 1, s.dump())
        return rows[0]

    def test_item_2_by_the_arrow_keys_recreates_the_sums(self):
        # Damage the derived sums: zero category totals (as an interrupted run would leave them), current
        # balances off, a month table of nonsense. The run must give back the demo's consistent files.
        bals = bytearray(self.demo["bals.dta"])
        for n in range(15, 59):
            struct.pack_into("<q", bals, (n - 1) * 10, 0 if n <= 44 else 123)
        with open(self.drive.path("bals.dta"), "wb") as f:
            f.write(bals)
        with open(self.drive.path("anals.dta"), "wb") as f:
            f.write(b"\x11" * 3600)
        stream = os.path.join(self.tmp.name, "output")

        with Session(self.drive, "recount") as s:
            subprocess.run(["tmux", "-L", s.socket, "pipe-pane", "-O", "-t", s.target,
                            "cat >> %s" % stream], check=True)
            self.wait_menu(s)
            for row, col, text, colours in MENU_TEXTS:
                self.assertText(s, row, col, text, colours)
            self.assertEqual(s.text(2, 10, 62), "\u2552" + "\u2550" * 60 + "\u2555")
            self.assertEqual(s.text(24, 10, 62), "\u2558" + "\u2550" * 60 + "\u255b")
            self.assertEqual(s.cell(14, 10), ("\u2502", *NORMAL))
            self.assertEqual(s.cell(14, 71), ("\u2502", *NORMAL))
            # No shadow: black beside and below the frame.
            for row, col in ((3, 72), (13, 73), (25, 12), (25, 60)):
                self.assertIn(s.cell(row, col)[2], (0, None), "row %d col %d" % (row, col))
            for keys, row in ((["Down"], 18), (["Down"], 20), (["Down"], 20), (["Up"], 18)):
                s.key(*keys)
                self.wait_bar(s, row)
            s.key("Enter")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
            # The monthly window stays up while talmero starts.
            top = self.final_row(s, " monthly balances ", 29) - 4
            self.assertText(s, top + 3, 29, " Please wait while ", NORMAL)
            self.assertText(s, top + 4, 29, " monthly balances ", NORMAL)
            self.assertText(s, top + 5, 29, "  are calculated  ", NORMAL)
            self.assertEqual(s.text(top, 24, 30), "\u2552" + "\u2550" * 28 + "\u2555")
            self.assertEqual(s.text(top + 8, 24, 30), "\u2558" + "\u2550" * 28 + "\u255b")
            self.assertEqual(s.text(top + 9, 24, 32), " " * 32)  # no shadow, and the menu is gone
            self.assertIn(s.cell(top + 4, 54)[2], (0, None))

        with open(stream, "rb") as f:
            shown = f.read().decode("utf-8", "replace")
        # The terminal is sent only the cells that change: the second window rewrites "current" as "monthly".
        balances = shown.find("current balances")
        self.assertGreater(balances, 0, "the balances window never reached the terminal")
        self.assertGreaterEqual(shown.rfind("Please wait while", 0, balances), 0)
        self.assertGreater(shown.find("monthly", balances), balances)

        self.assertEqual(self.drive.read("bals.dta"), self.demo["bals.dta"])
        self.assertEqual(self.drive.read("anals.dta"), self.demo["anals.dta"])
        self.assertEqual(self.drive.read("YEAR.dta"), self.demo["YEAR.dta"])
        self.assertEqual(self.drive.read("accs.dta"), self.demo["accs.dta"])
        self.assertNotEqual(record_units(self.demo["bals.dta"], 15), 0)  # the demo has a category 1 total
        self.assertEqual(sorted(n for n in os.listdir(self.drive.accounts) if n.endswith(".new")), [])

    def test_a_mouse_click_chooses_an_item(self):
        with Session(self.drive, "recount") as s:
            self.wait_menu(s)
            pointer(s, 40, 10)  # over the introduction: nothing
            pointer(s, 40, 18)  # over item 2
            self.wait_bar(s, 18)
            pointer(s, 41, 19)  # the empty row between the items: nothing
            pointer(s, 41, 16)
            time.sleep(0.3)
            self.wait_bar(s, 18)
            pointer(s, 57, 20)  # the last cell of item 3
            self.wait_bar(s, 20)
            pointer(s, 30, 20, button=0)
            pointer(s, 30, 20, button=0, release=True)
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
            top = self.final_row(s, "   Please wait     ", 30) - 4
            self.assertText(s, top + 4, 30, "   Please wait     ", MESSAGE)
            self.assertEqual(s.text(top, 24, 30), "\u2552" + "\u2550" * 28 + "\u2555")
            self.assertEqual(s.cell(top + 3, 24)[1:], MESSAGE)
            # The hand-drawn shadow: what the menu showed there, in dark grey on black.
            shadow = [(r, c) for r in range(9, 18) for c in (54, 55)] + [(17, c) for c in range(25, 54)]
            for row, col in shadow:
                ch, fore, back = s.cell(row + top - 8, col)
                self.assertEqual(ch, menu_char(row, col), "row %d col %d\n%s" % (row, col, s.dump()))
                self.assertEqual(back, SHADOW[1], "row %d col %d" % (row, col))
                if ch != " ":
                    self.assertEqual(fore, SHADOW[0], "row %d col %d" % (row, col))
            # Beyond it the menu as it was.
            self.assertEqual(s.cell(top + 1, 56), (menu_char(9, 56), HIGHLIGHT, NORMAL[1]))
        for name, data in self.demo.items():
            self.assertEqual(self.drive.read(name), data, name)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
