"""The bash completion of talmero-data (packaging/talmero-data.bash-completion): its function driven
as bash drives it (COMP_LINE, COMP_POINT, COMP_WORDS split at bash's word breaks, COMP_CWORD), and
the whole of it in a real bash under tmux, where readline quotes names and puts slashes and blanks."""

import argparse
import os
import subprocess
import sys
import tempfile
import time
import unittest

BIN = None
COMPLETION = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                          "talmero-data.bash-completion")

# The command line up to the cursor, the words bash makes of it (with its default word breaks, "="
# is a word of its own), and what the function offers.
CASES = [
    ("talmero-data ex", ["talmero-data", "ex"], ["export"]),
    ("talmero-data ", ["talmero-data", ""], ["demo", "show", "check", "export", "snapshots", "restore", "repair"]),
    ("talmero-data repair D --", ["talmero-data", "repair", "D", "--"], ["--dry-run", "--help"]),
    ("talmero-data restore D --", ["talmero-data", "restore", "D", "--"], ["--force", "--help"]),
    ("talmero-data --", ["talmero-data", "--"], ["--help", "--version"]),
    ("talmero-data export D --f", ["talmero-data", "export", "D", "--f"], ["--format="]),
    ("talmero-data export D --co", ["talmero-data", "export", "D", "--co"], ["--commodity="]),
    ("talmero-data export D --format=le", ["talmero-data", "export", "D", "--format", "=", "le"], ["ledger"]),
    ("talmero-data export D --format=", ["talmero-data", "export", "D", "--format", "="], ["csv", "json", "ledger"]),
    ("talmero-data export D --format j", ["talmero-data", "export", "D", "--format", "j"], ["json"]),
    # Each command's own values, from its own usage line.
    ("talmero-data check D --format=", ["talmero-data", "check", "D", "--format", "="], ["text", "json"]),
    ("talmero-data check D --", ["talmero-data", "check", "D", "--"], ["--format=", "--help"]),
    ("talmero-data --format json export ", ["talmero-data", "--format", "json", "export", ""],
     ["My Accounts/", "plain/"]),
    ("talmero-data check My", ["talmero-data", "check", "My"], ["My Accounts/"]),
    ("talmero-data check My\\ Acc", ["talmero-data", "check", "My\\ Acc"], ["My Accounts/"]),
    ('talmero-data check "My Acc', ["talmero-data", "check", '"My Acc'], ["My Accounts/"]),
    ("talmero-data check My\\ Accounts/", ["talmero-data", "check", "My\\ Accounts/"], ["My Accounts/DEMO/"]),
    ("talmero-data check My\\ Accounts/DEMO/", ["talmero-data", "check", "My\\ Accounts/DEMO/"],
     ["My Accounts/DEMO/inner/"]),
    ("talmero-data show My\\ Accounts/DEMO ", ["talmero-data", "show", "My\\ Accounts/DEMO", ""],
     ["accs.dta", "bals.dta"]),
    ("talmero-data show My\\ Accounts/DEMO b", ["talmero-data", "show", "My\\ Accounts/DEMO", "b"], ["bals.dta"]),
    # No set there: the file names of the help text.
    ("talmero-data show nowhere ba", ["talmero-data", "show", "nowhere", "ba"], ["bals.dta"]),
    ("talmero-data demo X --program-dir=pl", ["talmero-data", "demo", "X", "--program-dir", "=", "pl"], ["plain/"]),
    ("talmero-data demo X --", ["talmero-data", "demo", "X", "--"], ["--program-dir=", "--help"]),
    # A snapshot's id: the snapshots of the set named before it; one being made is none, and a name the
    # shell would read as more than a word is never offered.
    ("talmero-data restore My\\ Accounts/DEMO/inner ", ["talmero-data", "restore", "My\\ Accounts/DEMO/inner", ""],
     ["20261224T101500Z-recount", "20261225T080000Z-amend"]),
    ("talmero-data restore My\\ Accounts/DEMO/inner 20261225",
     ["talmero-data", "restore", "My\\ Accounts/DEMO/inner", "20261225"],
     ["20261225T080000Z-amend"]),
    ("talmero-data restore plain ", ["talmero-data", "restore", "plain", ""], []),
    # A file is no directory; a second operand of check is nothing.
    ("talmero-data check note", ["talmero-data", "check", "note"], []),
    ("talmero-data check plain ", ["talmero-data", "check", "plain", ""], []),
]


def bash_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


class CompletionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.top = cls.tmp.name
        os.makedirs(os.path.join(cls.top, "My Accounts", "DEMO", "inner"))
        os.makedirs(os.path.join(cls.top, "plain"))
        for name in ("bals.dta", "accs.dta"):
            open(os.path.join(cls.top, "My Accounts", "DEMO", name), "w").close()
        open(os.path.join(cls.top, "note"), "w").close()
        snapshots = os.path.join(cls.top, "My Accounts", "DEMO", "inner", "snapshots")
        for name in ("20261224T101500Z-recount", "20261225T080000Z-amend", ".new-20261225T090000Z-rebuild",
                     "$(touch planted)", "x;y"):
            os.makedirs(os.path.join(snapshots, name))
            if not name.startswith("."):
                open(os.path.join(snapshots, name, "talmero.snapshot"), "w").close()
        cls.env = dict(os.environ, PATH=BIN + os.pathsep + os.environ.get("PATH", ""))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_the_function_as_bash_calls_it(self):
        script = ['source %s' % bash_quote(COMPLETION)]
        for line, words, _ in CASES:
            script.append("COMP_LINE=%s; COMP_POINT=${#COMP_LINE}; COMP_WORDS=(%s); COMP_CWORD=%d" % (
                bash_quote(line), " ".join(bash_quote(w) for w in words), len(words) - 1))
            script.append('_talmero_data talmero-data %s %s; ((${#COMPREPLY[@]})) && printf "%%s|" "${COMPREPLY[@]}"; echo' % (
                bash_quote(words[-1]), bash_quote(words[-2])))
        done = subprocess.run(["bash", "-c", "\n".join(script)], cwd=self.top, env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, check=True)
        self.assertEqual(done.stderr, "")
        got = done.stdout.splitlines()
        self.assertEqual(len(got), len(CASES))
        for (line, _, expected), offered in zip(CASES, got):
            with self.subTest(line=line):
                self.assertEqual(sorted(offered.split("|")[:-1]), sorted(expected))

    def test_a_real_bash_completes_values_names_with_blanks_and_nested_directories(self):
        socket = "talmero-completion-%d" % os.getpid()
        shell = ("env -i HOME=%s TERM=xterm PATH=%s PS1='$ ' bash --norc --noprofile"
                 % (bash_quote(self.top), bash_quote(self.env["PATH"])))
        subprocess.run(["tmux", "-L", socket, "new-session", "-d", "-x", "150", "-y", "10", "-c", self.top, shell],
                       check=True)
        try:
            def tmux(*args):
                return subprocess.run(["tmux", "-L", socket] + list(args), stdout=subprocess.PIPE, text=True,
                                      check=True).stdout

            def line_after(typed, tabs):
                tmux("send-keys", "-l", typed)
                wanted = None
                for _ in range(tabs):
                    tmux("send-keys", "Tab")
                    time.sleep(0.3)
                deadline = time.time() + 5
                while time.time() < deadline:
                    lines = [l for l in tmux("capture-pane", "-p").splitlines() if l.startswith("$ ")]
                    wanted = lines[-1] if lines else None
                    if wanted is not None and wanted != "$ " + typed:
                        break
                    time.sleep(0.1)
                tmux("send-keys", "C-u")
                tmux("send-keys", "C-l")
                time.sleep(0.2)
                return wanted

            tmux("send-keys", "source %s; clear" % bash_quote(COMPLETION), "Enter")
            time.sleep(0.5)
            # The cursor is at the end: a blank after a completed word shows as one at the end of the line.
            for typed, tabs, expected in [
                ("talmero-data export D --format=le", 1, "$ talmero-data export D --format=ledger"),
                ("talmero-data check My", 1, "$ talmero-data check My\\ Accounts/"),
                ("talmero-data check My", 3, "$ talmero-data check My\\ Accounts/DEMO/inner/"),
                ('talmero-data show "My Accounts/DEMO" ba', 1, '$ talmero-data show "My Accounts/DEMO" bals.dta'),
                ("talmero-data demo X --program-dir=pl", 1, "$ talmero-data demo X --program-dir=plain/"),
            ]:
                with self.subTest(typed=typed, tabs=tabs):
                    self.assertEqual(line_after(typed, tabs), expected)
            tmux("send-keys", "-l", "talmero-data ch")
            tmux("send-keys", "Tab")
            time.sleep(0.3)
            tmux("send-keys", "-l", "|")
            time.sleep(0.3)
            lines = [l for l in tmux("capture-pane", "-p").splitlines() if l.startswith("$ ")]
            self.assertEqual(lines[-1], "$ talmero-data check |", "a command is completed with a blank after it")
        finally:
            subprocess.run(["tmux", "-L", socket, "kill-server"], stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    args, rest = parser.parse_known_args()
    BIN = os.path.abspath(args.bin)
    unittest.main(argv=[sys.argv[0]] + rest)
