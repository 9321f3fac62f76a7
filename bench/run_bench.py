#!/usr/bin/env python3
"""Times kotix's import on small and large BBS trees against fixed references.

Builds no kotix: it runs the kotix of an existing build directory (build/ by
default) on trees it writes into a temporary folder. It builds only
bench/floor.c, the file work of the small import alone, with the machine's C
compiler, to show beside that import as its floor. It prints for each case
the median wall time, the peak resident memory that the kernel accounted to the
process, and the ratio against the case's reference: the median of the ratios
of alternating pairs timed in the same run, with standard output on /dev/null
on both sides. It ends with one PASS or FAIL line per goal and exits with 1
when a goal fails. Standard library only (strace, when installed, counts the
folder listings).

    python3 bench/run_bench.py [--build DIR] [--static-build DIR] [--runs N]
                               [--seconds S] [--program kotix-os2]
"""

import argparse
import ctypes
import os
import platform
import shutil
import statistics
import struct
import subprocess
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
# The entries beside the tree's own in each folder of the crowded trees.
CROWD = 10000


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


# How a tree spells its names on disk.
EXACT = "exact"  # as the settings and the program spell them
CAPITALS = "capitals"  # every name in capitals, as DOS and DOSBox write them
SWAPPED = "swapped"  # every letter in the other case: lower-case folders, upper-case files


def spelt(name, spelling):
    """A name as the tree holds it on disk."""
    return {EXACT: name, CAPITALS: name.upper(), SWAPPED: name.swapcase()}[spelling]


def crowd_folder(folder, count):
    """`count` empty files beside the tree's own, as a busy mailer folder holds."""
    for i in range(count):
        os.close(os.open(os.path.join(folder, f"PKT{i:05d}.MSG"), os.O_WRONLY | os.O_CREAT, 0o644))


class Tree:
    """One BBS tree: kotix.dat in `root`, drive C: at root/c, the folders and
    files below the drive spelt as `spelling` says; `crowd` empty files are
    added to each folder on the way."""

    def __init__(self, root, callers, history, log_size, now, spelling=EXACT, crowd=0):
        self.root = root
        drive = os.path.join(root, "c")
        data = os.path.join(drive, spelt("TG", spelling), spelt("DATA", spelling))
        frontdoor = os.path.join(drive, spelt("FD", spelling))
        os.makedirs(data)
        os.makedirs(frontdoor)
        for folder in (drive, os.path.dirname(data), data, frontdoor):
            crowd_folder(folder, crowd)
        with open(os.path.join(root, "kotix.dat"), "wb") as f:
            f.write(config_record())
        self.laston = os.path.join(data, spelt("laston.dat", spelling))
        write_callers(self.laston, callers, now)
        self.last_call = os.path.join(frontdoor, spelt("lastcall.fd", spelling))
        self.last_call_bytes = last_call_record()
        with open(self.last_call, "wb") as f:
            f.write(self.last_call_bytes)
        self.history = os.path.join(frontdoor, spelt("inbound.his", spelling))
        with open(self.history, "wb") as f:
            f.write(history_record() * history)
        self.log = os.path.join(frontdoor, spelt("FD.LOG", spelling))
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

    def check(self, status, transcript=None):
        """The run must have entered the call into all three outputs, and said
        so in its transcript when it was kept."""
        code = os.waitstatus_to_exitcode(status)
        problems = []
        if code != 0:
            problems.append(f"exit code {code}")
        if transcript is not None:
            if "already added" in transcript:
                problems.append("the call was already added")
            if not transcript.rstrip().endswith("frontdoor log file...done"):
                problems.append("the transcript does not end with the log step done")
        with open(self.last_call, "rb") as f:
            if f.read(LAST_CALL_SIZE) == self.last_call_bytes:
                problems.append("lastcall.fd not updated")
        if os.path.getsize(self.history) != self.history_size + HISTORY_SIZE:
            problems.append("inbound.his not appended")
        if os.path.getsize(self.log) <= self.log_size:
            problems.append("log not appended")
        if problems:
            sys.exit(f"kotix failed in {self.root}: {', '.join(problems)}\n{transcript or ''}")


def spawn(argv, cwd, env, stdout):
    """Runs argv to its end, standard output and error to `stdout`; gives
    (wall seconds, wait status, CPU seconds of user and system time)."""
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
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.chdir(previous)
    return wall, status, usage.ru_utime + usage.ru_stime


# --- The page cache -----------------------------------------------------------
# A cold read is had by asking the kernel to drop one file's cached pages
# (posix_fadvise DONTNEED, after writing back what is dirty), which touches no
# other file on the machine; mincore() then tells whether they really left.

def _mincore_libc():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                          ctypes.c_int, ctypes.c_long]
    libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    libc.mincore.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]
    return libc


def resident_share(path):
    """The share of the file's pages that are in the page cache, 0.0 to 1.0."""
    libc = _mincore_libc()
    size = os.path.getsize(path)
    page = os.sysconf("SC_PAGE_SIZE")
    pages = (size + page - 1) // page
    fd = os.open(path, os.O_RDONLY)
    try:
        address = libc.mmap(None, size, 1, 1, fd, 0)  # PROT_READ, MAP_SHARED
        if address in (None, ctypes.c_void_p(-1).value):
            raise OSError(ctypes.get_errno(), "mmap failed")
        try:
            vector = (ctypes.c_ubyte * pages)()
            if libc.mincore(address, size, vector) != 0:
                raise OSError(ctypes.get_errno(), "mincore failed")
            return sum(byte & 1 for byte in vector) / pages
        finally:
            libc.munmap(address, size)
    finally:
        os.close(fd)


def drop_cached(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)


def cold_cache_problem(path):
    """Why a cold read of `path` cannot be had here, or None when it can."""
    if not hasattr(os, "posix_fadvise"):
        return "this Python has no posix_fadvise"
    try:
        drop_cached(path)
        share = resident_share(path)
    except OSError as error:
        return f"the page cache could not be dropped or examined ({error})"
    if share > 0.05:
        return (f"{share:.0%} of laston.dat stays in memory after posix_fadvise(DONTNEED) "
                "(a file system kept in memory, such as tmpfs?)")
    return None


# The child's ru_maxrss from wait4 is no use here: the kernel counts in it the
# memory of the process that forked it, up to its exec (all of this
# interpreter, tens of MiB), so it would hide the child's own few hundred KiB.
# Instead the child is traced and stopped on its way out, and its own peak
# (VmHWM of /proc/PID/status: the same accounting, for its image alone) is read
# there. Linux only; these runs are not timed.
MEMORY_RUNS = 5
# The most pairs that --seconds adds to a case.
MAX_PAIRS = 2000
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


# --- System calls and folder listings, by strace --------------------------------

def traced(argv, cwd, env, options):
    """The lines that strace with `options` wrote of one run of argv, or None
    without strace or when the run failed. Not timed."""
    strace = shutil.which("strace")
    if strace is None:
        return None
    out = os.path.join(cwd, "strace.txt")
    _, status, _ = spawn([strace, "-f", "-qq", *options, "-o", out, *argv], cwd, env, "/dev/null")
    try:
        with open(out) as f:
            lines = f.readlines()
    finally:
        os.unlink(out)
    return lines if os.waitstatus_to_exitcode(status) == 0 else None


def system_calls(argv, cwd, env):
    """How many system calls one run makes, exec and exit included."""
    lines = traced(argv, cwd, env, ["-c"])
    if lines is None:
        return None
    # % time, seconds, usecs/call, calls, errors (left empty when none), syscall
    total = [line.split() for line in lines if line.rstrip().endswith(" total")]
    return int(total[-1][3]) if total else None


def folder_listings(argv, cwd, env):
    """How often one run lists each folder: a listing starts with a getdents64
    on a descriptor that is not in the middle of one, and ends when the call
    gives 0 or the descriptor is closed or rewound."""
    lines = traced(argv, cwd, env, ["-y", "-e", "trace=getdents64,lseek,close"])
    if lines is None:
        return None
    counts = {}
    listing = set()
    for line in lines:
        pid, call = (line.split(None, 1) + [""])[:2]
        name, _, rest = call.partition("(")
        fd_text, _, _ = rest.partition(",")
        fd, _, path = fd_text.partition("<")
        key = (pid, fd)
        result = call.rsplit("=", 1)[-1].strip() if "=" in call else ""
        if name == "getdents64":
            if key not in listing:
                listing.add(key)
                folder = path.rstrip(">")
                counts[folder] = counts.get(folder, 0) + 1
            if result == "0" or result.startswith("-"):
                listing.discard(key)
        elif name in ("close", "lseek"):
            listing.discard(key)
    return counts


def build_floor(work):
    """The floor program (bench/floor.c) built dynamically and, where the C
    library's static archive is there, statically; an empty list without a
    C compiler."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        return []
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "floor.c")
    built = []
    for kind, flags in (("dynamic", []), ("static", ["-static"])):
        path = os.path.join(work, f"floor-{kind}")
        result = subprocess.run([compiler, "-O2", *flags, "-o", path, source],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if result.returncode == 0:
            built.append((kind, path))
    return built


def is_static(path):
    """Whether an ELF program names no interpreter, that is, needs no dynamic loader."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF":
        return False
    wide = data[4] == 2
    order = "<" if data[5] == 1 else ">"
    if wide:
        offset, = struct.unpack_from(order + "Q", data, 0x20)
        size, count = struct.unpack_from(order + "HH", data, 0x36)
    else:
        offset, = struct.unpack_from(order + "I", data, 0x1C)
        size, count = struct.unpack_from(order + "HH", data, 0x2A)
    types = [struct.unpack_from(order + "I", data, offset + i * size)[0] for i in range(count)]
    return 3 not in types  # PT_INTERP


# --- Timing -------------------------------------------------------------------

class Subject:
    """Something timed: an import on a tree, or a reference command. `before`,
    when given, runs untimed before each run (to drop a file from the cache)."""

    def __init__(self, label, argv, cwd, tree=None, before=None):
        self.label = label
        self.argv = argv
        self.cwd = cwd
        self.tree = tree
        self.before = before
        self.times = []
        self.cpu = []
        self.rss = []

    def _finish(self, status, transcript=None):
        if self.tree is not None:
            self.tree.check(status, transcript)
            self.tree.restore()
        elif os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{self.label} failed")

    def _env(self):
        return self.tree.env if self.tree is not None else {"PATH": "/usr/bin:/bin"}

    def run(self, keep=True):
        """One run with standard output on /dev/null, as its reference has it."""
        if self.before is not None:
            self.before()
        wall, status, cpu = spawn(self.argv, self.cwd, self._env(), "/dev/null")
        self._finish(status)
        if keep:
            self.times.append(wall)
            self.cpu.append(cpu)

    def verify(self):
        """One untimed run whose transcript is kept in a file and checked."""
        if self.tree is None:
            self.run(keep=False)
            return
        _, status, _ = spawn(self.argv, self.cwd, self._env(), self.tree.transcript)
        with open(self.tree.transcript, encoding="utf-8", errors="replace") as f:
            self._finish(status, f.read())

    def measure_memory(self, runs):
        for _ in range(runs):
            status, rss = peak_rss(self.argv, self.cwd, self._env(), "/dev/null")
            self._finish(status)
            self.rss.append(rss)

    def median(self):
        return statistics.median(self.times)

    def peak(self):
        return statistics.median(self.rss)


class Pair:
    """A case and its reference, timed in alternation in one run."""

    def __init__(self, case, reference):
        self.case = case
        self.reference = reference

    def measure(self, runs, seconds=0.0, memory=True):
        """One checked run of each, then alternating pairs, the order swapped
        every pair so that neither side always runs first: `runs` of them, and
        more while the pairs have taken less than `seconds` (a short case's
        ratio then rests on hundreds of pairs, which a busy machine needs)."""
        self.case.verify()
        self.reference.verify()
        start = time.perf_counter()
        i = 0
        while i < runs or (time.perf_counter() - start < seconds and i < MAX_PAIRS):
            first, second = ((self.case, self.reference) if i % 2 == 0
                             else (self.reference, self.case))
            first.run()
            second.run()
            i += 1
        for subject in (self.case, self.reference):
            if memory and not subject.rss:
                subject.measure_memory(MEMORY_RUNS)

    def pairs(self):
        return len(self.case.times)

    def ratio(self):
        """The median of the ratios of each case run to its partner run."""
        return statistics.median(a / b for a, b in zip(self.case.times, self.reference.times))

    def cpu_ratio(self):
        """The same for the CPU time (user and system) that each run used: on a
        busy machine it leaves out the time a run waited for a processor."""
        pairs = [(a, b) for a, b in zip(self.case.cpu, self.reference.cpu) if b > 0]
        return statistics.median(a / b for a, b in pairs) if pairs else float("nan")

    def text(self):
        return (f"{ms(self.case.median()).strip()} vs {ms(self.reference.median()).strip()}"
                f" = {self.ratio():.2f} x over {self.pairs()} pairs (CPU time {self.cpu_ratio():.2f} x)")


def ms(seconds):
    return f"{seconds * 1000:9.2f} ms"


def kib(values):
    return f"{statistics.median(values):7.0f} KiB" if values else f"{'-':>11}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="build directory holding kotix")
    parser.add_argument("--static-build", default=None,
                        help="also time the program of a -DKOTIX_STATIC=ON build directory")
    parser.add_argument("--program", default="kotix", help="kotix or kotix-os2")
    parser.add_argument("--runs", type=int, default=21, help="timed pairs per case (at least 5)")
    parser.add_argument("--seconds", type=float, default=2.0,
                        help="more pairs while a case has taken less than this (0: --runs only)")
    parser.add_argument("--cold-runs", type=int, default=11,
                        help="timed pairs of the cold-cache scan (0: leave it out)")
    parser.add_argument("--dir", default=None, help="folder for the temporary trees")
    parser.add_argument("--keep", action="store_true", help="keep the trees afterwards")
    args = parser.parse_args()
    if args.runs < 5:
        parser.error("--runs must be at least 5")

    def find_program(build):
        path = os.path.abspath(os.path.join(build, args.program))
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} not found: build it first (cmake --build {build})")
        return path

    program = find_program(args.build)
    static_program = find_program(args.static_build) if args.static_build else None
    cat = shutil.which("cat")
    true = "/bin/true" if os.access("/bin/true", os.X_OK) else shutil.which("true")

    load = os.getloadavg()[0]
    work = tempfile.mkdtemp(prefix="kotix-bench-", dir=args.dir)
    try:
        now = int(time.time())
        print(f"Writing the trees in {work} ...", flush=True)
        big = Tree(os.path.join(work, "big"), 1000000, 1000000, GIB, now)
        outputs = Tree(os.path.join(work, "outputs"), 10, 1000000, GIB, now)
        small = Tree(os.path.join(work, "small"), 10, 10, 1024, now)
        crowded = {spelling: Tree(os.path.join(work, f"crowded-{spelling}"), 10, 10, 1024, now,
                                  spelling, CROWD)
                   for spelling in (EXACT, CAPITALS, SWAPPED)}

        def importing(label, tree, path=program, before=None):
            return Subject(label, [path], tree.root, tree, before)

        def kind(path):
            return "static" if is_static(path) else "dynamic"

        scan = Pair(importing("import: 1M callers, 1M history, 1 GiB log", big),
                    Subject("cat laston.dat > /dev/null (1M)", [cat, big.laston], work))
        appends = Pair(importing("import: 10 callers, 1M history, 1 GiB log", outputs),
                       importing("import: 10 callers, 10 history, 1 KiB log", small))
        typical = Pair(importing(f"import: 10 callers, 10 history ({kind(program)})", small),
                       Subject("/bin/true", [true], work))
        pairs = [scan, appends, typical]
        static = None
        if static_program is not None:
            static = Pair(importing(f"import: 10 callers, 10 history ({kind(static_program)})",
                                    small, static_program),
                          Subject("/bin/true", [true], work))
            pairs.append(static)
        # The file work of the small import alone, in C: the floor beside it.
        floors = [Pair(Subject(f"floor: the file work alone ({kind})", [path], small.root, small),
                       Subject("/bin/true", [true], work))
                  for kind, path in build_floor(work)]
        pairs += floors

        def crowded_import(spelling):
            return importing(f"import: names {spelling}, {CROWD:,} per folder", crowded[spelling])

        names = Pair(crowded_import(CAPITALS), crowded_import(EXACT))
        swapped_names = Pair(crowded_import(SWAPPED), crowded_import(EXACT))
        pairs += [names, swapped_names]
        cold = None
        cold_problem = cold_cache_problem(big.laston) if args.cold_runs > 0 else "--cold-runs 0"
        if cold_problem is None:
            def evict():
                drop_cached(big.laston)
            cold = Pair(importing("import: 1M callers, cold cache", big, before=evict),
                        Subject("cat laston.dat, cold cache (1M)", [cat, big.laston], work,
                                before=evict))

        for pair in pairs:
            print(f"Timing {pair.case.label} against {pair.reference.label} ...", flush=True)
            pair.measure(args.runs, args.seconds)
        if cold is not None:
            print(f"Timing {cold.case.label} against {cold.reference.label} ...", flush=True)
            cold.measure(args.cold_runs, memory=False)
            pairs.append(cold)
        listings = {}
        for spelling, tree in crowded.items():
            listings[spelling] = folder_listings([program], tree.root, tree.env)
            tree.restore()
        calls = system_calls([program], small.root, small.env)
        small.restore()
        true_calls = system_calls([true], work, {"PATH": "/usr/bin:/bin"})

        print()
        print(f"{os.path.basename(program)} from {os.path.dirname(program)}"
              f"{f' and {static_program}' if static_program else ''}; "
              f"standard output on /dev/null for case and reference alike; "
              f"{len(os.sched_getaffinity(0))} cores (nproc), load average {load:.1f} at the start; "
              f"{platform.system()} {platform.release()}")
        print(f"median: wall time, start to end; peak RSS: median of {MEMORY_RUNS} traced runs; "
              "ratio: median over the alternating pairs of case / reference, by wall time "
              "(the goals) and by CPU time")
        header = (f"{'case':<46}{'median':>12}{'peak RSS':>12}   {'reference':<46}"
                  f"{'median':>12}{'peak RSS':>12}{'pairs':>7}{'ratio':>7}{'CPU':>6}")
        print(header)
        print("-" * len(header))
        for pair in pairs:
            case, reference = pair.case, pair.reference
            print(f"{case.label:<46}{ms(case.median())}{kib(case.rss)}   "
                  f"{reference.label:<46}{ms(reference.median())}{kib(reference.rss)}"
                  f"{pair.pairs():7d}{pair.ratio():7.2f}{pair.cpu_ratio():6.2f}")
        if cold_problem is not None:
            print(f"cold-cache scan not measured: {cold_problem}")
        if calls is None:
            print("system calls not counted: strace is not installed")
        else:
            print(f"system calls of one run (strace -c): {calls} for the import of 10 callers, "
                  f"{true_calls} for /bin/true")
        print()

        results = []

        def goal(name, holds, text):
            results.append(holds)
            print(f"{'PASS' if holds else 'FAIL'}  {name}: {text}")

        goal("1M-caller import within 1.10 x cat laston.dat", scan.ratio() <= 1.10,
             f"{scan.text()} (limit 1.10)")
        growth = scan.case.peak() - typical.case.peak()
        goal("peak memory does not grow with the files", growth <= 1024,
             f"{scan.case.peak():.0f} KiB at 1M/1M/1 GiB vs {typical.case.peak():.0f} KiB "
             f"at 10/10/1 KiB = {growth:+.0f} KiB (limit +1024 KiB)")
        goal("history and log appends do not grow with their files", appends.ratio() <= 1.2,
             f"{appends.text()} (limit 1.20)")
        for pair, path in ((typical, program), (static, static_program)):
            if pair is None:
                continue
            limit = 1.1 if is_static(path) else 1.3
            goal(f"typical import, {kind(path)} build, within {limit:.1f} x /bin/true",
                 pair.ratio() <= limit, f"{pair.text()} (limit {limit:.2f})")
        goal("names in capitals cost as in exact case", names.ratio() <= 1.2,
             f"{names.text()} (limit 1.20)")
        goal("names in the other case cost as in exact case", swapped_names.ratio() <= 1.2,
             f"{swapped_names.text()} (limit 1.20)")
        for floor in floors:
            print(f"INFO  {floor.case.label} against /bin/true: {floor.text()}")
        if not floors:
            print("INFO  floor not measured: no C compiler (cc) to build bench/floor.c")
        def listed(counts):
            most = max(counts.values(), default=0)
            where = os.path.relpath(max(counts, key=counts.get), work) if counts else "none"
            return most, (f"{sum(counts.values())} listings of {len(counts)} folders, "
                          f"at most {most} of one ({where})")

        for spelling, counts in listings.items():
            if counts is None:
                print(f"SKIP  each folder listed at most once, names {spelling}: "
                      "strace is not installed")
                continue
            most, text = listed(counts)
            goal(f"each folder listed at most once per run, names {spelling}", most <= 1, text)
        return 0 if all(results) else 1
    finally:
        if args.keep:
            print(f"Trees kept in {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
