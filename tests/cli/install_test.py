"""cmake --install into a temporary prefix: the layout (talmero and talmero-data on PATH, the programs of the menu
in the package's program directory libexec/talmero), the manual pages (compressed, clean for groff -man -ww) and the
data tool's bash completion; then the installed suite works a DOS tree copied as it is, in a real terminal."""

import argparse
import gzip
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "terminal"))
from harness import DRAWING_MODULE, Drive, Session, mapped_files  # noqa: E402

BUILD = None
VERSION = None
UTILITIES = ["yearstart", "amend", "recount", "rebuild", "reorder", "rollover", "plotter"]
ON_PATH = ["talmero", "talmero-data"]
PROGRAM_DIR = os.path.join("libexec", "talmero")  # the package's program directory, below the prefix
MODULE_DIR = os.path.join("lib", "talmero", "modules")  # the charts program's drawing module, below the prefix
MENU_TITLE = "TALMERO - MAINTENANCE UTILITIES"


def check_installed_tree(test, prefix, version):
    """What an installed tree must hold and do; shared with the package test."""
    bin_dir = os.path.join(prefix, "bin")
    test.assertEqual(sorted(os.listdir(bin_dir)), ON_PATH)
    # talmero on PATH is the one of the program directory, by a relative link that works wherever the tree is.
    test.assertEqual(os.readlink(os.path.join(bin_dir, "talmero")), "../libexec/talmero/talmero")
    test.assertEqual(sorted(os.listdir(os.path.join(prefix, PROGRAM_DIR))), sorted(UTILITIES + ["talmero"]))
    # The drawing module in the package's private library directory, a library that only its owner can change.
    test.assertEqual(os.listdir(os.path.join(prefix, MODULE_DIR)), [DRAWING_MODULE])
    test.assertEqual(stat.S_IMODE(os.stat(os.path.join(prefix, MODULE_DIR, DRAWING_MODULE)).st_mode), 0o644)
    for program in UTILITIES + ON_PATH:
        with test.subTest(program=program):
            place = bin_dir if program in ON_PATH else os.path.join(prefix, PROGRAM_DIR)
            path = os.path.join(place, program)
            test.assertTrue(os.access(path, os.X_OK), path)
            test.assertEqual(os.stat(path).st_mode & (stat.S_IWGRP | stat.S_IWOTH), 0, path)
            done = subprocess.run([path, "--version"], stdout=subprocess.PIPE, text=True, check=True)
            test.assertEqual(done.stdout, "%s (TALMERO utilities) %s\n" % (program, version))
    # The manual pages follow the commands on PATH.
    man_dir = os.path.join(prefix, "share", "man", "man1")
    test.assertEqual(sorted(os.listdir(man_dir)), sorted(p + ".1.gz" for p in ON_PATH))
    for program in ON_PATH:
        with test.subTest(page=program):
            page = os.path.join(man_dir, program + ".1.gz")
            with gzip.open(page, "rt", encoding="utf-8") as f:
                source = f.read()
            groff = subprocess.run(["groff", "-man", "-ww", "-z"], input=source, stderr=subprocess.PIPE, text=True)
            test.assertEqual((groff.returncode, groff.stderr), (0, ""), page)
            text = subprocess.run(["groff", "-man", "-Tutf8", "-P-c", "-P-u", "-P-b"], input=source,
                                  stdout=subprocess.PIPE, text=True, check=True).stdout
            for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "SEE ALSO"):
                test.assertIn("\n" + heading + "\n", text)
            test.assertIn(program + " [--help | --version]" if program != "talmero-data" else "talmero-data demo DIR",
                          text.replace("\u2010", "-").replace("\u2212", "-"))
    completion = os.path.join(prefix, "share", "bash-completion", "completions", "talmero-data")
    script = ('source "$1"; COMP_WORDS=(talmero-data ex); COMP_CWORD=1; _talmero_data; echo "${COMPREPLY[*]}";'
              'COMP_WORDS=(talmero-data export D --format j); COMP_CWORD=4; _talmero_data; echo "${COMPREPLY[*]}";'
              'COMP_WORDS=(talmero-data show D ba); COMP_CWORD=3; _talmero_data; echo "${COMPREPLY[*]}"')
    # The completion reads the installed talmero-data's help text, found on PATH.
    environment = dict(os.environ, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ.get("PATH", ""))
    done = subprocess.run(["bash", "-c", script, "bash", completion], stdout=subprocess.PIPE, text=True, check=True,
                          env=environment)
    test.assertEqual(done.stdout, "export\njson\nbals.dta\n")


def tree_state(top):
    """Every entry below top with its kind, size and modification time, to see that nothing was written there."""
    state = {}
    for directory, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(directory, name)
            st = os.lstat(path)
            state[os.path.relpath(path, top)] = (stat.S_IFMT(st.st_mode), st.st_size, st.st_mtime_ns)
    return state


def check_copied_dos_tree(test, prefix, tmp):
    """A DOS tree copied as it is (DRIVE/TALMERO holding the set DEMO, ProgramDir C:\\TALMERO\\), worked by the
    installed suite with only its bin/ on PATH: talmero starts every utility, each hands back to it, rollover makes
    the new year in DRIVE/TALMERO, and nothing is written into the installed tree or $HOME. Shared with the package
    test."""
    drive = os.path.join(tmp, "DRIVE")
    sets = os.path.join(drive, "TALMERO")
    accounts = os.path.join(sets, "DEMO")
    home = os.path.join(tmp, "home")
    os.makedirs(home)
    bin_dir = os.path.join(prefix, "bin")
    environment = dict(os.environ, HOME=home, PATH=bin_dir + ":/usr/bin:/bin")
    environment.pop("TALMERO_DRIVE_ROOT", None)
    subprocess.run(["talmero-data", "demo", accounts, "--program-dir", "C:\\TALMERO\\"], env=environment, check=True,
                   stdout=subprocess.DEVNULL)
    installed = tree_state(prefix)
    # talmero by its name, as a user types it: found on PATH.
    launcher = os.path.join(tmp, "start-talmero")
    with open(launcher, "w") as f:
        f.write("#!/bin/sh\nexec talmero\n")
    os.chmod(launcher, 0o755)
    place = Drive(drive, os.path.join(prefix, PROGRAM_DIR), accounts, os.path.join(tmp, "unused.log"), bin_dir, sets)
    first_screens = [("1", "ACCOUNTS START DATE"), ("2", "AMENDMENT"), ("3", "Return to Main Menu ............ 3"),
                     ("4", "RE-CONSTRUCTS ALL INDEXES"), ("5", "Enter 'Y' to continue with sort"),
                     ("7", "CHARTS - MAIN MENU")]
    with Session(place, launcher, env={"PATH": environment["PATH"], "HOME": home}) as s:
        s.wait_for(MENU_TITLE)
        s.wait_for("Accounts for the year 1990/91")
        for item, first_screen in first_screens:
            s.send(item)
            s.key("Enter")
            s.wait_for(first_screen)
            s.key("F1")
            s.wait_for(MENU_TITLE)
        # A chart: the installed plotter loads the installed drawing module, at the chart and not before.
        s.send("7")
        s.key("Enter")
        s.wait_for("CHARTS - MAIN MENU")
        plotter = s.program_pid("plotter")
        module = os.path.realpath(os.path.join(prefix, MODULE_DIR, DRAWING_MODULE))
        test.assertNotIn(module, [os.path.realpath(path) for path in mapped_files(plotter)])
        s.send("1")
        s.key("Enter")
        s.wait_for("Vertical Bar Charts")
        s.send("3")
        s.key("Enter")
        deadline = time.time() + 10
        while module not in [os.path.realpath(path) for path in mapped_files(plotter)]:
            test.assertLess(time.time(), deadline, s.dump())
            time.sleep(0.1)
        while "Vertical Bar Charts" in "\n".join(s.lines()):
            test.assertLess(time.time(), deadline, s.dump())
            time.sleep(0.1)
        s.send(" ")
        s.wait_for("Vertical Bar Charts")
        s.key("F1")
        s.wait_for("CHARTS - MAIN MENU")
        s.key("F1")
        s.wait_for(MENU_TITLE)
        s.send("6")
        s.key("Enter")
        s.wait_for("Do you wish to RUN the program Y/N")
        s.send("Y")
        s.wait_for(" ENTER PASSWORD TO CONFIRM CARRY FORWARD ")
        s.send("demo")
        s.key("Enter")
        s.wait_for("Enter name for New Directory - (up to 8 characters)")
        s.send("NEW91")
        s.key("Enter")
        s.wait_for(" Enter Year of new Accounts (eg 1990/91) Followed by RETURN ")
        s.send("1991/92")
        s.key("Enter")
        s.send("010491")
        s.key("Enter")
        s.wait_for("Enter name for New Batch File - (up to 8 characters)")
        s.send("NEWYEAR")
        s.key("Enter")
        s.wait_for("Accounts for the year 1991/92")  # the menu again, in the new set
        s.wait_for(MENU_TITLE)
        s.send("8")
        s.key("Enter")
        test.assertEqual(s.wait_exit(), 0)
    test.assertEqual(sorted(os.listdir(sets)), ["DEMO", "NEW91"])
    with open(os.path.join(sets, "NEW91", "YEAR.dta"), "rb") as f:
        test.assertEqual(f.read(), b"1991/92  010491   ")
    with open(os.path.join(drive, "NEWYEAR.bat"), "rb") as f:
        test.assertEqual(f.read(), b"echo off\r\ncd C:\\TALMERO\\NEW91\r\ntalmero\r\ncd\\\r\n")
    test.assertEqual(sorted(os.listdir(drive)), ["NEWYEAR.bat", "TALMERO"])
    test.assertEqual(os.listdir(home), [])
    test.assertEqual(tree_state(prefix), installed)


class InstallTest(unittest.TestCase):
    def test_install_into_a_temporary_prefix(self):
        with tempfile.TemporaryDirectory() as tmp:
            prefix = os.path.join(tmp, "prefix")
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
            check_installed_tree(self, prefix, VERSION)
            check_copied_dos_tree(self, prefix, tmp)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    args, rest = parser.parse_known_args()
    BUILD, VERSION = args.build, args.version
    unittest.main(argv=[sys.argv[0]] + rest)
