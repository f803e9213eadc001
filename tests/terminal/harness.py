"""Real-terminal tests: the built programs run in tmux at 80 x 25, and the test reads
the screen back, text and colours, as a person would see it.

    drive = make_drive(tmp, bin_dir)         # drive root, C:\\TALMERO\\ and the demo accounts
    with Session(drive, "yearstart") as s:   # started in drive.accounts
        s.wait_for("ACCOUNTS START DATE")
        s.send("290296"); s.key("Enter")
        assert s.text(6, 29, 21) == " ACCOUNTS START DATE "
        ch, fore, back = s.cell(6, 29)       # PC colour numbers 0-15 / 0-7
        s.wait_started()                      # the stand-in talmero ran; returns its directory

make_drive builds, below tmp: programs/ (the package's program directory: the built utilities,
hard links or copies, since a program finds the others in its own directory, and a stand-in
`talmero` that records the directory it was started in and ends; with menu=True the real
`talmero` instead), drive/ (the drive root, TALMERO_DRIVE_ROOT), drive/TALMERO/ (the program
directory C:\\TALMERO\\ of the sets) and drive/TALMERO/DEMO (accounts made by
`talmero-data demo`, ProgramDir C:\\TALMERO\\).
"""

import os
import re
import shlex
import shutil
import subprocess
import time
import uuid

PROGRAMS = ["yearstart", "amend", "recount", "rebuild", "reorder", "rollover", "plotter"]
DRAWING_MODULE = "talmero-drawing.so"

# curses colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC order.
_CURSES_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]


class Drive:
    def __init__(self, root, programs, accounts, started_log, bin_dir, sets):
        self.root = root
        self.programs = programs  # the package's program directory
        self.sets = sets          # C:\\TALMERO\\, where the sets of accounts are
        self.accounts = accounts
        self.started_log = started_log
        self.bin_dir = bin_dir

    def path(self, name):
        """A file of the accounts directory."""
        return os.path.join(self.accounts, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def started(self):
        """Directories the stand-in talmero was started in, in order."""
        if not os.path.exists(self.started_log):
            return []
        with open(self.started_log) as f:
            return [line.rstrip("\n") for line in f if line.strip()]


def place_program(source, target):
    """The program at source put at target as a file of its own name: a hard link where the file system allows one,
    a copy otherwise (a symbolic link would not do: a program finds the others in the directory of its real file)."""
    if os.path.lexists(target):
        return
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


def make_drive(tmp, bin_dir, demo=True, menu=False, data_tool=None):
    root = os.path.join(tmp, "drive")
    sets = os.path.join(root, "TALMERO")
    os.makedirs(sets, exist_ok=True)
    programs = os.path.join(tmp, "programs")
    os.makedirs(programs, exist_ok=True)
    os.chmod(programs, 0o755)
    for name in PROGRAMS + (["talmero"] if menu else []):
        place_program(os.path.join(bin_dir, name), os.path.join(programs, name))
    # The charts program finds its drawing module beside its own file.
    place_program(os.path.join(bin_dir, DRAWING_MODULE), os.path.join(programs, DRAWING_MODULE))
    started_log = os.path.join(tmp, "talmero-started.log")
    if not menu:
        stand_in = os.path.join(programs, "talmero")
        with open(stand_in, "w") as f:
            f.write("#!/bin/sh\npwd -P >> %s\necho 'stand-in talmero started'\n" % shlex.quote(started_log))
        os.chmod(stand_in, 0o755)
    accounts = os.path.join(sets, "DEMO")
    if demo:
        subprocess.run([data_tool or os.path.join(bin_dir, "talmero-data"), "demo", accounts, "--program-dir", "C:\\TALMERO\\"],
                       check=True, stdout=subprocess.DEVNULL)
    else:
        os.makedirs(accounts, exist_ok=True)
    return Drive(root, programs, accounts, started_log, bin_dir, sets)


def _descendants(pid):
    """The processes below pid, each before its own children."""
    found = []
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            children = [int(p) for p in f.read().split()]
    except OSError:
        return found
    for child in children:
        found.append(child)
        found.extend(_descendants(child))
    return found


def mapped_files(pid):
    """The files a process has mapped (/proc/PID/maps), by the paths the system gives."""
    files = set()
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            fields = line.split(None, 5)
            if len(fields) == 6 and fields[5].startswith("/"):
                files.add(fields[5].rstrip("\n"))
    return sorted(files)


def _parse_sgr(params, fore, back, bold):
    codes = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fore, back, bold = None, None, False
        elif c == 1:
            bold = True
        elif c == 22:
            bold = False
        elif 30 <= c <= 37:
            fore = _CURSES_TO_PC[c - 30]
        elif c == 39:
            fore = None
        elif 40 <= c <= 47:
            back = _CURSES_TO_PC[c - 40]
        elif c == 49:
            back = None
        elif 90 <= c <= 97:
            fore = _CURSES_TO_PC[c - 90] + 8
        elif 100 <= c <= 107:
            back = _CURSES_TO_PC[c - 100] + 8
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            n = codes[i + 2]
            value = (_CURSES_TO_PC[n % 8] + (8 if n >= 8 else 0)) if n < 16 else n
            if c == 38:
                fore = value
            else:
                back = value
            i += 2
        elif c in (38, 48) and i + 4 < len(codes) and codes[i + 1] == 2:
            i += 4
        i += 1
    return fore, back, bold


def parse_screen(captured, rows=25, cols=80):
    """Cells (char, fore, back) from `capture-pane -p -e` output; None is the default colour."""
    screen = [[(" ", None, None) for _ in range(cols)] for _ in range(rows)]
    fore, back, bold = None, None, False
    for r, line in enumerate(captured.split("\n")[:rows]):
        col = 0
        i = 0
        while i < len(line):
            ch = line[i]
            if ch == "\x1b":
                m = re.match(r"\x1b\[([0-9;]*)m", line[i:])
                if m:
                    fore, back, bold = _parse_sgr(m.group(1), fore, back, bold)
                    i += len(m.group(0))
                    continue
                m = re.match(r"\x1b[\[\]()][0-9;?]*[A-Za-z]", line[i:])
                i += len(m.group(0)) if m else 1
                continue
            if col < cols:
                shown = fore
                if bold and fore is not None and fore < 8:
                    shown = fore + 8
                screen[r][col] = (ch, shown, back)
            col += 1
            i += 1
    return screen


class ScreenAssertions:
    """Assertions on a Session's screen, for unittest.TestCase classes."""

    def assertText(self, s, row, col, text, colours):
        self.assertEqual(s.text(row, col, len(text)), text, s.dump())
        for c in range(col, col + len(text)):
            ch, fore, back = s.cell(row, c)
            # A terminal keeps no foreground for an erased blank: compare the background only.
            shown = (fore, back) if ch != " " else (colours[0], back)
            self.assertEqual(shown, colours, "row %d col %d\n%s" % (row, c, s.dump()))


class Session:
    """One program in its own tmux server, 80 x 25, TERM=xterm-256color."""

    def __init__(self, drive, program, cwd=None, env=None, width=80, height=25):
        self.drive = drive
        self.socket = "talmero-test-" + uuid.uuid4().hex[:12]
        self.target = "main"
        environment = {"TERM": "xterm-256color", "TALMERO_DRIVE_ROOT": drive.root, "LANG": "C.UTF-8"}
        environment.update(env or {})
        exports = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in environment.items())
        path = program if os.path.isabs(program) else os.path.join(drive.programs, program)
        # The shell survives an interrupt of the program (its handler is reset for the program on exec).
        command = "trap : INT; env %s %s; echo \"[exit $?]\"; sleep 3600" % (exports, shlex.quote(path))
        self._tmux("new-session", "-d", "-s", self.target, "-x", str(width), "-y", str(height),
                   "-c", cwd or drive.accounts, "sh", "-c", command)

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args), check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._tmux("kill-server", check=False)

    def send(self, text, settle=0.05):
        """Types text literally, then gives the program settle seconds to take it."""
        self._tmux("send-keys", "-t", self.target, "-l", "--", text)
        time.sleep(settle)

    def send_bytes(self, data):
        """Writes bytes into the pane as a terminal would send them (send-keys -H: xterm mouse reports, say)."""
        self._tmux("send-keys", "-t", self.target, "-H", *("%02x" % byte for byte in data))
        time.sleep(0.05)

    def key(self, *names):
        """tmux key names: Enter, Escape, BSpace, F1, F2, Up, Down, Left, Right, Home, End, PPage, NPage, IC, DC."""
        for name in names:
            self._tmux("send-keys", "-t", self.target, name)
            time.sleep(0.05)

    def program_pid(self, name, timeout=10.0):
        """The process of the program called name (its file's name) that runs in the pane, below its shell."""
        pane = int(self._tmux("display-message", "-p", "-t", self.target, "#{pane_pid}").strip())
        deadline = time.time() + timeout
        while True:
            for pid in _descendants(pane):
                try:
                    if os.path.basename(os.readlink("/proc/%d/exe" % pid)) == name:
                        return pid
                except OSError:
                    continue
            if time.time() > deadline:
                raise AssertionError("no %s process in the pane; screen:\n%s" % (name, self.dump()))
            time.sleep(0.1)

    def record_output(self, path):
        """From now on, everything the program writes to the terminal is appended to path."""
        self._tmux("pipe-pane", "-t", self.target, "-o", "cat >> %s" % shlex.quote(path))

    def raw(self):
        return self._tmux("capture-pane", "-p", "-e", "-N", "-t", self.target)

    def screen(self):
        return parse_screen(self.raw())

    def lines(self):
        return ["".join(c[0] for c in row) for row in self.screen()]

    def text(self, row, col, count):
        """count characters from row, col (both from 1)."""
        return "".join(c[0] for c in self.screen()[row - 1][col - 1:col - 1 + count])

    def cell(self, row, col):
        return self.screen()[row - 1][col - 1]

    def dump(self):
        return "\n".join("%2d|%s|" % (i + 1, line) for i, line in enumerate(self.lines()))

    def wait_for(self, text, row=None, col=None, timeout=10.0):
        """Waits until text is on the screen (on row, at col, when given); returns the screen lines."""
        deadline = time.time() + timeout
        while True:
            lines = self.lines()
            if row is None:
                found = any(text in line for line in lines)
            elif col is None:
                found = text in lines[row - 1]
            else:
                found = lines[row - 1][col - 1:col - 1 + len(text)] == text
            if found:
                return lines
            if time.time() > deadline:
                raise AssertionError("timed out waiting for %r; screen:\n%s" % (text, self.dump()))
            time.sleep(0.1)

    def wait_exit(self, timeout=10.0):
        """Waits for the program (or what it started) to end; returns its exit status."""
        deadline = time.time() + timeout
        while True:
            m = re.search(r"\[exit (\d+)\]", "\n".join(self.lines()))
            if m:
                return int(m.group(1))
            if time.time() > deadline:
                raise AssertionError("the program did not end; screen:\n%s" % self.dump())
            time.sleep(0.1)

    def wait_started(self, timeout=10.0):
        """Waits until the stand-in talmero has run; returns the directory it was started in."""
        deadline = time.time() + timeout
        while not self.drive.started():
            if time.time() > deadline:
                raise AssertionError("talmero was not started; screen:\n%s" % self.dump())
            time.sleep(0.1)
        return self.drive.started()[-1]
