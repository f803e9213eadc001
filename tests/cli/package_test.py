"""The Debian package, unpacked into a temporary root: its dependencies, the installed tree,
and the programs run from there on a demo set made by the packaged talmero-data."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

from install_test import check_copied_dos_tree, check_installed_tree  # noqa: E402

DEB = None
VERSION = None


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.tmp.name, "root")
        subprocess.run(["dpkg-deb", "-x", DEB, self.root], check=True)

    def tearDown(self):
        self.tmp.cleanup()

    def test_control_fields_name_the_libraries_and_the_font(self):
        fields = subprocess.run(["dpkg-deb", "-f", DEB, "Package", "Version", "Depends"], stdout=subprocess.PIPE,
                                text=True, check=True).stdout
        self.assertIn("Package: talmero\n", fields)
        self.assertRegex(fields, r"Version: \d+\.\d+\.\d+\n")
        for dependency in ("libncursesw6", "libcairo2", "libchafa0", "libc6", "fonts-dejavu-core"):
            self.assertIn(dependency, fields)

    def test_the_unpacked_programs_run_a_copied_dos_tree(self):
        check_installed_tree(self, os.path.join(self.root, "usr"), VERSION)
        check_copied_dos_tree(self, os.path.join(self.root, "usr"), self.tmp.name)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--deb", required=True)
    args, rest = parser.parse_known_args()
    DEB = args.deb
    # The version the programs must show is the package's: both come from the CMake project.
    VERSION = subprocess.run(["dpkg-deb", "-f", DEB, "Version"], stdout=subprocess.PIPE, text=True,
                             check=True).stdout.strip()
    unittest.main(argv=[sys.argv[0]] + rest)
