# What the fault, random-input and simultaneous-run tests share: a BBS tree
# whose settings name it by relative paths (so two trees in two folders hold
# the same bytes), a run of a built program with a time limit, and the
# transcript read back as the screen showed it.
import os
import re
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from harness import (BUILD_DIR, RUN_RECORD, caller_record, config_record, history_record,
                     last_call_record, midday_zone, minimal_env, needed_libraries, program)

LIBRARY = BUILD_DIR / "libfailcall.so"


def skip_unless_preloadable():
    """A program linked statically (-DKOTIX_STATIC=ON) loads no library: the
    tests that work through the preloaded one have nothing to test there."""
    if not needed_libraries(BUILD_DIR / "kotix")[1]:
        raise unittest.SkipTest("the programs are linked statically: nothing is preloaded")

# A run ends well within this; one that does not has hung.
TIME_LIMIT = 20.0

# A sanitizer build must not pass its own reports off as the contract's exit
# codes (1 in particular): they get codes of their own, and the preloaded
# library may come before the sanitizer's runtime.
SANITIZER_ENV = {
    "ASAN_OPTIONS": "verify_asan_link_order=0:exitcode=86:abort_on_error=0",
    "UBSAN_OPTIONS": "exitcode=87:print_stacktrace=1",
}

# The settings name the tree from the working directory `work`.
SETTINGS_PATHS = dict(telegard=b"..\\tg\\DATA", frontdoor=b"..\\fd", log=b"..\\fd\\FD.LOG")

NAME, TOWN = b"Night Owl", b"Springfield"
OLD_LOG = b"----------  Mon 01 Jan 96, FrontDoor 2.26\r\n"

# The messages of the OS/2 build's report, by error number.
OS2_MESSAGES = {2: "File not found", 3: "Path not found", 4: "Too many open files",
                5: "File access denied", 100: "Read beyond end of file", 101: "Disk full",
                103: "File not open", 150: "Disk is write-protected", 160: "Device write fault",
                161: "Device read fault"}
SERVICES = {1: "Open", 2: "Create", 3: "Read", 4: "Write", 5: "Seek", 6: "Close", 7: "Append",
            8: "Lock"}

# A row that wraps at a blank loses that blank in the transcript (trailing
# blanks are removed), so a blank of a report may show as a line end.
DOS_REPORT = re.compile(r"Runtime\s+error\s+(\d{3})\s+at\s+([0-9A-F]{4}):([0-9A-F]{4})\.\n")
OS2_REPORT = re.compile(
    r"Exception\s+EInOutError\s+in\s+module\s+(\S+)\s+at\s+([0-9A-F]{8})\.\n([^\n]*)\.\n")


class Tree:
    """kotix.dat in work/, laston.dat in tg/DATA/, lastcall.fd, inbound.his and
    FD.LOG in fd/, each spelt as the settings spell it."""

    FILES = ("work/kotix.dat", "tg/DATA/laston.dat", "fd/lastcall.fd", "fd/inbound.his",
             "fd/FD.LOG")

    def __init__(self, root):
        self.root = Path(root)
        self.work = self.root / "work"
        self.data = self.root / "tg" / "DATA"
        self.frontdoor = self.root / "fd"
        for folder in (self.work, self.data, self.frontdoor):
            folder.mkdir(parents=True, exist_ok=True)
        self.settings = self.work / "kotix.dat"
        self.laston = self.data / "laston.dat"
        self.lastcall = self.frontdoor / "lastcall.fd"
        self.history = self.frontdoor / "inbound.his"
        self.log = self.frontdoor / "FD.LOG"

    def fill(self, now=None, switches=(1, 1, 1, 0)):
        """Three calls, two of them today; a lastcall.fd of two records; a
        history of two records; a log. String tails hold bytes to keep."""
        now = int(time.time()) if now is None else now
        self.settings.write_bytes(config_record(*switches, **SETTINGS_PATHS))
        self.laston.write_bytes(
            caller_record(b"First Today", b"Early Bird", b"Shelbyville", now - 900, now - 800,
                          reserved=0x5A)
            + caller_record(b"Long Ago", b"Old Timer", b"Ogdenville", now - 10 * 86400,
                            now - 10 * 86400 + 60, reserved=0x5A)
            + caller_record(b"Harold Bloom", NAME, TOWN, now - 1200, now - 446, 0xDEADBEEF,
                            0x01020304, reserved=0x5A))
        self.lastcall.write_bytes(last_call_record(b"USER: Somebody Else Entirely", b"Far away",
                                                   logon=12345, fill=0xAA) + bytes([0x33]) * 84)
        self.history.write_bytes(
            history_record((1996, 1, 1, 12, 0, 0), b"USER: A", b"B", 60)
            + history_record((1996, 1, 2, 12, 0, 0), b"USER: C", b"D", 60, tails=bytes([0x77]) * 102))
        self.log.write_bytes(OLD_LOG)
        return self

    def env(self, zone=None, **extra):
        values = {"TELEGARD": "C:\\TG", "FD": "C:\\FD", "TZ": zone or midday_zone()[0]}
        values.update(SANITIZER_ENV)
        values.update(extra)
        return minimal_env(**values)

    def snapshot(self):
        """Every file of the tree by its path from the root, with its bytes."""
        files = {}
        for path in sorted(self.root.rglob("*")):
            # The record a run cut short leaves for the next is looked at by
            # the tests that finish such runs.
            if path.is_symlink() or not path.is_file() or path.name == RUN_RECORD:
                continue
            try:
                files[str(path.relative_to(self.root))] = path.read_bytes()
            except OSError:
                files[str(path.relative_to(self.root))] = None  # a FIFO or unreadable entry
        return files


class Result:
    def __init__(self, code, out, err, timed_out=False):
        self.code = code
        self.out = out
        self.err = err
        self.timed_out = timed_out

    @property
    def signal(self):
        return signal.Signals(-self.code).name if self.code is not None and self.code < 0 else None

    @property
    def screen(self):
        """The transcript as the screen showed it: a row of 80 characters runs
        on into the row it wrapped onto."""
        text = self.out.decode("utf-8", "replace")
        lines = text.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        return "".join(line if len(line) == 80 else line + "\n" for line in lines)

    def report(self, build):
        """(number, service name, text before the report) of the error stop, or
        None when the transcript does not end in one."""
        screen = self.screen
        pattern = DOS_REPORT if build == "dos" else OS2_REPORT
        found = None
        for found in pattern.finditer(screen):
            pass
        # The report's own line end leaves the cursor on a row of its own,
        # which the transcript shows as an empty line at the end.
        if found is None or screen[found.end():] not in ("", "\n"):
            return None
        if build == "dos":
            number, service = int(found.group(1)), int(found.group(2), 16)
        else:
            message = found.group(3)
            number = next((n for n, text in OS2_MESSAGES.items() if text == message), None)
            if number is None and message.startswith("I/O error "):
                number = int(message[len("I/O error "):])
            service = int(found.group(2), 16) >> 16
        return number, SERVICES.get(service, str(service)), screen[:found.start()]


    def standard_error_problem(self, build):
        """What is wrong with standard error, or None: it stays empty for a run
        that did its work; an error stop adds one `kotix: ` line that ends with
        its error number, a refusal one `kotix: ` line."""
        text = self.err.decode("utf-8", "replace")
        lines = text.splitlines()
        report = self.report(build)
        one_line = len(lines) == 1 and lines[0].startswith("kotix: ")
        if report is not None:
            number = "" if report[0] is None else str(report[0])
            good = one_line and f"(run-time error {number}" in lines[0]
        elif self.code == 1:
            good = one_line
        else:
            good = not lines
        return None if good else "standard error: " + text[:300]


def run(build, tree, args=(), stdin=b"", env=None, preexec_fn=None, timeout=TIME_LIMIT):
    """Runs a program in the tree's working directory, its output in a pipe."""
    try:
        process = subprocess.run([program(build), *args], input=stdin, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=env or tree.env(), cwd=tree.work,
                                 timeout=timeout, preexec_fn=preexec_fn)
    except subprocess.TimeoutExpired as expired:
        return Result(None, expired.stdout or b"", expired.stderr or b"", timed_out=True)
    return Result(process.returncode, process.stdout, process.stderr)


def contract_codes(build):
    """The exit codes a program may end with: its own ends, and for the DOS
    build the error numbers of the run-time error stop."""
    if build == "os2":
        return {0, 1}
    return {0, 1, 2, 3, 4, 5, 100, 101, 103, 150, 160, 161, 255}


def worker_count():
    # The processors this process may run on (taskset), not all the machine's.
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    return max(2, min(16, usable or 2))
