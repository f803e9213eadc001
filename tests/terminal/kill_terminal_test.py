"""reorder, recount and rebuild as real processes on a large generated set of accounts, killed
with SIGKILL at random moments of their work (seeded, a bounded number of kills): afterwards no
transaction or cheque is lost, `talmero-data check` names only repairs that utilities make, and
running them (in the terminal, as a user would) makes every rule hold again, still with every
transaction and cheque."""

import argparse
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from harness import Session, make_drive

BIN = None
SAMPLE_TOOL = None
FIGURES = None
TRANSACTIONS = 32000
KILLS_PER_PROGRAM = 8
SEED = 1990


def ledger(directory):
    """The transactions that are not deleted and the cheques that point at one of them, each
    cheque with the transaction it points at; record numbers, links and filler left out."""
    with open(os.path.join(directory, "accs.dta"), "rb") as f:
        accs = f.read()
    last = min(struct.unpack("<h", accs[:2])[0] if len(accs) >= 2 else 1, len(accs) // 54)
    keys = {}
    for r in range(2, last + 1):
        rec = accs[(r - 1) * 54:r * 54]
        amount, = struct.unpack("<q", rec[36:44])
        if amount != 0:
            keys[r] = rec[:36] + rec[36:44] + rec[46:50]
    transactions = sorted(keys.values())
    cheques = []
    path = os.path.join(directory, "chqnos.dta")
    if os.path.exists(path):
        with open(path, "rb") as f:
            chq = f.read()
        count = min(struct.unpack("<h", chq[:2])[0] if len(chq) >= 2 else 1, len(chq) // 10)
        for i in range(2, count + 1):
            entry = chq[(i - 1) * 10:i * 10]
            target, = struct.unpack("<h", entry[6:8])
            if target in keys:
                cheques.append(entry[:6] + keys[target])
    return transactions, sorted(cheques)


def program_pid(s):
    shell = subprocess.run(["tmux", "-L", s.socket, "display", "-p", "-t", s.target, "#{pane_pid}"],
                           check=True, stdout=subprocess.PIPE, text=True).stdout.strip()
    out = subprocess.run(["pgrep", "-P", shell], stdout=subprocess.PIPE, text=True).stdout.split()
    return int(out[0]) if out else None


# How each program is started on its long work, and how its end is seen: (the text its
# introduction shows, the keys that start the work, the text at its end or None when it hands
# over to talmero at once).
def typed(text):
    """Types text at once, without the harness's pause after it: the moments of the kills count
    from the key that starts the work."""
    return lambda s: s._tmux("send-keys", "-t", s.target, "-l", "--", text)


RUNS = {
    "reorder": ("Enter 'Y' to continue with sort", typed("Y"),
                " Sort Completed - Press any key to return to Main Menu "),
    "rebuild": ("Enter 'Y' to continue", typed("y"), " Re-calculation Completed - Press any key "),
    "recount": ("Return to Main Menu ............ 3", typed("2\r"), None),
}

# read on x86-64 and arm64: a wait for a key is a read of one byte from the terminal (fd 0).
READS = {"0", "63"}


def waits_for_key(call):
    """Whether the fields of /proc/PID/syscall are a wait for a key."""
    return len(call) >= 4 and call[0] in READS and int(call[1], 16) == 0 and int(call[3], 16) == 1


def work_time(pid, begin, limit=60.0):
    """Seconds from begin until the program, once at work on the key that starts it, waits for a
    key again (after its completion sound) or is no longer itself (it started talmero, or ended)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            command = f.read()
    except OSError:
        return time.time() - begin
    working = False
    while time.time() < begin + limit:
        try:
            with open("/proc/%d/syscall" % pid) as f:
                call = f.read().split()
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                now = f.read()
        except OSError:
            return time.time() - begin
        if now != command or (working and waits_for_key(call)):
            return time.time() - begin
        # Until the key arrives the program still waits for it.
        working = working or not waits_for_key(call)
        time.sleep(0.0002)
    return time.time() - begin


def keep_figure(what, figure):
    """Keeps a figure of a passed test for docs/reliability.md, as the reliability tests in C++ do
    (ReportFigure): one file for each, named after what it counts."""
    print("[reliability] %s: %s" % (what, figure))
    if FIGURES is None:
        return
    os.makedirs(FIGURES, exist_ok=True)
    name = re.sub(r"[^a-z0-9]", "-", what.lower())
    with open(os.path.join(FIGURES, name + ".txt"), "w", encoding="utf-8") as f:
        f.write(what + "\n" + figure + "\n")


def wait_until_gone(pid, seconds=5.0):
    """Waits until the killed process has ended (its lock goes with it): a
    signal is delivered, and the process torn down, after kill returns."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/status" % pid) as status:
                if any(line.startswith("State:") and "Z" in line.split()[1] for line in status):
                    return
        except OSError:
            return
        time.sleep(0.01)


class KillTerminalTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.drive = make_drive(cls.tmp.name, BIN, demo=False)
        cls.original = os.path.join(cls.tmp.name, "original")
        os.makedirs(cls.original)
        subprocess.run([SAMPLE_TOOL, cls.original, str(TRANSACTIONS), "7"], check=True)
        cls.expected = ledger(cls.original)
        cls.random = random.Random(SEED)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def reset(self):
        for name in os.listdir(self.drive.accounts):
            path = os.path.join(self.drive.accounts, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        for name in os.listdir(self.original):
            shutil.copy(os.path.join(self.original, name), self.drive.accounts)

    def check(self):
        return subprocess.run([os.path.join(BIN, "talmero-data"), "check", self.drive.accounts],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def run_to_end(self, program, measure=False):
        """Runs program through its work to the hand-back to talmero. With measure, returns the
        seconds from the key that starts the work to its end: the first pause of the program
        (after the completion sound) or its hand-over to talmero, seen in /proc."""
        intro, start, end = RUNS[program]
        started = len(self.drive.started())
        took = None
        with Session(self.drive, program) as s:
            s.wait_for(intro)
            pid = program_pid(s)
            begin = time.time()
            start(s)
            if measure:
                took = work_time(pid, begin)
            if end is not None:
                s.wait_for(end, timeout=120)
                s.send(" ")
            deadline = time.time() + 120
            while len(self.drive.started()) == started:
                self.assertLess(time.time(), deadline, s.dump())
                time.sleep(0.01)
        return took

    def assert_nothing_lost(self, when):
        transactions, cheques = ledger(self.drive.accounts)
        self.assertEqual(len(transactions), len(self.expected[0]), when)
        self.assertTrue(transactions == self.expected[0], "transactions differ " + when)
        self.assertTrue(cheques == self.expected[1], "cheques differ " + when)

    def complete_pending_commit(self):
        """A kill between the renames of a multi-file replacement leaves its commit record: the
        next program started in the directory completes it before anything else (here rebuild,
        answered no), so the files are judged as every program will see them."""
        if not os.path.exists(os.path.join(self.drive.accounts, "talmero.commit")):
            return
        started = len(self.drive.started())
        with Session(self.drive, "rebuild") as s:
            s.wait_for("Enter 'Y' to continue")
            s.send("n")
            deadline = time.time() + 30
            while len(self.drive.started()) == started:
                self.assertLess(time.time(), deadline, s.dump())
                time.sleep(0.01)
        self.assertFalse(os.path.exists(os.path.join(self.drive.accounts, "talmero.commit")))

    def kill_and_repair(self, program):
        self.reset()
        took = self.run_to_end(program, measure=True)
        self.assertEqual(self.check().returncode, 0, "a run to the end leaves the set consistent")
        self.assert_nothing_lost("after a whole run")

        repaired = {}
        for kill in range(KILLS_PER_PROGRAM):
            delay = self.random.uniform(0, took * 1.1)
            when = "%s killed %.3fs into its work" % (program, delay)
            self.reset()
            intro, start, _ = RUNS[program]
            with Session(self.drive, program) as s:
                s.wait_for(intro)
                pid = program_pid(s)
                self.assertIsNotNone(pid)
                start(s)
                time.sleep(delay)
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass  # it had already handed over
                wait_until_gone(pid)
            self.complete_pending_commit()
            self.assert_nothing_lost(when)
            result = self.check()
            if result.returncode == 0:
                repaired["none needed"] = repaired.get("none needed", 0) + 1
                continue
            self.assertEqual(result.returncode, 1, when + "\n" + result.stdout)
            summary = result.stdout.strip().splitlines()[-1]
            self.assertNotIn("first put right", summary, when + "\n" + result.stdout)
            repairs = re.findall(r"run (\w+)", summary)
            self.assertTrue(repairs, when + "\n" + result.stdout)
            for repair in repairs:
                self.run_to_end(repair)
            after = self.check()
            self.assertEqual(after.returncode, 0, when + ", then " + ", ".join(repairs) + "\n" + after.stdout)
            self.assert_nothing_lost(when + ", after " + ", ".join(repairs))
            key = "repaired by " + ", then ".join(repairs)
            repaired[key] = repaired.get(key, 0) + 1
        # Where the kills fall, and so which repairs they need, depends on the machine's speed: the figure
        # for the documentation holds only what every run must show.
        print("[reliability] kills %s (%d transactions, whole run %.2fs): %d kills; %s; nothing lost" % (
            program, TRANSACTIONS, took, KILLS_PER_PROGRAM,
            ", ".join("%d %s" % (n, k) for k, n in sorted(repaired.items()))))
        keep_figure("kills " + program,
                    "%d kills at seeded moments of its work on %d transactions; after each, check named only "
                    "utilities, and running them made every rule hold; nothing lost" % (KILLS_PER_PROGRAM, TRANSACTIONS))

    def test_reorder(self):
        self.kill_and_repair("reorder")

    def test_recount(self):
        self.kill_and_repair("recount")

    def test_rebuild(self):
        self.kill_and_repair("rebuild")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--sample-tool", required=True)
    parser.add_argument("--figures", help="the directory that keeps the figures of passed tests")
    args, rest = parser.parse_known_args()
    FIGURES = args.figures
    BIN = os.path.abspath(args.bin)
    SAMPLE_TOOL = os.path.abspath(args.sample_tool)
    unittest.main(argv=[sys.argv[0]] + rest)
