"""The figures of the reliability tests in docs/reliability.md.

Each test that passed keeps its figure as a file in the build's figures directory (the first line says
what it counts, the second the figure). This script puts them into the page as one table between two
marker lines, or checks that the page shows exactly the figures of the run:

    figures.py write --page docs/reliability.md --figures BUILD/reliability-figures
    figures.py check --page docs/reliability.md --figures BUILD/reliability-figures
"""

import argparse
import difflib
import os
import sys

BEGIN = "<!-- figures: written by scripts/update-reliability from the figures the tests kept; do not edit -->"
END = "<!-- end of the figures -->"


def table(directory):
    """The figures as the page shows them, in the order of their names."""
    rows = []
    names = sorted(n for n in os.listdir(directory) if n.endswith(".txt")) if os.path.isdir(directory) else []
    for name in names:
        with open(os.path.join(directory, name), encoding="utf-8") as f:
            lines = f.read().splitlines()
        if len(lines) != 2:
            raise SystemExit("figures.py: %s is not a kept figure (two lines)" % os.path.join(directory, name))
        rows.append("| %s | %s |" % (lines[0].replace("|", "\\|"), lines[1].replace("|", "\\|")))
    if not rows:
        raise SystemExit("figures.py: no figures in %s: run the reliability tests first "
                         "(ctest -L reliability_figures)" % directory)
    return ["| test | what the run counted |", "|---|---|"] + rows


def split(page_text, page):
    lines = page_text.splitlines()
    if lines.count(BEGIN) != 1 or lines.count(END) != 1 or lines.index(BEGIN) > lines.index(END):
        raise SystemExit("figures.py: %s has no section between the lines\n%s\n%s" % (page, BEGIN, END))
    begin, end = lines.index(BEGIN), lines.index(END)
    return lines[:begin + 1], lines[begin + 1:end], lines[end:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["write", "check"])
    parser.add_argument("--page", required=True)
    parser.add_argument("--figures", required=True)
    args = parser.parse_args()
    with open(args.page, encoding="utf-8") as f:
        text = f.read()
    head, shown, tail = split(text, args.page)
    made = table(args.figures)
    if args.action == "write":
        with open(args.page, "w", encoding="utf-8") as f:
            f.write("\n".join(head + made + tail) + "\n")
        return 0
    if shown == made:
        return 0
    sys.stdout.write("%s does not show the figures of this run; run scripts/update-reliability and commit the page.\n"
                     % args.page)
    sys.stdout.writelines(line + "\n" for line in difflib.unified_diff(shown, made, "the page", "this run",
                                                                      lineterm=""))
    return 1


if __name__ == "__main__":
    sys.exit(main())
