"""cmake --install into a temporary prefix: the nine programs, their manual pages (compressed, clean
for groff -man -ww) and the data tool's bash completion, and the installed programs run."""

import argparse
import gzip
import os
import subprocess
import sys
import tempfile
import unittest

BUILD = None
VERSION = None
PROGRAMS = ["yearstart", "amend", "recount", "rebuild", "reorder", "rollover", "plotter", "talmero", "talmero-data"]


def check_installed_tree(test, prefix, version):
    """What an installed tree must hold and do; shared with the package test."""
    for program in PROGRAMS:
        with test.subTest(program=program):
            path = os.path.join(prefix, "bin", program)
            test.assertTrue(os.access(path, os.X_OK), path)
            done = subprocess.run([path, "--version"], stdout=subprocess.PIPE, text=True, check=True)
            test.assertEqual(done.stdout, "%s (TALMERO utilities) %s\n" % (program, version))
            page = os.path.join(prefix, "share", "man", "man1", program + ".1.gz")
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
    done = subprocess.run(["bash", "-c", script, "bash", completion], stdout=subprocess.PIPE, text=True, check=True)
    test.assertEqual(done.stdout, "export\njson\nbals.dta\n")


class InstallTest(unittest.TestCase):
    def test_install_into_a_temporary_prefix(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
            check_installed_tree(self, prefix, VERSION)
            installed = sorted(os.listdir(os.path.join(prefix, "bin")))
            self.assertEqual(installed, sorted(PROGRAMS))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--version", required=True)
    args, rest = parser.parse_known_args()
    BUILD, VERSION = args.build, args.version
    unittest.main(argv=[sys.argv[0]] + rest)
