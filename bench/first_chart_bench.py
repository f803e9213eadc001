"""The time plotter takes to show its first chart, as a user meets it: started on a pseudo-terminal of 80 x 25 in
the demo accounts (symbols, TALMERO_GRAPHICS=symbols), to its first screen, then "1" and "3" for a vertical bar
chart, timed from the key that asks for the chart to the last byte of the chart with the program waiting for a
key again. With --vs, a second plotter (another build) runs in turn with the first, run by run, and the ratio is
taken pair by pair.

    python3 bench/first_chart_bench.py --plotter build/rel/bin/plotter --vs OTHER/plotter \\
        --data-tool build/rel/bin/talmero-data [--runs 15]

Prints, for each plotter, the medians of: the start to the first screen, the chart, the processor time of the
whole run (start, menus, chart); and the ratios of the chart's time and the processor time, pair by pair."""

import argparse
import os
import pty
import select
import signal
import statistics
import subprocess
import tempfile
import time


def waits_for_key(pid):
    """Whether the process sleeps in a read of its terminal or a poll around it."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return False
    if not fields or fields[0] == "running":
        return False
    number = int(fields[0])
    return (number == 0 and len(fields) > 1 and fields[1] == "0x0") or number in (7, 23, 270, 271)


def read_until(fd, pid, output, text):
    """Reads until text has come and the program waits for a key with nothing more to read; the time of the last
    byte."""
    deadline = time.monotonic() + 10
    last = time.monotonic()
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.0005)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            output.extend(data)
            last = time.monotonic()
            continue
        if text in output and waits_for_key(pid):
            ready, _, _ = select.select([fd], [], [], 0)
            if not ready:
                return last
    raise RuntimeError("%r did not come" % text)


def one_run(plotter, accounts, root):
    environment = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", TALMERO_DRIVE_ROOT=root,
                       TALMERO_GRAPHICS="symbols")
    for name in ("LINES", "COLUMNS", "TMUX", "TALMERO_CHART_DIR"):
        environment.pop(name, None)
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(accounts)
        os.execve(plotter, ["plotter"], environment)
    try:
        import fcntl
        import struct
        import termios
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        output = bytearray()
        first_screen = read_until(fd, pid, output, b"CHARTS - MAIN MENU") - start
        os.write(fd, b"1\r")
        read_until(fd, pid, output, b"Vertical Bar Charts")
        output.clear()
        asked = time.monotonic()
        os.write(fd, b"3\r")
        # The chart's title, written over its symbols as characters.
        shown = read_until(fd, pid, output, b"Total") - asked
    finally:
        os.kill(pid, signal.SIGKILL)
        _, _, usage = os.wait4(pid, 0)
        os.close(fd)
    return first_screen, shown, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plotter", required=True)
    parser.add_argument("--vs")
    parser.add_argument("--data-tool", required=True)
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    plotters = [os.path.abspath(args.plotter)] + ([os.path.abspath(args.vs)] if args.vs else [])
    with tempfile.TemporaryDirectory() as root:
        accounts = os.path.join(root, "TALMERO", "DEMO")
        subprocess.run([args.data_tool, "demo", accounts, "--program-dir", "C:\\TALMERO\\"], check=True,
                       stdout=subprocess.DEVNULL)
        for plotter in plotters:
            one_run(plotter, accounts, root)  # a warm-up, not counted
        results = {plotter: [] for plotter in plotters}
        for _ in range(args.runs):
            for plotter in plotters:
                results[plotter].append(one_run(plotter, accounts, root))
    print("load: %s" % open("/proc/loadavg").read().strip())
    for plotter in plotters:
        runs = results[plotter]
        print("%s: first screen %.2f ms, first chart %.2f ms, processor %.2f ms (medians of %d)" % (
            plotter, 1000 * statistics.median(r[0] for r in runs), 1000 * statistics.median(r[1] for r in runs),
            1000 * statistics.median(r[2] for r in runs), len(runs)))
    if len(plotters) == 2:
        a, b = results[plotters[0]], results[plotters[1]]
        print("first chart ratio %.3f, processor ratio %.3f (medians of the pairs, A/B)" % (
            statistics.median(x[1] / y[1] for x, y in zip(a, b)),
            statistics.median(x[2] / y[2] for x, y in zip(a, b))))


if __name__ == "__main__":
    main()
