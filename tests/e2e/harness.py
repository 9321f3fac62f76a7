# Runs the built programs as a sysop would: in a pipe, or on a pseudo-terminal
# read by a terminal emulator, over a BBS tree whose records are written here
# byte by byte from the record layouts, independent of the program's own code.
import datetime
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest
from pathlib import Path

import pyte

ROOT = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("KOTIX_BUILD_DIR", ROOT / "build"))

# Both programs, named as the tests report them.
PROGRAMS = {"dos": BUILD_DIR / "kotix", "os2": BUILD_DIR / "kotix-os2"}
BUILD_LINES = {"dos": "DOS 16-bit version", "os2": "OS/2 32-bit version"}

# What a run that is cut short leaves in Frontdoor's directory for the next.
RUN_RECORD = "kotix.run"

RULE = "\u2500" * 80
TITLE = "KOTIX 2.1 - Telegard to Frontdoor import utility"

# Waits for what a test expects; generous, since a loaded machine is slow. A
# test never relies on a wait being short, only on it ending.
DEADLINE = 15.0


def program_file(started):
    """The file name of a program as a report names it: the last component of
    the name it was started by, with either separator (a Windows host gives
    C:\\KOTIX\\kotix-os2)."""
    return re.split(r"[\\/]", started)[-1]


def program(build):
    path = PROGRAMS[build]
    if not path.is_file():
        raise AssertionError(f"{path} is not built (KOTIX_BUILD_DIR={BUILD_DIR})")
    return str(path)


def build_option(name):
    """A boolean option of the build directory's configuration: OFF when unset."""
    cache = (BUILD_DIR / "CMakeCache.txt").read_text()
    found = re.search(rf"^{name}:BOOL=(\S+)$", cache, re.M)
    return found is not None and found.group(1).upper() in ("ON", "1", "TRUE", "YES")


def needed_libraries(path):
    """The shared libraries that a built program names (readelf -d), and
    whether it names a dynamic loader at all (readelf -l): ([names], loader)."""
    dynamic = subprocess.run(["readelf", "-d", str(path)], capture_output=True, text=True,
                             check=True).stdout
    headers = subprocess.run(["readelf", "-l", str(path)], capture_output=True, text=True,
                             check=True).stdout
    names = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    return names, re.search(r"^\s*INTERP\b", headers, re.M) is not None


# --- Records, from the layout tables ---------------------------------------


def put_short_string(buffer, offset, capacity, text):
    """Assigns a length-prefixed string as the system does: the length byte and
    the characters only, the bytes after the text keep what the buffer held."""
    text = bytes(text)[:capacity]
    buffer[offset] = len(text)
    buffer[offset + 1 : offset + 1 + len(text)] = text


def caller_record(real_name=b"", handle=b"", from_text=b"", logon=0, logoff=0,
                  copied1=0, copied2=0, reserved=0):
    """One record of Telegard's laston.dat (145 bytes). `reserved` fills the
    spans the importer must not read."""
    record = bytearray([reserved]) * 145
    for offset, capacity, text in ((4, 36, real_name), (41, 36, handle), (78, 34, from_text)):
        record[offset : offset + capacity + 1] = bytes([reserved]) * (capacity + 1)
        put_short_string(record, offset, capacity, text)
    struct.pack_into("<i", record, 113, logon)
    struct.pack_into("<i", record, 121, logoff)
    struct.pack_into("<I", record, 129, copied1)
    struct.pack_into("<I", record, 133, copied2)
    return bytes(record)


def last_call_record(user_name=b"", from_text=b"", logon=0, fill=0):
    """One record of Frontdoor's lastcall.fd (84 bytes); `fill` sets every byte
    first, so the string tails hold something to keep."""
    record = bytearray([fill]) * 84
    put_short_string(record, 0, 30, user_name)
    put_short_string(record, 31, 40, from_text)
    struct.pack_into("<i", record, 80, logon)
    return bytes(record)


def updated_last_call(old, user_name, from_text, logon):
    """Record 0 as the last-call step must leave it: the strings and the times
    set in place, the tails of the record read kept."""
    record = bytearray(old)
    put_short_string(record, 0, 30, user_name)
    put_short_string(record, 31, 40, from_text[:40])
    record[72:80] = bytes(8)
    struct.pack_into("<i", record, 80, logon)
    return bytes(record)


def history_record(when, user_name, from_text, online, copied1=0, copied2=0, tails=None):
    """One record of Frontdoor's inbound.his (102 bytes). `when` gives the six
    calendar fields; `tails` is the record whose string tails stay (zeros when
    there is none)."""
    record = bytearray(tails if tails is not None else bytes(102))
    struct.pack_into("<6H", record, 0, *when)
    record[12:20] = bytes(8)
    put_short_string(record, 20, 30, user_name)
    put_short_string(record, 51, 37, from_text[:37])
    record[89] = 1
    struct.pack_into("<H", record, 90, online % 65536)
    struct.pack_into("<I", record, 92, copied1)
    struct.pack_into("<I", record, 96, copied2)
    struct.pack_into("<H", record, 100, 0)
    return bytes(record)


def config_record(add_last_call=1, add_history=1, add_log=1, real_names=0,
                  telegard=None, frontdoor=None, log=None, base=None):
    """kotix.dat (247 bytes): four switches and three paths. A path not given
    keeps what `base` holds (empty without one)."""
    record = bytearray(base if base is not None else bytes(247))
    record[0:4] = bytes([add_last_call, add_history, add_log, real_names])
    for offset, text in ((4, telegard), (85, frontdoor), (166, log)):
        if text is not None:
            put_short_string(record, offset, 80, text)
    return bytes(record)


def calendar_fields(unix_time, hours=0):
    """Year, month, day, hour, minute, second of a Unix time shifted by a zone's
    hours, from Python's own calendar."""
    moment = datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=unix_time + hours * 3600)
    return (moment.year, moment.month, moment.day, moment.hour, moment.minute, moment.second)


# Zones of the program's table that the host reads the same way (fixed
# offsets, no daylight saving), as hours east of UTC.
FIXED_ZONES = {"BST11": -11, "AST10": -10, "YST09": -9, "PST08": -8, "MST07": -7, "CST06": -6,
               "EST05": -5, "CET-1": 1, "WST-8": 8, "EST-10": 10}


def midday_zone():
    """The zone whose local time is nearest to noon now (never more than a few
    hours off), so that "today" cannot change while a test runs."""
    now = time.time()

    def distance(hours):
        hour = ((now + hours * 3600) % 86400) / 3600
        return abs(hour - 12)

    name = min(FIXED_ZONES, key=lambda zone: distance(FIXED_ZONES[zone]))
    return name, FIXED_ZONES[name]


def log_entry(name, from_text, caller_number, minutes):
    return (b"\r\n>>> USER: " + name + b" -> From: " + from_text + b"\r\n>>> Caller Number: "
            + str(caller_number).encode() + b" -> Online Time: " + str(minutes).encode()
            + b" minutes\r\n")


# --- A BBS tree ------------------------------------------------------------


class BbsTree:
    """A Telegard tree and a Frontdoor directory in a temporary folder, and a
    working directory for kotix.dat. `upper` spells every name in capitals, as
    trees copied from DOS do."""

    def __init__(self, root, upper=False):
        self.root = Path(root)
        self.upper = upper
        self.work = self.root / "work"
        self.telegard = self.root / "tg"
        self.frontdoor = self.root / "fd"
        self.data = self.telegard / self.spell("data")
        for folder in (self.work, self.data, self.frontdoor):
            folder.mkdir(parents=True, exist_ok=True)
        self.settings = self.work / "kotix.dat"
        self.laston = self.data / self.spell("laston.dat")
        self.lastcall = self.frontdoor / self.spell("lastcall.fd")
        self.history = self.frontdoor / self.spell("inbound.his")
        self.log = self.frontdoor / self.spell("fd.log")

    def spell(self, name):
        return name.upper() if self.upper else name

    def env(self, **extra):
        values = {"TELEGARD": str(self.telegard), "FD": str(self.frontdoor)}
        values.update(extra)
        return minimal_env(**values)

    def default_paths(self):
        """The three paths as a new kotix.dat holds them for this tree."""
        telegard = str(self.telegard).encode() + b"\\DATA"
        frontdoor = str(self.frontdoor).encode()
        return telegard, frontdoor, frontdoor + b"\\FD.LOG"

    def write_settings(self, **switches):
        telegard, frontdoor, log = self.default_paths()
        values = dict(telegard=telegard, frontdoor=frontdoor, log=log)
        values.update(switches)
        self.settings.write_bytes(config_record(**values))

    def write_callers(self, *records):
        self.laston.write_bytes(b"".join(records))

    def snapshot(self):
        """Every file of the tree with its bytes, to show what a run changed.
        The record that a run cut short leaves for the next one is not among
        them: the tests of finishing such a run look at it."""
        return {str(path.relative_to(self.root)): path.read_bytes()
                for path in sorted(self.root.rglob("*"))
                if path.is_file() and path.name != RUN_RECORD}


class TreeTest(unittest.TestCase):
    """A test case with a fresh BBS tree per test, removed afterwards."""

    upper = False

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kotix-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.tree = BbsTree(self.tmp, upper=self.upper)

    def new_tree(self, name, upper=False):
        return BbsTree(Path(self.tmp) / name, upper=upper)


def minimal_env(**values):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ.get("HOME", "/root")}
    env.update({key: str(value) for key, value in values.items() if value is not None})
    return env


# --- Pipe mode -------------------------------------------------------------


class PipeResult:
    def __init__(self, code, out, err):
        self.code = code
        self.out = out
        self.err = err

    @property
    def text(self):
        return self.out.decode("utf-8")

    @property
    def lines(self):
        """The transcript's lines; every line ends in a line feed."""
        text = self.text
        assert text == "" or text.endswith("\n"), f"transcript does not end a line: {text!r}"
        return text.split("\n")[:-1]

    def after_banner(self):
        return self.lines[6:]

    def __repr__(self):
        return f"exit {self.code}, transcript:\n{self.text}"


def end(process):
    """Ends a process started with pipes, if it still runs, and closes them."""
    if process.poll() is None:
        process.kill()
    process.wait()
    for stream in (process.stdin, process.stdout):
        if stream is not None:
            stream.close()


def read_until(stream, wanted=None, timeout=DEADLINE):
    """Reads a pipe until `wanted` has come, or to its end when `wanted` is
    None, within the deadline."""
    data = b""
    deadline = time.monotonic() + timeout
    while wanted is None or wanted not in data:
        remaining = deadline - time.monotonic()
        ready, _, _ = select.select([stream], [], [], max(remaining, 0))
        if not ready:
            raise AssertionError(f"waited in vain for {wanted or 'the end'!r}; got {data!r}")
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            if wanted is None:
                break
            raise AssertionError(f"the output ended before {wanted!r}; got {data!r}")
        data += chunk
    return data


def run_pipe(build, args=(), env=None, cwd=None, stdin=None, timeout=DEADLINE, preexec_fn=None):
    """Runs a program with its output in a pipe. `stdin` is bytes for a pipe, or
    None for /dev/null."""
    feed = {"input": stdin} if stdin is not None else {"stdin": subprocess.DEVNULL}
    process = subprocess.run(
        [program(build), *args], **feed, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        env=env if env is not None else minimal_env(), cwd=cwd,
        timeout=timeout, preexec_fn=preexec_fn)
    return PipeResult(process.returncode, process.stdout, process.stderr)


# --- Terminal mode ---------------------------------------------------------

# DOS colour of each ANSI colour index: red and blue change places.
ANSI_TO_DOS = [0, 4, 2, 6, 1, 5, 3, 7]

# KOTIX_CONSOLE=wine: the programs are Windows programs that write the cells
# of the Windows console, and wine draws that console on the terminal. Wine
# shows the console's own colours, DOS 7 on 0, as the terminal's default
# colours (a reset), and moves its cursor back with backspaces of its own.
WINE_CONSOLE = os.environ.get("KOTIX_CONSOLE") == "wine"


class DosColourScreen(pyte.Screen):
    """A pyte screen that records each cell's colours as the exact DOS numbers
    the SGR codes name (pyte's own reading folds 90-97 into bold)."""

    DEFAULT = (7, 0) if WINE_CONSOLE else ("default", "default")

    def reset(self):
        super().reset()
        self.cursor.attrs = self.cursor.attrs._replace(fg=self.DEFAULT[0], bg=self.DEFAULT[1])

    def select_graphic_rendition(self, *attrs, private=False):
        if private:
            return
        fg, bg = self.cursor.attrs.fg, self.cursor.attrs.bg
        for attr in attrs or (0,):
            if attr == 0:
                fg, bg = self.DEFAULT
            elif 30 <= attr <= 37:
                fg = ANSI_TO_DOS[attr - 30]
            elif 90 <= attr <= 97:
                fg = ANSI_TO_DOS[attr - 90] + 8
            elif attr == 39:
                fg = "default"
            elif 40 <= attr <= 47:
                bg = ANSI_TO_DOS[attr - 40]
            elif attr == 49:
                bg = "default"
        self.cursor.attrs = self.cursor.attrs._replace(fg=fg, bg=bg)


# The escape sequences the renderer sends of its own: cursor positioning,
# clearing, colours, the cursor shown.
OWN_SEQUENCE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def foreign_controls(raw):
    """Control bytes and escape sequences in `raw` that are not the renderer's
    own: what would reach the terminal as a control of the program's text."""
    rest = OWN_SEQUENCE.sub(b"", bytes(raw))
    own = b"\r\n\x07\x08" if WINE_CONSOLE else b"\r\n\x07"
    return [b for b in set(rest) if (b < 0x20 and b not in own) or b == 0x7F]


SGR = re.compile(rb"\x1b\[([0-9;]*)m")


def sgr_codes(raw):
    """Every parameter of every SGR sequence in `raw`."""
    codes = set()
    for match in SGR.finditer(bytes(raw)):
        codes.update(int(p) if p else 0 for p in match.group(1).split(b";"))
    if WINE_CONSOLE and 0 in codes:
        codes.update((37, 40))  # wine's reset draws DOS 7 on 0
    return codes


def _make_controlling_terminal():
    # Runs in the child after setsid: the pty becomes its controlling terminal,
    # as a login shell's would be.
    fcntl.ioctl(1, termios.TIOCSCTTY, 0)


class TerminalRun:
    """A program on a pseudo-terminal of `columns` x `rows`, its output fed to a
    terminal emulator. Use as a context manager."""

    def __init__(self, build, args=(), env=None, cwd=None, columns=80, rows=25, keys_from_pipe=False):
        """`keys_from_pipe`: standard input is a pipe (`keys`) instead of the
        terminal, as in `printf ab | kotix config` typed at a shell."""
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.modes_before = termios.tcgetattr(self.slave)
        self.modes_after = None
        self.screen = DosColourScreen(columns, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()
        self.code = None
        self.process = subprocess.Popen(
            [program(build), *args], stdin=subprocess.PIPE if keys_from_pipe else self.slave,
            stdout=self.slave, stderr=self.slave,
            env=env if env is not None else minimal_env(), cwd=cwd,
            start_new_session=True, preexec_fn=_make_controlling_terminal)

    def __enter__(self):
        return self

    @property
    def keys(self):
        return self.process.stdin

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.process.stdin is not None:
            self.process.stdin.close()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        self.master = self.slave = None

    # Reading.

    def _read(self, timeout):
        """Feeds what the program wrote within `timeout`; False at the end of
        the output or when nothing came."""
        ready, _, _ = select.select([self.master], [], [], max(timeout, 0))
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: every writer has gone
            return False
        if not data:
            return False
        self.raw += data
        self.stream.feed(data)
        return True

    def wait_for(self, condition, timeout=DEADLINE, what=None):
        """Reads until `condition` (a text on the screen, or a function of this
        run) holds; fails with the screen shown when the deadline passes."""
        check = (lambda run: condition in run.text()) if isinstance(condition, str) else condition
        deadline = time.monotonic() + timeout
        while not check(self):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"waited in vain for {what or condition!r}; screen:\n{self.dump()}")
            self._read(min(remaining, 0.2))
        return self

    def wait_raw_input(self, timeout=DEADLINE):
        """Waits until the program has switched the terminal to raw input (no
        echo): keys sent from then on are read as keys, never echoed."""
        deadline = time.monotonic() + timeout
        while termios.tcgetattr(self.slave)[3] & termios.ECHO:
            if time.monotonic() > deadline:
                raise AssertionError("the terminal was never switched to raw input")
            self._read(0.02)

    def send(self, data):
        os.write(self.master, data)

    def wait_exit(self, timeout=DEADLINE):
        """Waits for the end of the process, reads the terminal's modes, then
        everything the program wrote. Returns the exit code (negative: the
        signal that ended it)."""
        deadline = time.monotonic() + timeout
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError(f"the program did not end; screen:\n{self.dump()}")
            self._read(0.05)
        self.code = self.process.returncode
        self.modes_after = termios.tcgetattr(self.slave)
        # With our own slave closed too, the master reports the end of output
        # once everything written is read.
        os.close(self.slave)
        self.slave = None
        while time.monotonic() < deadline + DEADLINE and self._read(1.0):
            pass
        return self.code

    # The screen, counted from 1 as the program counts.

    def row(self, row):
        line = self.screen.buffer[row - 1]
        return "".join(line[x].data for x in range(self.screen.columns)).rstrip()

    def rows(self, first=1, last=None):
        return [self.row(r) for r in range(first, (last or self.screen.lines) + 1)]

    def text(self):
        return "\n".join(self.rows())

    def cell(self, column, row):
        """(character, foreground, background) of a cell; colours are DOS
        numbers, or "default" where the program set none."""
        char = self.screen.buffer[row - 1][column - 1]
        return char.data, char.fg, char.bg

    def foreground(self, column, row):
        return self.screen.buffer[row - 1][column - 1].fg

    def cursor(self):
        return self.screen.cursor.x + 1, self.screen.cursor.y + 1

    def dump(self):
        lines = [f"{n:2}|{text}" for n, text in enumerate(self.rows(), 1)]
        return "\n".join(lines) + f"\ncursor (column, row) {self.cursor()}"

    def shell_prompt_on_fresh_line(self):
        """True when the cursor stands at column 1 with nothing on its row or
        below: where a shell's prompt would start."""
        column, row = self.cursor()
        return column == 1 and all(text == "" for text in self.rows(row))


def at_prompt(run, prompt_row=17):
    """The editor's menu is fully drawn and waits for a key after "which one? "."""
    return run.row(prompt_row) == "which one?" and run.cursor() == (12, prompt_row)


def press(run, key, settled=at_prompt):
    """Sends one key to a waiting editor and waits until it has drawn its menu
    again: new output first, then the prompt waiting."""
    before = len(run.raw)
    run.send(key)
    run.wait_for(lambda r: len(r.raw) > before and settled(r), what=f"the menu after {key!r}")


# Keys as xterm sends them.
KEY_F7, KEY_F8, KEY_F9, KEY_F10 = b"\x1b[18~", b"\x1b[19~", b"\x1b[20~", b"\x1b[21~"
KEY_HOME, KEY_PGDN = b"\x1b[H", b"\x1b[6~"
KEY_BACKSPACE, KEY_ENTER, KEY_ESCAPE, KEY_CTRL_C = b"\x7f", b"\r", b"\x1b", b"\x03"

