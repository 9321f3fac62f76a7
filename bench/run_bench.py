#!/usr/bin/env python3
"""Times kotix's import on small and large BBS trees against fixed references.

Builds nothing: it runs the kotix of an existing build directory (build/ by
default) on trees it writes into a temporary folder, and prints for each case
the median wall time, the peak resident memory that the kernel accounted to the
process, and the ratio against the case's reference, each pair measured in
alternation in the same run. It ends with one PASS or FAIL line per goal and
exits with 1 when a goal fails. Standard library only.

    python3 bench/run_bench.py [--build DIR] [--runs N] [--program kotix-os2]
"""

import argparse
import ctypes
import os
import platform
import shutil
import statistics
import struct
import sys
import tempfile
import time

CALLER_SIZE = 145
LAST_CALL_SIZE = 84
HISTORY_SIZE = 102
CONFIG_SIZE = 247
DAY = 86400
MIB = 1024 * 1024
GIB = 1024 * MIB

# TZ is both the program's zone-table entry and the host's local time: CET-1
# is one hour east of UTC in either reading, so "today" agrees between them.
ZONE = "CET-1"


def short_string(text, capacity):
    data = text.encode("cp437")[:capacity]
    return bytes([len(data)]) + data + bytes(capacity - len(data))


def caller_record(handle, real_name, from_text, logon, logoff):
    record = bytearray(CALLER_SIZE)
    record[4:41] = short_string(real_name, 36)
    record[41:78] = short_string(handle, 36)
    record[78:113] = short_string(from_text, 34)
    struct.pack_into("<i", record, 113, logon)
    struct.pack_into("<i", record, 121, logoff)
    struct.pack_into("<I", record, 129, 0x11223344)
    struct.pack_into("<I", record, 133, 0x55667788)
    return record


def config_record():
    # All three outputs on, handles; the tree is drive C: (KOTIX_DRIVE_C).
    record = (bytes([1, 1, 1, 0]) + short_string("C:\\TG\\DATA", 80) +
              short_string("C:\\FD", 80) + short_string("C:\\FD\\FD.LOG", 80))
    assert len(record) == CONFIG_SIZE
    return record


def last_call_record():
    # An earlier caller, so that no run finds its call already added.
    record = bytearray(LAST_CALL_SIZE)
    record[0:31] = short_string("USER: Earlier Caller", 30)
    record[31:72] = short_string("Elsewhere", 40)
    struct.pack_into("<i", record, 80, 1000000000)
    return bytes(record)


def history_record():
    record = bytearray(HISTORY_SIZE)
    struct.pack_into("<6H", record, 0, 1999, 12, 31, 23, 59, 58)
    record[20:51] = short_string("USER: Earlier Caller", 30)
    record[51:89] = short_string("Elsewhere", 37)
    record[89] = 1
    struct.pack_into("<H", record, 90, 754)
    return bytes(record)


def write_callers(path, count, now):
    """`count` calls spread evenly over the last 30 days, oldest first; the last
    began ten minutes ago and ended one minute ago."""
    data = bytearray(caller_record("Regular Caller", "Regular Person", "Springfield", 0, 0)
                     * count)
    last_logon = now - 600
    first_logon = last_logon - 30 * DAY
    step = (last_logon - first_logon) / max(count - 1, 1)
    pack = struct.Struct("<i").pack_into
    for i in range(count):
        logon = int(first_logon + i * step)
        at = i * CALLER_SIZE
        pack(data, at + 113, logon)
        pack(data, at + 121, logon + 754)
    last = caller_record("Night Owl", "Nigel Owens", "Springfield", last_logon, now - 60)
    data[(count - 1) * CALLER_SIZE:] = last
    with open(path, "wb") as f:
        f.write(data)


def write_log(path, size):
    """A log of `size` bytes whose last KiB (or all of it) is text; the rest is
    left as a hole, so a GiB costs no disk."""
    line = b">>> USER: Earlier Caller -> From: Elsewhere\r\n"
    text_size = min(size, 1024)
    text = (line * (text_size // len(line) + 1))[-text_size:]
    with open(path, "wb") as f:
        f.truncate(size - text_size)
        f.seek(size - text_size)
        f.write(text)


class Tree:
    """One BBS tree: kotix.dat in `root`, drive C: at root/c."""

    def __init__(self, root, callers, history, log_size, now):
        self.root = root
        drive = os.path.join(root, "c")
        os.makedirs(os.path.join(drive, "TG", "DATA"))
        os.makedirs(os.path.join(drive, "FD"))
        with open(os.path.join(root, "kotix.dat"), "wb") as f:
            f.write(config_record())
        self.laston = os.path.join(drive, "TG", "DATA", "laston.dat")
        write_callers(self.laston, callers, now)
        self.last_call = os.path.join(drive, "FD", "lastcall.fd")
        self.last_call_bytes = last_call_record()
        with open(self.last_call, "wb") as f:
            f.write(self.last_call_bytes)
        self.history = os.path.join(drive, "FD", "inbound.his")
        with open(self.history, "wb") as f:
            f.write(history_record() * history)
        self.log = os.path.join(drive, "FD", "FD.LOG")
        write_log(self.log, log_size)
        self.history_size = os.path.getsize(self.history)
        self.log_size = os.path.getsize(self.log)
        self.transcript = os.path.join(root, "transcript.txt")
        self.env = {
            "PATH": "/usr/bin:/bin",
            "TELEGARD": "C:\\TG",
            "FD": "C:\\FD",
            "TZ": ZONE,
            "KOTIX_DRIVE_C": drive,
        }

    def restore(self):
        """Puts the three outputs back as made, without copying the large files:
        record 0 of lastcall.fd rewritten, the history and the log cut back."""
        with open(self.last_call, "r+b") as f:
            f.write(self.last_call_bytes)
        os.truncate(self.history, self.history_size)
        os.truncate(self.log, self.log_size)

    def check(self, status):
        """The run must have entered the call into all three outputs."""
        code = os.waitstatus_to_exitcode(status)
        with open(self.transcript, encoding="utf-8", errors="replace") as f:
            transcript = f.read()
        problems = []
        if code != 0:
            problems.append(f"exit code {code}")
        if "already added" in transcript:
            problems.append("the call was already added")
        with open(self.last_call, "rb") as f:
            if f.read(LAST_CALL_SIZE) == self.last_call_bytes:
                problems.append("lastcall.fd not updated")
        if os.path.getsize(self.history) != self.history_size + HISTORY_SIZE:
            problems.append("inbound.his not appended")
        if os.path.getsize(self.log) <= self.log_size:
            problems.append("log not appended")
        if problems:
            sys.exit(f"kotix failed in {self.root}: {', '.join(problems)}\n{transcript}")


def spawn(argv, cwd, env, stdout):
    """Runs argv to its end; gives (wall seconds, wait status)."""
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
        (os.POSIX_SPAWN_DUP2, 1, 2),
    ]
    previous = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.chdir(previous)
    return wall, status


# The child's ru_maxrss from wait4 is no use here: the kernel counts in it the
# memory of the process that forked it, up to its exec (all of this
# interpreter, tens of MiB), so it would hide the child's own few hundred KiB.
# Instead the child is traced and stopped on its way out, and its own peak
# (VmHWM of /proc/PID/status: the same accounting, for its image alone) is read
# there. Linux only; these runs are not timed.
MEMORY_RUNS = 5
PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS = 0, 7, 0x4200
PTRACE_O_TRACEEXIT, PTRACE_O_EXITKILL, PTRACE_EVENT_EXIT = 0x40, 0x100000, 6


def _libc():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.restype = ctypes.c_long
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    return libc


def peak_rss(argv, cwd, env, stdout):
    """Runs argv to its end under ptrace; gives (wait status, peak RSS in KiB)."""
    libc = _libc()
    stdin_fd = os.open("/dev/null", os.O_RDONLY)
    out_fd = os.open(stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.dup2(stdin_fd, 0)
            os.dup2(out_fd, 1)
            os.dup2(out_fd, 2)
            if libc.ptrace(PTRACE_TRACEME, 0, None, None) == 0:
                os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    os.close(stdin_fd)
    os.close(out_fd)
    peak = None
    _, status = os.waitpid(pid, 0)  # stopped at its exec
    if not os.WIFSTOPPED(status):
        sys.exit(f"could not trace {argv[0]} for its peak memory (ptrace refused?)")
    libc.ptrace(PTRACE_SETOPTIONS, pid, None, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)
    libc.ptrace(PTRACE_CONT, pid, None, None)
    while True:
        _, status = os.waitpid(pid, 0)
        if not os.WIFSTOPPED(status):
            break
        signal_number = os.WSTOPSIG(status)
        if status >> 8 == signal_number | PTRACE_EVENT_EXIT << 8:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peak = int(line.split()[1])
            signal_number = 0
        libc.ptrace(PTRACE_CONT, pid, None, signal_number or None)
    if peak is None:
        sys.exit(f"could not trace {argv[0]} for its peak memory (ptrace refused?)")
    return status, peak


class Subject:
    """Something timed: an import on a tree, or a reference command."""

    def __init__(self, label, argv, cwd, tree=None):
        self.label = label
        self.argv = argv
        self.cwd = cwd
        self.tree = tree
        self.times = []
        self.rss = []

    def _finish(self, status):
        if self.tree is not None:
            self.tree.check(status)
            self.tree.restore()
        elif os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{self.label} failed")

    def _where(self):
        if self.tree is not None:
            return self.cwd, self.tree.env, self.tree.transcript
        return self.cwd, {"PATH": "/usr/bin:/bin"}, "/dev/null"

    def run(self, keep=True):
        wall, status = spawn(self.argv, *self._where())
        self._finish(status)
        if keep:
            self.times.append(wall)

    def measure_memory(self, runs):
        for _ in range(runs):
            status, rss = peak_rss(self.argv, *self._where())
            self._finish(status)
            self.rss.append(rss)

    def median(self):
        return statistics.median(self.times)

    def ratio_to(self, reference):
        """The median of the ratios of each run to its partner run."""
        return statistics.median(a / b for a, b in zip(self.times, reference.times))

    def peak(self):
        return statistics.median(self.rss)


def measure_pair(case, reference, runs):
    """One discarded warm-up of each, then `runs` alternating pairs, the order
    swapped every pair so that neither side always runs first."""
    case.run(keep=False)
    reference.run(keep=False)
    for i in range(runs):
        first, second = (case, reference) if i % 2 == 0 else (reference, case)
        first.run()
        second.run()
    for subject in (case, reference):
        if not subject.rss:
            subject.measure_memory(MEMORY_RUNS)


def ms(seconds):
    return f"{seconds * 1000:9.2f} ms"


def kib(value):
    return f"{value:7.0f} KiB"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="build directory holding kotix")
    parser.add_argument("--program", default="kotix", help="kotix or kotix-os2")
    parser.add_argument("--runs", type=int, default=21, help="timed runs per case (at least 5)")
    parser.add_argument("--dir", default=None, help="folder for the temporary trees")
    parser.add_argument("--keep", action="store_true", help="keep the trees afterwards")
    args = parser.parse_args()
    if args.runs < 5:
        parser.error("--runs must be at least 5")
    program = os.path.abspath(os.path.join(args.build, args.program))
    if not os.access(program, os.X_OK):
        sys.exit(f"{program} not found: build it first (cmake --build {args.build})")
    cat = shutil.which("cat")
    true = "/bin/true" if os.access("/bin/true", os.X_OK) else shutil.which("true")

    work = tempfile.mkdtemp(prefix="kotix-bench-", dir=args.dir)
    try:
        now = int(time.time())
        print(f"Writing the trees in {work} ...", flush=True)
        big = Tree(os.path.join(work, "big"), 1000000, 1000000, GIB, now)
        outputs = Tree(os.path.join(work, "outputs"), 10, 1000000, GIB, now)
        small = Tree(os.path.join(work, "small"), 10, 10, 1024, now)

        def importing(label, tree):
            return Subject(label, [program], tree.root, tree)

        big_import = importing("import: 1M callers, 1M history, 1 GiB log", big)
        cat_laston = Subject("cat laston.dat > /dev/null (1M)", [cat, big.laston], work)
        outputs_import = importing("import: 10 callers, 1M history, 1 GiB log", outputs)
        small_for_outputs = importing("import: 10 callers, 10 history, 1 KiB log", small)
        small_import = importing("import: 10 callers, 10 history, 1 KiB log", small)
        bin_true = Subject("/bin/true", [true], work)

        pairs = [
            (big_import, cat_laston),
            (outputs_import, small_for_outputs),
            (small_import, bin_true),
        ]
        for case, reference in pairs:
            print(f"Timing {case.label} against {reference.label} ...", flush=True)
            measure_pair(case, reference, args.runs)

        print()
        print(f"{os.path.basename(program)} from {os.path.dirname(program)}; "
              f"{args.runs} timed runs per case after a warm-up, warm page cache; "
              f"{len(os.sched_getaffinity(0))} cores (nproc); {platform.system()} {platform.release()}")
        print(f"median: wall time, start to end; peak RSS: median of {MEMORY_RUNS} traced runs; "
              "ratio: median over the pairs of case / reference")
        header = (f"{'case':<44}{'median':>12}{'peak RSS':>12}   {'reference':<44}"
                  f"{'median':>12}{'peak RSS':>12}{'ratio':>8}")
        print(header)
        print("-" * len(header))
        for case, reference in pairs:
            print(f"{case.label:<44}{ms(case.median())}{kib(case.peak())}   "
                  f"{reference.label:<44}{ms(reference.median())}{kib(reference.peak())}"
                  f"{case.ratio_to(reference):8.2f}")
        print()

        results = []

        def goal(name, holds, text):
            results.append(holds)
            print(f"{'PASS' if holds else 'FAIL'}  {name}: {text}")

        ratio = big_import.ratio_to(cat_laston)
        goal("1M-record import within 1.5 x cat laston.dat", ratio <= 1.5,
             f"{ms(big_import.median()).strip()} vs {ms(cat_laston.median()).strip()}"
             f" = {ratio:.2f} x (limit 1.50)")
        growth = big_import.peak() - small_import.peak()
        goal("peak memory does not grow with the files", growth <= 1024,
             f"{big_import.peak():.0f} KiB at 1M/1M/1 GiB vs {small_import.peak():.0f} KiB "
             f"at 10/10/1 KiB = {growth:+.0f} KiB (limit +1024 KiB)")
        ratio = outputs_import.ratio_to(small_for_outputs)
        goal("history and log appends do not grow with their files", ratio <= 1.2,
             f"{ms(outputs_import.median()).strip()} vs {ms(small_for_outputs.median()).strip()}"
             f" = {ratio:.2f} x (limit 1.20)")
        ratio = small_import.ratio_to(bin_true)
        goal("typical import within 4 x /bin/true", ratio <= 4.0,
             f"{ms(small_import.median()).strip()} vs {ms(bin_true.median()).strip()}"
             f" = {ratio:.2f} x (limit 4.00)")
        return 0 if all(results) else 1
    finally:
        if args.keep:
            print(f"Trees kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
