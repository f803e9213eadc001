"""The command lines of the built programs: --help, --version, usage errors and output that
cannot be written, each run in an empty directory that must stay empty."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

BIN = None
VERSION = None
UTILITIES = ["yearstart", "amend", "recount", "rebuild", "reorder", "rollover", "plotter", "talmero"]


def run(program, args, cwd, stdout=subprocess.PIPE, shell_redirect=""):
    """Runs a program with args; returns (status, stdout, stderr)."""
    path = os.path.join(BIN, program)
    if shell_redirect:
        command = ["sh", "-c", '"$0" "$@" ' + shell_redirect, path] + args
        done = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              timeout=20, stdin=subprocess.DEVNULL)
        return done.returncode, "", done.stderr
    done = subprocess.run([path] + args, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=20,
                          stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout, done.stderr


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.cwd = os.path.join(self.tmp.name, "cwd")
        os.mkdir(self.cwd)
        self.demo = os.path.join(self.tmp.name, "DEMO")
        subprocess.run([os.path.join(BIN, "talmero-data"), "demo", self.demo], check=True, stdout=subprocess.DEVNULL)

    def tearDown(self):
        self.tmp.cleanup()

    def check(self, program, args, status, out="", err="", redirect=""):
        got_status, got_out, got_err = run(program, args, self.cwd, shell_redirect=redirect)
        where = "%s %s %s\nstdout: %r\nstderr: %r" % (program, args, redirect, got_out[:300], got_err)
        self.assertEqual(got_status, status, where)
        self.assertIn(out, got_out, where)
        self.assertIn(err, got_err, where)
        if status == 2:
            self.assertEqual(got_out, "", where)
            self.assertEqual(got_err.count("\n"), 1, where)
        self.assertEqual(os.listdir(self.cwd), [], where)

    def test_every_program_answers_help_and_version_and_names_a_bad_argument(self):
        for program in UTILITIES + ["talmero-data"]:
            with self.subTest(program=program):
                self.check(program, ["--help"], 0, out="Usage: " + program)
                self.check(program, ["--version"], 0, out="%s (TALMERO utilities) %s\n" % (program, VERSION))
                self.check(program, ["--help"], 1, err="No space left on device", redirect=">/dev/full")
                self.check(program, ["--version"], 1, err="cannot write the standard output", redirect=">&-")
        for program in UTILITIES:
            with self.subTest(program=program):
                self.check(program, ["--frob"], 2, err="unknown argument '--frob'")
                self.check(program, ["--help", "x\x1b"], 2, err="unknown argument 'x\\x1B'")
                self.check(program, ["-h"], 2, err="unknown argument '-h'")

    def test_data_tool_usage_errors_name_the_word(self):
        demo = self.demo
        cases = [
            (["bogus"], "unknown command 'bogus'"),
            ([], "a command is needed"),
            (["--frob"], "unknown option '--frob'"),
            (["--version", "extra"], "unexpected argument 'extra'"),
            (["export", demo, "--format", "xml"], "unknown format 'xml'"),
            (["export", demo, "--format=xml"], "unknown format 'xml'"),
            (["export", demo], "export needs --format=FORMAT, one of csv, json"),
            (["export", demo, "--format"], "option '--format' needs a value"),
            (["export", demo, "--format=csv", "--frob=1"], "unknown option '--frob'"),
            (["show", demo, "-x"], "unknown option '-x'"),
            (["--format=csv", "export", demo], "option '--format' goes after the command it is for"),
            (["show"], "show needs the directory DIR"),
            (["check", ""], "check needs the directory DIR"),
            (["demo", ""], "demo needs the directory DIR"),
            (["show", demo, "accs.dta", "extra"], "show: unexpected argument 'extra'"),
            (["check", demo, "extra"], "check: unexpected argument 'extra'"),
            (["demo"], "demo needs the directory DIR"),
            (["demo", os.path.join(self.tmp.name, "NEW"), "--program-dir=C:\\T\x07\\"],
             "the program directory 'C:\\T\\x07\\' holds a control character"),
            (["demo", os.path.join(self.tmp.name, "NEW"), "--program-dir", "C:\\" + "x" * 40],
             "the program directory 'C:\\" + "x" * 40 + "' is longer than 40 characters"),
            (["demo", os.path.join(self.tmp.name, "NEW"), "--program-dir=/opt/talmero"],
             "the program directory '/opt/talmero' does not end in its separator (\\ or /)"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.check("talmero-data", args, 2, err="talmero-data: " + message)
        self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "NEW")))

    def test_data_tool_options_in_any_place_and_help_anywhere(self):
        demo = self.demo
        for args in (["export", "--format=json", demo], ["export", demo, "--format", "json"],
                     ["export", "--form=json", "--", demo]):
            with self.subTest(args=args):
                self.check("talmero-data", args, 0, out='"year": "1990/91"')
        for args in (["-h"], ["show", "--help"], ["export", demo, "-h"]):
            with self.subTest(args=args):
                self.check("talmero-data", args, 0, out="Usage: talmero-data demo DIR")

    def test_data_tool_output_that_cannot_be_written_is_a_failure(self):
        demo = self.demo
        for args in (["export", demo, "--format=csv"], ["export", demo, "--format=json"], ["show", demo],
                     ["check", demo]):
            for redirect, reason in ((">/dev/full", "No space left on device"), (">&-", "Bad file descriptor")):
                with self.subTest(args=args, redirect=redirect):
                    self.check("talmero-data", args, 1, err="cannot write the standard output: " + reason,
                               redirect=redirect)

    def test_show_without_a_set_ends_as_check_does(self):
        empty = os.path.join(self.tmp.name, "EMPTY")
        os.mkdir(empty)
        results = [run("talmero-data", [verb, empty], self.cwd) for verb in ("show", "check")]
        self.assertEqual(results[0], results[1])
        self.assertEqual(results[0][0], 2)
        self.assertIn("holds no set of accounts", results[0][2])
        self.assertEqual(os.listdir(empty), [])

    def test_names_and_setting_values_reach_the_terminal_as_text(self):
        """File names found in a set, names given on the command line and
        values of settings may hold control bytes: the terminal gets them as
        text (\\xNN), so none can retitle the window or clear it."""
        retitle, clear = "a\x1b]0;OWNED\x07.ind", "b\x1b[2J.ind"
        for name in (retitle, clear):
            with open(os.path.join(self.demo, name), "wb"):
                pass
        shown_retitle, shown_clear = "a\\x1B]0;OWNED\\x07.ind", "b\\x1B[2J.ind"
        hostile_dir = os.path.join(self.tmp.name, "D\x1b[2J")
        data = "talmero-data"
        cases = [
            (data, ["check", self.demo], {}, 1, shown_retitle),
            (data, ["show", self.demo], {}, 0, shown_retitle),
            (data, ["show", self.demo, clear], {}, 0, shown_clear),
            (data, ["show", self.demo, "c\x1b[2J.ind"], {}, 1, "c\\x1B[2J.ind"),
            (data, ["check", hostile_dir], {}, 2, "D\\x1B[2J"),
            (data, ["check", self.demo], {"TALMERO_DRIVE_ROOT": "/nowhere\x1b]0;OWNED\x07"}, 2,
             "/nowhere\\x1B]0;OWNED\\x07"),
        ]
        chart_file = os.path.join(self.tmp.name, "charts\x1b[2J")
        with open(chart_file, "wb"):
            pass
        for program in ("recount", "plotter", "talmero"):
            for setting in ("TALMERO_GRAPHICS", "TALMERO_PASSTHROUGH", "TALMERO_SCRAMBLE_OFFSET", "TALMERO_CHART_DIR"):
                value = chart_file if setting == "TALMERO_CHART_DIR" else "\x1b]0;OWNED\x07"
                cases.append((program, [], {setting: value}, 2, Printable(value)))
        for program, args, env, status, expected in cases:
            with self.subTest(program=program, args=args, env=env):
                done = subprocess.run([os.path.join(BIN, program)] + args, cwd=self.demo, capture_output=True,
                                      env=dict(os.environ, **env), timeout=20, stdin=subprocess.DEVNULL)
                output = done.stdout + done.stderr
                self.assertEqual(done.returncode, status, output[-500:])
                self.assertNotIn(b"\x1b", output)
                self.assertNotIn(b"\x07", output)
                self.assertIn(expected.encode(), output)

    def test_check_as_json_carries_the_whole_report(self):
        """check --format json read back with Python's json: every rule with
        its result, each failure giving back the very line of the text form,
        the summary and the exit status the same."""
        import json
        import shutil
        import struct

        def damage(directory, how):
            def patch(name, offset, data):
                with open(os.path.join(directory, name), "r+b") as f:
                    f.seek(offset)
                    f.write(data)
            if how == "sums, an index, a cheque, a stray file":
                patch("bals.dta", 440, b"\x07")
                patch("bals.dta", 450, b"\x07")
                os.remove(os.path.join(directory, "Typ7.IND"))
                patch("chqnos.dta", 16, struct.pack("<h", 30000))
                open(os.path.join(directory, "x\x1b[2J.ind"), "wb").close()
            elif how == "a broken link and LastRecord":
                with open(os.path.join(directory, "accs.dta"), "rb") as f:
                    accs = f.read()
                last = struct.unpack_from("<h", accs, 0)[0]
                pair = next(r for r in range(2, last) if struct.unpack_from("<h", accs, (r - 1) * 54 + 50)[0] == r + 1)
                patch("accs.dta", (pair - 1) * 54 + 50, struct.pack("<h", 0))
                patch("accs.dta", 0, struct.pack("<h", last + 3))
            elif how == "31 February, a pair that does not cancel, two names alike":
                with open(os.path.join(directory, "accs.dta"), "rb") as f:
                    accs = f.read()
                last = struct.unpack_from("<h", accs, 0)[0]
                pair = next(r for r in range(2, last) if struct.unpack_from("<h", accs, (r - 1) * 54 + 50)[0] == r + 1)
                patch("accs.dta", (pair - 1) * 54 + 36, struct.pack("<q", 1))
                patch("accs.dta", 54, b"310291")
                with open(os.path.join(directory, "HEADS.dat"), "rb") as f:
                    patch("HEADS.dat", 8 * 20, f.read()[7 * 20:8 * 20])
            elif how == "no anals.dta, a bad year":
                os.remove(os.path.join(directory, "anals.dta"))
                patch("YEAR.dta", 9, b"310290")

        def note(advice, n):
            text = "advice: " + advice + ": " + n["file"] + (" record %d:" % n["record"] if n["record"] else "")
            return text + " " + n["what"] + (" (and %d more like it)" % n["more"] if n["more"] else "") + \
                ". Not a fault: " + n["hint"] + "."

        def line(rule, f):
            text = rule + ": " + f["file"] + (" record %d:" % f["record"] if f["record"] is not None else "")
            text += " " + f["what"] + (" (and %d more under this rule)" % f["more"] if f["more"] else "")
            if f["repair"] is None:
                return text + ". No utility repairs it: " + f["remedy"] + "."
            return text + ". Repair: " + f["repair"] + "."

        for how in ("none", "sums, an index, a cheque, a stray file", "a broken link and LastRecord",
                    "31 February, a pair that does not cancel, two names alike", "no anals.dta, a bad year"):
            with self.subTest(damage=how):
                directory = os.path.join(self.tmp.name, "set")
                shutil.rmtree(directory, ignore_errors=True)
                shutil.copytree(self.demo, directory)
                damage(directory, how)
                text = subprocess.run([os.path.join(BIN, "talmero-data"), "check", directory], capture_output=True)
                done = subprocess.run([os.path.join(BIN, "talmero-data"), "check", directory, "--format", "json"],
                                      capture_output=True)
                self.assertEqual(done.returncode, text.returncode)
                self.assertEqual(done.stderr, b"")
                report = json.loads(done.stdout.decode("utf-8"))
                lines = text.stdout.decode("utf-8").splitlines()
                self.assertEqual(report["summary"]["text"], lines[-1])
                self.assertEqual(len(report["rules"]), report["summary"]["rules"])
                self.assertEqual(report["passed"], text.returncode == 0)
                failed = [r for r in report["rules"] if r["result"] == "fails"]
                self.assertEqual(len(failed), report["summary"]["failed"])
                self.assertTrue(all(bool(r["failures"]) == (r["result"] == "fails") for r in report["rules"]))
                from_json = [line(r["rule"], f) for r in report["rules"] for f in r["failures"]]
                from_json += [note(a["advice"], n) for a in report["advice"] for n in a["notes"]]
                self.assertEqual(from_json, lines[:-1])
                self.assertEqual("same-names" in text.stdout.decode(), how.endswith("two names alike"))
                self.assertEqual(how == "none", not failed)
        self.check("talmero-data", ["check", self.demo, "--format=xml"], 2, err="unknown format 'xml'")
        empty = os.path.join(self.tmp.name, "EMPTY")
        os.mkdir(empty)
        self.assertEqual(run("talmero-data", ["check", empty, "--format=json"], self.cwd)[:2], (2, ""))


def Printable(text):
    """The text as the programs show it: bytes outside printable ASCII as \\xNN."""
    return "".join(c if 0x20 <= ord(c) < 0x7F else "\\x%02X" % ord(c) for c in text)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--version", required=True)
    args, rest = parser.parse_known_args()
    BIN, VERSION = args.bin, args.version
    unittest.main(argv=[sys.argv[0]] + rest)
