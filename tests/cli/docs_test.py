"""The documentation pages (README.md and docs/*.md): no line of prose over 120 characters, and every
link and picture they name is there."""

import argparse
import glob
import os
import re
import sys
import unittest

TOP = None


def pages():
    return [os.path.join(TOP, "README.md")] + sorted(glob.glob(os.path.join(TOP, "docs", "*.md")))


def prose_lines(path):
    """(number, line) of every line outside code blocks and tables."""
    code = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("```"):
                code = not code
                continue
            if not code and not line.startswith("|"):
                yield number, line


class DocsTest(unittest.TestCase):
    def test_no_line_of_prose_is_over_120_characters(self):
        for path in pages():
            with self.subTest(page=os.path.relpath(path, TOP)):
                long = ["%d: %d characters" % (n, len(line)) for n, line in prose_lines(path) if len(line) > 120]
                self.assertEqual(long, [])

    def test_every_link_and_picture_is_there(self):
        for path in pages():
            with self.subTest(page=os.path.relpath(path, TOP)):
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                missing = []
                for target in re.findall(r"\]\(([^)\s]+)\)", text):
                    if re.match(r"[a-z]+:", target):
                        continue  # a web address
                    file = target.split("#")[0]
                    if file and not os.path.exists(os.path.join(os.path.dirname(path), file)):
                        missing.append(target)
                self.assertEqual(missing, [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", required=True)
    args, rest = parser.parse_known_args()
    TOP = args.top
    unittest.main(argv=[sys.argv[0]] + rest)
