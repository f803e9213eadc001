"""amend in a real terminal: the start-balance screen, one balance changed and saved, the bytes of bals.dta."""

import argparse
import os
import struct
import sys
import tempfile
import unittest

from harness import ScreenAssertions, Session, make_drive

BIN = None
# The demo accounts' colours (fore, back).
NORMAL, TITLE, MESSAGE, VALUE, VALUE2 = (15, 1), (14, 4), (0, 7), (0, 3), (15, 5)
HIGHLIGHT = (14, 1)  # NormalFore 15 gives a yellow highlight
TITLE_TEXT = "TALMERO - STARTING BALANCES - AMENDMENT"


def amount_record(units):
    """An AmountRecord: the 64-bit count of ten-thousandths and two blanks."""
    return struct.pack("<q", units) + b"  "


def record_units(data, n):
    return struct.unpack_from("<q", data, (n - 1) * 10)[0]


def with_records(data, changes):
    out = bytearray(data)
    for n, units in changes.items():
        out[(n - 1) * 10:n * 10] = amount_record(units)
    return bytes(out)


class AmendTerminalTest(ScreenAssertions, unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = make_drive(self.tmp.name, BIN)
        self.balances = self.drive.read("bals.dta")
        self.year = self.drive.read("YEAR.dta")

    def tearDown(self):
        self.tmp.cleanup()

    def test_screen_one_balance_changed_and_saved(self):
        with Session(self.drive, "amend") as s:
            s.wait_for(TITLE_TEXT)
            self.assertEqual(s.text(1, 1, 80), "\u2552" + "\u2550" * 78 + "\u2555")
            self.assertText(s, 2, 21, TITLE_TEXT, TITLE)
            self.assertText(s, 3, 8, "1", NORMAL)
            self.assertText(s, 3, 9, "  Which Year (eg 1990/91)     ", HIGHLIGHT)
            self.assertText(s, 3, 55, "1990/91  ", VALUE)
            self.assertText(s, 4, 8, "2", NORMAL)
            self.assertText(s, 4, 9, "  What is the starting date (ddmmyy) ", HIGHLIGHT)
            self.assertText(s, 4, 58, "010490", VALUE)
            self.assertText(s, 6, 10, " Brought Forward balances:                   Current ", HIGHLIGHT)
            self.assertText(s, 7, 7, " 3  ", NORMAL)
            self.assertText(s, 7, 11, "Current Account      balance...............   1250.43", VALUE)
            self.assertText(s, 13, 7, " 9  ", NORMAL)
            self.assertText(s, 13, 11, "Share Account        balance...............   2750.00", VALUE)
            self.assertText(s, 16, 6, " 10  ", NORMAL)
            self.assertText(s, 16, 11, "Credit Card          balance...............   -432.10", VALUE2)
            self.assertText(s, 17, 11, "Mortgage             balance............... -41500.00", VALUE2)
            self.assertText(s, 22, 6, " 16  ", NORMAL)
            self.assertText(s, 22, 11, "Family Loan          balance...............   -500.00", VALUE2)
            self.assertText(s, 25, 18, " F1 abandon - F2 save - RETURN retain value ", MESSAGE)
            self.assertEqual(s.text(25, 1, 17), "\u2558" + "\u2550" * 16)
            self.assertEqual(s.text(25, 62, 19), "\u2550" * 18 + "\u255b")

            s.key("Enter", "Enter", "Enter")  # year, date, account 1 kept
            s.wait_for(" 4  Deposit Account", row=24, col=7)
            self.assertText(s, 24, 7, " 4  ", NORMAL)
            self.assertText(s, 24, 11, "Deposit Account      balance...............   3500.00", VALUE)
            self.assertText(s, 8, 54, " " * 10, VALUE)  # the field, blank for typing
            s.send("4000")
            s.key("Enter")
            s.wait_for("  Net", row=24, col=64)
            self.assertText(s, 8, 54, "   4000.00", VALUE)
            # The net of the demo start balances, -24856.31, moved by 500.00; not above 0: second colours.
            self.assertText(s, 24, 64, "  Net -24356.31", VALUE2)
            self.assertText(s, 24, 7, " 5  ", NORMAL)  # the echo of account 3

            s.key(*["Enter"] * 12)
            s.wait_for("       Are all details correct?  Y/N        ", row=25, col=18)
            self.assertText(s, 25, 18, "       Are all details correct?  Y/N        ", MESSAGE)
            s.send("y")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
            s.wait_for(" Please wait ", row=11, col=34)
            self.assertEqual(s.wait_exit(), 0)
        movement = record_units(self.balances, 46) - record_units(self.balances, 2)
        expected = with_records(self.balances, {2: 40000000, 46: 40000000 + movement})
        self.assertEqual(self.drive.read("bals.dta"), expected)
        self.assertEqual(self.drive.read("YEAR.dta"), self.year)

    def test_down_accepts_and_f2_saves(self):
        with Session(self.drive, "amend") as s:
            s.wait_for(TITLE_TEXT)
            s.key("Down", "Down")  # year and date accepted with Down
            s.wait_for(" 3  Current Account", row=24, col=7)
            s.send("-7.5")
            s.key("Down")
            s.wait_for("     -7.50", row=7, col=54)
            s.key("F2")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
        movement = record_units(self.balances, 45) - record_units(self.balances, 1)
        self.assertEqual(self.drive.read("bals.dta"), with_records(self.balances, {1: -75000, 45: -75000 + movement}))
        self.assertEqual(self.drive.read("YEAR.dta"), self.year)

    def test_f1_writes_nothing(self):
        with Session(self.drive, "amend") as s:
            s.wait_for(TITLE_TEXT)
            s.key("Enter", "Enter")
            s.send("99")
            s.key("F1")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
            self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(self.drive.read("bals.dta"), self.balances)
        self.assertEqual(self.drive.read("YEAR.dta"), self.year)

    def test_an_amount_with_a_thousands_separator_is_refused(self):
        with Session(self.drive, "amend") as s:
            s.wait_for(TITLE_TEXT)
            s.key("Enter", "Enter")
            s.wait_for(" 3  Current Account", row=24, col=7)
            s.send("1,250.00")  # pasted as a user copies it from a statement
            s.key("Enter")
            s.wait_for("Invalid amount", row=7, col=65)
            self.assertText(s, 7, 65, "Invalid amount", VALUE)
            s.send(" ")
            s.wait_for(" " * 14, row=7, col=65)
            s.send("1250.00")
            s.key("Enter")
            s.wait_for("   1250.00", row=7, col=54)
            s.key("F2")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
        movement = record_units(self.balances, 45) - record_units(self.balances, 1)
        self.assertEqual(self.drive.read("bals.dta"),
                         with_records(self.balances, {1: 12500000, 45: 12500000 + movement}))

    def test_a_paste_of_refused_keys_into_an_amount_is_taken_at_once(self):
        output = os.path.join(self.tmp.name, "output")
        with Session(self.drive, "amend") as s:
            s.wait_for(TITLE_TEXT)
            s.key("Enter", "Enter")
            s.wait_for(" 3  Current Account", row=24, col=7)
            s.record_output(output)
            s.send("q" * 1000)
            s.key("F1")
            self.assertEqual(s.wait_started(timeout=20), os.path.realpath(self.drive.accounts))
        with open(output, "rb") as f:
            self.assertEqual(f.read().count(b"\a"), 1)
        self.assertEqual(self.drive.read("bals.dta"), self.balances)

    def test_no_headings(self):
        open(self.drive.path("HEADS.dat"), "wb").close()
        with Session(self.drive, "amend") as s:
            s.wait_for(" No Headings File ")
            self.assertText(s, 6, 28, " No Headings File ", HIGHLIGHT)
            self.assertText(s, 13, 33, " Press any key ", MESSAGE)
            s.send(" ")
            self.assertEqual(s.wait_started(), os.path.realpath(self.drive.accounts))
        self.assertEqual(self.drive.read("bals.dta"), self.balances)
        self.assertEqual(self.drive.read("YEAR.dta"), self.year)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
