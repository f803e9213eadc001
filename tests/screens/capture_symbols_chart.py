"""Runs plotter in tmux with the chart shown as Unicode symbols in truecolour, as most users see it in a
terminal multiplexer, and writes the terminal's screen as `tmux capture-pane -e -p` gives it (UTF-8 text with
SGR colours) to a file, for screen-picture --ansi.

    capture_symbols_chart.py --bin BUILD/bin --out CAPTURE.txt
"""
import argparse
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "terminal"))
from harness import Session, make_drive  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        drive = make_drive(tmp, os.path.abspath(args.bin))
        charts = os.path.join(tmp, "charts")
        env = {"TALMERO_GRAPHICS": "symbols", "COLORTERM": "truecolor", "TALMERO_CHART_DIR": charts}
        with Session(drive, "plotter", env=env) as s:
            s.wait_for("CHARTS - MAIN MENU", row=4, col=29)
            s.send("1")  # vertical bar charts
            s.key("Enter")
            s.wait_for("Vertical Bar Charts", row=4, col=28)
            s.send("3")  # month by month analysis of total income
            s.key("Enter")
            deadline = time.time() + 20
            while not (os.path.isdir(charts) and os.listdir(charts)) or "Vertical Bar Charts" in "\n".join(s.lines()):
                if time.time() > deadline:
                    sys.exit("capture_symbols_chart: no chart on the screen:\n" + s.dump())
                time.sleep(0.1)
            # The picture reaches the terminal after the PNG file; wait until the screen stands still.
            previous = None
            for _ in range(50):
                time.sleep(0.2)
                raw = s.raw()
                if raw == previous:
                    break
                previous = raw
            with open(args.out, "w", encoding="utf-8") as f:
                f.write(raw)
            s.send(" ")
            s.wait_for("Vertical Bar Charts", row=4, col=28)


if __name__ == "__main__":
    main()
