"""The Debian package: lintian finds nothing in it, even pedantic; unpacked into a temporary root:
its dependencies, documents and hardening, the installed tree, and the programs run from there on
a demo set made by the packaged talmero-data."""

import argparse
import gzip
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

    def test_lintian_finds_nothing(self):
        # Every tag lintian has, pedantic and informational ones too. A tag that is wrong about the
        # package goes into an overrides file installed as usr/share/lintian/overrides/talmero, with
        # the reason; an override that no longer matches is itself reported, so none is kept unused.
        done = subprocess.run(["lintian", "--pedantic", "--display-info", "--display-experimental", DEB],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_the_documents_are_where_debian_wants_them(self):
        doc = os.path.join(self.root, "usr", "share", "doc", "talmero")
        with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
            self.assertIn("License: Expat", f.read())
        with gzip.open(os.path.join(doc, "changelog.gz"), "rt", encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith("talmero (%s) " % VERSION))
        fields = subprocess.run(["dpkg-deb", "-f", DEB, "Maintainer", "Description"], stdout=subprocess.PIPE,
                                text=True, check=True).stdout
        self.assertNotIn("localhost", fields)
        self.assertNotRegex(fields, r"Description: talmero")

    def test_the_programs_are_hardened(self):
        programs = [os.path.join("bin", "talmero-data")] + [os.path.join("libexec", "talmero", name) for name in
                                                             os.listdir(os.path.join(self.root, "usr", "libexec", "talmero"))]
        for program in programs:
            path = os.path.join(self.root, "usr", program)
            dynamic = subprocess.run(["readelf", "-d", path], stdout=subprocess.PIPE, text=True, check=True).stdout
            self.assertIn("BIND_NOW", dynamic, program)
            headers = subprocess.run(["readelf", "-lW", path], stdout=subprocess.PIPE, text=True, check=True).stdout
            self.assertIn("GNU_RELRO", headers, program)
            self.assertIn("DYN (Position-Independent Executable", subprocess.run(
                ["readelf", "-h", path], stdout=subprocess.PIPE, text=True, check=True).stdout, program)
        # The drawing module the charts program loads: bound at load, read-only after its relocations.
        module = os.path.join(self.root, "usr", "lib", "talmero", "modules", "talmero-drawing.so")
        self.assertIn("BIND_NOW", subprocess.run(["readelf", "-d", module], stdout=subprocess.PIPE, text=True,
                                                 check=True).stdout)
        self.assertIn("GNU_RELRO", subprocess.run(["readelf", "-lW", module], stdout=subprocess.PIPE, text=True,
                                                  check=True).stdout)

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
