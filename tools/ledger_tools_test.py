#!/usr/bin/env python3
"""The ledger journal and the CSV of talmero-data export, read by the real
hledger and Ledger: on the demo set, on a generated one and on a demo set with
odd records, every asset and liability account ends at its current balance of
bals.dta, every income and expenses account at its category total with the
sign turned round, the opening balances are the start balances on the start
date, and Ledger reports the same balances as hledger."""

import argparse
import csv
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from decimal import Decimal

COMMODITY = "£"


# The journal is UTF-8; hledger reads it only in a UTF-8 locale.
ENVIRONMENT = dict(os.environ, LC_ALL="C.UTF-8")


def run(*command, stdin=None):
    done = subprocess.run(command, capture_output=True, text=True, input=stdin, env=ENVIRONMENT, encoding="utf-8")
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done


def amount(text):
    text = text.strip().replace(COMMODITY, "").replace(",", "")
    return Decimal(text) if text else Decimal(0)


def hledger_balances(journal, *query):
    out = run("hledger", "-f", journal, "balance", "-O", "csv", *query).stdout
    rows = list(csv.reader(io.StringIO(out)))
    return {account: amount(balance) for account, balance in rows[1:] if account != "total"}


def ledger_balances(journal):
    out = run("ledger", "-f", journal, "--pedantic", "balance", "--flat", "--no-total", "--format",
              "%(account)\t%(scrub(display_total))\n").stdout
    balances = {}
    for line in out.splitlines():
        account, _, balance = line.partition("\t")
        balances[account] = amount(balance)
    return balances


def nonzero(balances):
    return {name: value for name, value in balances.items() if value != 0}


class Set:
    """A set of accounts on disk and what talmero-data exports of it."""

    def __init__(self, tool, directory):
        self.tool, self.directory = tool, directory
        self.data = json.loads(run(tool, "export", directory, "--format", "json").stdout, parse_float=Decimal)
        self.journal = os.path.join(directory + ".journal")
        done = run(tool, "export", directory, "--format", "ledger")
        with open(self.journal, "w", encoding="utf-8") as f:
            f.write(done.stdout)
        self.warnings = done.stderr

    def names(self, renamed=None):
        """Journal account names by the number of the heading (1-44)."""
        renamed = renamed or {}
        names = {}
        for a in self.data["accounts"]:
            n = a["account"]
            names[n] = renamed.get(n, ("assets:" if n <= 7 else "liabilities:") + a["name"])
        for c in self.data["categories"]:
            n = c["category"] + 14
            names[n] = renamed.get(n, ("income:" if c["kind"] == "income" else "expenses:") + c["name"])
        return names


def check_balances(s, renamed=None):
    names = s.names(renamed)
    # The journal proves itself: declared accounts and commodity, balance
    # assertions at the start and after the last transaction, dates in order.
    run("hledger", "-f", s.journal, "check", "--strict", "assertions", "ordereddates")
    balances = hledger_balances(s.journal)
    for a in s.data["accounts"]:
        got = balances.get(names[a["account"]], Decimal(0))
        assert got == a["current_balance"], (names[a["account"]], got, a["current_balance"])
    for c in s.data["categories"]:
        got = balances.get(names[c["category"] + 14], Decimal(0))
        assert got == -c["total"], (names[c["category"] + 14], got, c["total"])

    # The opening balances: the start balances, on the start date.
    opening = hledger_balances(s.journal, "desc:^Opening balances$")
    for a in s.data["accounts"]:
        got = opening.get(names[a["account"]], Decimal(0))
        assert got == a["start_balance"], (names[a["account"]], got, a["start_balance"])
    printed = run("hledger", "-f", s.journal, "print", "desc:^Opening balances$").stdout
    assert printed.startswith(s.data["start_date"] + " Opening balances"), printed

    assert nonzero(ledger_balances(s.journal)) == nonzero(balances), (ledger_balances(s.journal), balances)


# A rules file of a few lines: the transactions and the dated start balances
# of the CSV make every account end at its current balance.
CSV_RULES = """skip 1
fields kind, record, date, description, amount, account, account_name, category, category_name, link
account1 account:%account
account2 equity:other
if %kind ^(category total|current balance)$
  skip
"""


def check_csv(s):
    text = run(s.tool, "export", s.directory, "--format", "csv").stdout
    rows = list(csv.DictReader(io.StringIO(text, newline="")))
    starts = [r for r in rows if r["kind"] == "start balance"]
    assert len(starts) == 14 and all(r["date"] == s.data["start_date"] for r in starts), starts
    path = s.directory + ".csv"
    with open(path, "w", newline="", encoding="utf-8") as f:
        f.write(text)
    with open(path + ".rules", "w") as f:
        f.write(CSV_RULES)
    balances = hledger_balances(path, "--rules-file", path + ".rules", "account:")
    for a in s.data["accounts"]:
        got = balances.get(f"account:{a['account']}", Decimal(0))
        assert got == a["current_balance"], (a["account"], got, a["current_balance"])


def put_heading(directory, record, text):
    with open(os.path.join(directory, "HEADS.dat"), "r+b") as f:
        f.seek((record - 1) * 20)
        f.write(text.encode("cp437").ljust(20, b" "))


def odd_demo_set(tool, directory):
    """The demo set with a colon, blanks in a row, an empty name and two names
    alike among the headings, a date that is no date and a broken link; none
    of them changes an amount."""
    run(tool, "demo", directory)
    put_heading(directory, 1, "Current:Account")
    put_heading(directory, 2, "Deposit   Account")
    put_heading(directory, 3, "")
    put_heading(directory, 9, "Credit Card")
    path = os.path.join(directory, "accs.dta")
    with open(path, "r+b") as f:
        accs = bytearray(f.read())
        last = struct.unpack_from("<h", accs, 0)[0]
        f.seek(54)
        f.write(b"3113x0")
        pair = next(r for r in range(2, last) if struct.unpack_from("<h", accs, (r - 1) * 54 + 50)[0] == r + 1)
        f.seek((pair - 1) * 54 + 50)
        f.write(struct.pack("<h", 30000))
    renamed = {1: "assets:Current Account", 2: "assets:Deposit Account", 3: "assets:account 3",
               8: "liabilities:Credit Card (8)", 9: "liabilities:Credit Card (9)"}
    expected = [
        'accs.dta record 2: the date "3113x0" is no date; it is written on the start date 1990-04-01',
        f"accs.dta record {pair}: the link 30000 points at no transaction",
        f"accs.dta record {pair + 1}: the link {pair} points at a record that does not link back",
        'HEADS.dat record 1: the name "Current:Account" holds a colon; the journal calls it assets:Current Account',
        'HEADS.dat record 2: the name "Deposit   Account" holds blanks in a row',
        'HEADS.dat record 3: the name "" is empty; the journal calls it assets:account 3',
        'HEADS.dat record 8: the name "Credit Card" is the name of another account too',
        'HEADS.dat record 9: the name "Credit Card" is the name of another account too',
    ]
    return renamed, expected


# Texts of the data files that are journal syntax in hledger or Ledger: a
# date, a tag, a bracket date, a comment start, a payee's end, a status or a
# code. Each goes into the text of a transaction of its own (the description)
# and into the second half of a linked pair (a posting comment).
HOSTILE_TEXTS = [
    "date:2099-01-01", "[2099/01/01]", "Ref [13/13]", "date: next week", "Shop ; evil:tag", "date2:2099-01-01",
    "[=2099/01/01]", ":evil:tag:", "key:: 2+2", "Note  ; key: value", "A|B payee", "=2099-01-01 x", "* cleared",
    "! pending", "(code) text", "  ; leading", "include /etc/passwd", "tag:x, other:y", "[2099-01-01=2099-02-02]",
    "Price @ 5 == 3", "; a:b [1/1] | c:d ;", "payee:Evil",
]
# Dates that are no dates and syntax too, written as a comment on the
# transaction line.
HOSTILE_DATES = ["[13/1]", "d:2099", ";x:y z", "[=1/1]"]
FULL_WIDTH = str.maketrans({";": "\uff1b", ":": "\uff1a", "[": "\uff3b", "]": "\uff3d", "|": "\uff5c"})


def put_text(accs, record, text):
    accs[(record - 1) * 54 + 6:(record - 1) * 54 + 36] = text.encode("cp437").ljust(30, b" ")


def postings(journal):
    """Every posting that moves an amount, as both tools read it: date, account, amount, sorted."""
    hl = [(row[1], row[4], amount(row[5])) for row in
          list(csv.reader(io.StringIO(run("hledger", "-f", journal, "register", "-O", "csv").stdout)))[1:]]
    ld = [(row[0].replace("/", "-"), row[3], Decimal(row[5])) for row in
          csv.reader(io.StringIO(run("ledger", "-f", journal, "--pedantic", "csv").stdout))]
    # The assertions' postings of no amount: Ledger lists none of them.
    return sorted(p for p in hl if p[2] != 0), sorted(p for p in ld if p[2] != 0)


def check_hostile_texts(tool, top):
    """The demo set with hostile texts and dates, beside the same set with
    plain texts in their places: both journals read, every posting keeps its
    date, account and amount, no tag appears, and each text is its
    transaction's whole description."""
    sets = {}
    for kind in ("plain", "hostile"):
        directory = os.path.join(top, kind)
        run(tool, "demo", directory)
        path = os.path.join(directory, "accs.dta")
        with open(path, "rb") as f:
            accs = bytearray(f.read())
        last = struct.unpack_from("<h", accs, 0)[0]
        link = lambda r: struct.unpack_from("<h", accs, (r - 1) * 54 + 50)[0]
        value = lambda r: struct.unpack_from("<q", accs, (r - 1) * 54 + 36)[0]
        singles = [r for r in range(2, last + 1) if link(r) == 0 and value(r) != 0]
        pairs = [r for r in range(2, last) if link(r) == r + 1 and link(r + 1) == r and value(r) and value(r + 1)]
        assert len(singles) > len(HOSTILE_TEXTS) + len(HOSTILE_DATES) and len(pairs) >= len(HOSTILE_TEXTS)
        described = {}
        for i, text in enumerate(HOSTILE_TEXTS):
            text = text if kind == "hostile" else f"Plain text {i}"
            put_text(accs, singles[i], text)
            put_text(accs, pairs[i] + 1, text)
            described[singles[i]] = text
        for i, date in enumerate(HOSTILE_DATES):
            r = singles[len(HOSTILE_TEXTS) + i]
            accs[(r - 1) * 54:(r - 1) * 54 + 6] = (date if kind == "hostile" else f"xxxxx{i}").encode()
        with open(path, "wb") as f:
            f.write(accs)
        s = Set(tool, directory)
        run("hledger", "-f", s.journal, "check", "--strict")
        sets[kind] = (s, described)
    plain, hostile = sets["plain"][0], sets["hostile"][0]
    hl, ld = postings(hostile.journal)
    assert (hl, ld) == postings(plain.journal), "a posting moved"
    assert hl == ld, "hledger and Ledger read different postings"
    assert "2099" not in "".join(date for date, _, _ in hl)
    assert run("hledger", "-f", hostile.journal, "tags").stdout == "", run("hledger", "-f", hostile.journal, "tags").stdout
    assert run("ledger", "-f", hostile.journal, "tags").stdout == "", run("ledger", "-f", hostile.journal, "tags").stdout
    # The descriptions whole, as the texts read, in both tools.
    printed = json.loads(run("hledger", "-f", hostile.journal, "print", "-O", "json").stdout)
    descriptions = {t["tdescription"] for t in printed}
    payees = set(run("ledger", "-f", hostile.journal, "payees").stdout.splitlines())
    for text in HOSTILE_TEXTS:
        shown = text.lstrip(" ").translate(FULL_WIDTH)
        assert shown in descriptions, (shown, sorted(descriptions))
        assert shown in payees, (shown, sorted(payees))
    # The pair's texts are the comments of their postings, whole.
    comments = {p["pcomment"].strip() for t in printed for p in t["tpostings"]}
    for text in HOSTILE_TEXTS:
        assert text.lstrip(" ").translate(FULL_WIDTH) in comments, text


def fails(*command):
    done = subprocess.run(command, capture_output=True, text=True, env=ENVIRONMENT, encoding="utf-8")
    return done.returncode != 0 and "assert" in (done.stdout + done.stderr).lower()


def check_disagreeing_files(tool, top):
    """A set whose bals.dta does not agree with its transactions: a journal
    that both tools refuse on its assertions, and a warning naming the rule."""
    for record, rule in ((45, "current-balances"), (27, "category-totals")):
        directory = os.path.join(top, "disagree-%d" % record)
        run(tool, "demo", directory)
        with open(os.path.join(directory, "bals.dta"), "r+b") as f:
            f.seek((record - 1) * 10)
            value = struct.unpack("<q", f.read(8))[0]
            f.seek((record - 1) * 10)
            f.write(struct.pack("<q", value + 100))
        s = Set(tool, directory)
        assert "rule " + rule + "; recount repairs it" in s.warnings, s.warnings
        assert fails("hledger", "-f", s.journal, "check", "assertions"), rule
        assert fails("ledger", "-f", s.journal, "balance"), rule


def check_letters_commodity(tool, top):
    """A commodity of letters is spaced from the number, and the journal still
    proves itself in both tools."""
    directory = os.path.join(top, "demo")
    text = run(tool, "export", directory, "--format", "ledger", "--commodity", "GBP").stdout
    assert "    assets:Current Account  GBP 1250.43 = GBP 1250.43\n" in text, text[:2000]
    path = os.path.join(top, "gbp.journal")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    run("hledger", "-f", path, "check", "--strict", "assertions", "ordereddates")
    run("ledger", "-f", path, "--pedantic", "balance")


def carry_forward(earlier, later):
    """Makes later start where earlier ended, as rollover does: the headings
    copied, each start balance of later earlier's current balance, its
    current balance moving by as much, so that later stays consistent."""
    shutil.copyfile(os.path.join(earlier, "HEADS.dat"), os.path.join(later, "HEADS.dat"))
    with open(os.path.join(earlier, "bals.dta"), "rb") as f:
        old = f.read()
    ended = [struct.unpack_from("<q", old, (44 + a) * 10)[0] for a in range(14)]
    path = os.path.join(later, "bals.dta")
    with open(path, "rb") as f:
        new = bytearray(f.read())
    for a in range(14):
        start = struct.unpack_from("<q", new, a * 10)[0]
        current = struct.unpack_from("<q", new, (44 + a) * 10)[0]
        struct.pack_into("<q", new, a * 10, ended[a])
        struct.pack_into("<q", new, (44 + a) * 10, current - start + ended[a])
    with open(path, "wb") as f:
        f.write(new)


def check_chain(tool, sample_tool, top):
    """Two years carried forward as one journal: it proves itself in both
    tools, every account ends at the last year's current balance (never
    doubled), each category holds both years' totals; years that do not meet
    are refused, naming the accounts that differ."""
    first = os.path.join(top, "chain-1990")
    run(tool, "demo", first)
    second = os.path.join(top, "chain-1999")
    os.mkdir(second)
    run(sample_tool, second, "500", "3")
    carry_forward(first, second)
    assert run(tool, "check", second).returncode == 0
    done = run(tool, "export", first, second, "--format", "ledger")
    assert done.stderr == "", done.stderr
    journal = os.path.join(top, "chain.journal")
    with open(journal, "w", encoding="utf-8") as f:
        f.write(done.stdout)
    assert done.stdout.count(" Opening balances\n") == 1 and " Balances carried forward\n" in done.stdout
    run("hledger", "-f", journal, "check", "--strict", "assertions", "ordereddates")
    balances = hledger_balances(journal)
    assert nonzero(ledger_balances(journal)) == nonzero(balances)
    years = [json.loads(run(tool, "export", d, "--format", "json").stdout, parse_float=Decimal) for d in (first, second)]
    for a in years[1]["accounts"]:
        name = ("assets:" if a["account"] <= 7 else "liabilities:") + a["name"]
        assert balances.get(name, Decimal(0)) == a["current_balance"], (name, balances.get(name), a)
    for c in years[1]["categories"]:
        name = ("income:" if c["kind"] == "income" else "expenses:") + c["name"]
        both = sum(y["categories"][c["category"] - 1]["total"] for y in years)
        assert balances.get(name, Decimal(0)) == -both, (name, balances.get(name), both)

    # A year that does not start where the one before ended.
    with open(os.path.join(second, "bals.dta"), "r+b") as f:
        f.write(struct.pack("<q", 0))
    done = subprocess.run([tool, "export", first, second, "--format", "ledger"], capture_output=True, text=True)
    assert done.returncode == 1 and done.stdout == "", done
    assert "does not carry" in done.stderr and "account 1 (" in done.stderr, done.stderr
    assert "the years do not meet" in done.stderr, done.stderr
    done = subprocess.run([tool, "export", first, second, "--format", "csv"], capture_output=True, text=True)
    assert done.returncode == 2 and "only --format=ledger joins several years" in done.stderr, done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--sample-tool", required=True)
    args = parser.parse_args()
    for tool in ("hledger", "ledger"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed (scripts/install-deps installs it)", file=sys.stderr)
            return 1
    tool = os.path.join(args.bin, "talmero-data")
    with tempfile.TemporaryDirectory(prefix="talmero-ledger-") as top:
        demo = os.path.join(top, "demo")
        run(tool, "demo", demo)
        generated = os.path.join(top, "generated")
        os.mkdir(generated)
        run(args.sample_tool, generated, "3000", "17")
        for directory in (demo, generated):
            s = Set(tool, directory)
            assert s.warnings == "", s.warnings
            check_balances(s)
            check_csv(s)
        # The demo set's current account, as the journal gives it.
        assert hledger_balances(Set(tool, demo).journal)["assets:Current Account"] == Decimal("4690.25")
        # The generated set has outstanding cheques: pending, with a code.
        with open(Set(tool, generated).journal, encoding="utf-8") as f:
            assert " ! (" in f.read()

        odd = os.path.join(top, "odd")
        renamed, expected = odd_demo_set(tool, odd)
        s = Set(tool, odd)
        for warning in expected:
            assert "talmero-data: warning: " + warning in s.warnings, (warning, s.warnings)
        assert len(s.warnings.splitlines()) == len(expected), s.warnings
        check_balances(s, renamed)
        check_hostile_texts(tool, top)
        check_disagreeing_files(tool, top)
        check_letters_commodity(tool, top)
        check_chain(tool, args.sample_tool, top)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
