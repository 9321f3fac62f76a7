# Faults under both built programs: every file operation of the import run and
# of the editor's save fails in turn through the preloaded library, and the
# host's own faults (a full disk, a file size limit, the read-only attribute,
# the wrong kind of entry, an unreadable directory) are met for real. Every
# case must end in the right error number and exit code, with the screen as
# far as the run got, and every file unchanged or holding exactly the steps
# the run completed. The suite prints one line per case.
import multiprocessing
import os
import pwd
import resource
import shutil
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from pathlib import Path

from faultkit import (BUILD_DIR, LIBRARY, NAME, OLD_LOG, SETTINGS_PATHS, TIME_LIMIT, Tree,
                      config_record, contract_codes, last_call_record, run,
                      skip_unless_preloadable, worker_count)

BUILDS = ("dos", "os2")
TARGETS = ("kotix.dat", "laston.dat", "lastcall.fd", "inbound.his", "fd.log")
# Calls whose failure makes a probe count an entry as missing: the run may then
# take another road (a refusal, the editor, a file made anew).
PROBES = {"stat", "lstat", "opendir", "readdir"}
# Calls the host may interrupt; the others never give EINTR.
INTERRUPTIBLE = {"open", "close", "read", "write", "pread", "pwrite", "ftruncate", "flock"}
TRANSFERS = {"read", "write", "pread", "pwrite"}

LASTCALL, HISTORY, LOG, SETTINGS = "fd/lastcall.fd", "fd/inbound.his", "fd/FD.LOG", "work/kotix.dat"
IMPORT_STEPS = ((LASTCALL, "into lastcall.fd..."), (HISTORY, "into fd history..."),
                (LOG, "into frontdoor log file..."))

REPORT = []  # (sort key, line) of every case, printed at the end

# What the screen ends with before a report: the banner's rule (its row is
# full, so the line end after it opens the empty row below), the settings
# check, the history step.
RULE_END = "\u2500\n"
VERIFIED = "Verifing KOTIX config file...done\n"
HISTORY_READING = "Reading Frontdoor history data files..."


def expected_numbers(errno_name, service):
    """The error numbers a device error or a full disk may be reported as, by
    the service that failed."""
    if errno_name == "EIO":
        return {"Write": {160}, "Close": {160}, "Create": {160, 161}}.get(service, {161})
    if errno_name == "ENOSPC":
        return {"Read": {161}, "Seek": {161}, "Append": {101, 161}}.get(service, {101})
    return set()


# --- Scenarios ---------------------------------------------------------------

NOW = int(time.time())


def caller_already_there(tree):
    tree.fill(NOW)
    tree.lastcall.write_bytes(last_call_record(b"USER: " + NAME, b"Springfield", NOW - 1200, fill=0xAA))


def ctrl_z_log(tree):
    tree.fill(NOW)
    tree.log.write_bytes(OLD_LOG * 3 + b"\x1aafter the end\r\n")


def no_history(tree):
    tree.fill(NOW)
    tree.history.unlink()


def no_log(tree):
    tree.fill(NOW)
    tree.log.unlink()


def no_settings(tree):
    tree.fill(NOW)
    tree.settings.unlink()


@dataclass
class Scenario:
    prepare: object
    args: tuple = ()
    stdin: bytes = b""
    steps: tuple = IMPORT_STEPS
    # Files that may also hold these bytes: a log made empty by the settings
    # check before the log step fails.
    extra: dict = field(default_factory=dict)
    # A history made anew starts with a record of the time it was made.
    masked: str = None


SCENARIOS = {
    "import": Scenario(lambda tree: tree.fill(NOW)),
    # The tail from the Ctrl-Z on is cut before the entry is written: a write
    # that fails and cannot put the tail back leaves the log cut there.
    "import-ctrl-z": Scenario(ctrl_z_log, extra={LOG: {OLD_LOG * 3}}),
    "already-added": Scenario(caller_already_there),
    "new-history": Scenario(no_history, masked=HISTORY),
    "new-log": Scenario(no_log, extra={LOG: {b""}}),
    "editor-save": Scenario(lambda tree: tree.fill(NOW), args=("config",), stdin=b"a",
                            steps=((SETTINGS, None),)),
    # Asked for by its word: where an import was asked for, the same editor
    # ends as a refusal (exit 1).
    "editor-create": Scenario(no_settings, args=("config",), steps=((SETTINGS, None),)),
}


def normalized(files, scenario):
    if scenario.masked and files.get(scenario.masked):
        files = dict(files)
        files[scenario.masked] = bytes(12) + files[scenario.masked][12:]
    return files


@dataclass
class Reference:
    code: int
    screen: str
    before: dict
    after: dict
    trace: list


def reference_run(build, name, root):
    """The scenario without a fault, with every file call it makes listed."""
    scenario = SCENARIOS[name]
    tree = Tree(root / "tree")
    scenario.prepare(tree)
    before = tree.snapshot()
    trace = root / "trace"
    result = run(build, tree, scenario.args, scenario.stdin,
                 env=tree.env(LD_PRELOAD=str(LIBRARY), FAILCALL_TRACE=str(trace)))
    calls = [line.split("\t", 1) for line in trace.read_text().splitlines()] if trace.exists() else []
    return Reference(result.code, result.screen, normalized(before, scenario),
                     normalized(tree.snapshot(), scenario), calls)


# --- Checking one case -------------------------------------------------------


def file_states(after, reference, scenario):
    """Each step's file as 'old', 'new' or 'other'."""
    states = {}
    for path, _ in scenario.steps:
        now = after.get(path)
        if now == reference.before.get(path) == reference.after.get(path):
            states[path] = "unchanged"
        elif now == reference.before.get(path):
            states[path] = "old"
        elif now == reference.after.get(path):
            states[path] = "new"
        elif now in scenario.extra.get(path, set()):
            states[path] = "made"
        else:
            states[path] = "other"
    return states


def check_files(after, reference, scenario, screen_before, problems):
    """Every file unchanged or holding the new bytes, and only in the order of
    the steps; a step the screen shows done is in its file, one not begun is
    not."""
    for path in sorted(set(reference.before) | set(reference.after) | set(after)):
        allowed = [reference.before.get(path), reference.after.get(path)]
        allowed += list(scenario.extra.get(path, ()))
        if after.get(path) not in allowed:
            now = after.get(path)
            size = "missing" if now is None else f"{len(now)} bytes"
            problems.append(f"{path} is neither as before nor as after a whole run ({size})")
    states = file_states(after, reference, scenario)
    seen_old = False
    for path, tail in scenario.steps:
        if states[path] == "new" and reference.before.get(path) != reference.after.get(path):
            if seen_old:
                problems.append(f"{path} holds its step though an earlier step is not done")
        elif states[path] in ("old", "made", "unchanged"):
            seen_old = True
        if tail is None or screen_before is None:
            continue
        if tail + "done" in screen_before and states[path] not in ("new", "unchanged"):
            problems.append(f"the screen shows {tail}done but {path} is {states[path]}")
        if tail not in screen_before and states[path] == "new" and \
                reference.before.get(path) != reference.after.get(path):
            problems.append(f"{path} was written though its step never began")
    return states


def check_case(case, reference, result, after, problems):
    """Returns the outcome as a short text; adds what is wrong to `problems`."""
    build, scenario = case.build, SCENARIOS[case.scenario]
    if result.timed_out:
        problems.append(f"still running after {TIME_LIMIT:.0f} s")
        return "hung"
    if result.signal:
        problems.append(f"ended by {result.signal}")
        return f"signal {result.signal}"
    if result.standard_error_problem(build):
        problems.append(result.standard_error_problem(build))
    if result.code not in contract_codes(build):
        problems.append(f"exit {result.code} is no exit code of the platform")
    report = result.report(build)
    if case.mode in ("EINTR", "short") or report is None and result.code == 0:
        # Retried, never reported; or a failure the run may pass over: either
        # way the run must be the whole run.
        if result.code != reference.code or result.screen != reference.screen:
            problems.append(f"exit {result.code} and screen differ from the run without the fault")
        if after != reference.after:
            changed = sorted(p for p in set(after) | set(reference.after)
                             if after.get(p) != reference.after.get(p))
            problems.append("files differ from the run without the fault: " + ", ".join(changed))
        return f"exit {result.code}, as without the fault" if not problems else f"exit {result.code}"
    states = check_files(after, reference, scenario, report[2] if report else None, problems)
    shown = ", ".join(f"{Path(p).name} {s}" for p, s in states.items())
    if report is None:
        if result.code == 1 and case.function in PROBES:
            return f"refused, exit 1; {shown}"
        problems.append(f"exit {result.code} without an error report")
        return f"exit {result.code}; {shown}"
    number, service, before = report
    if build == "dos" and result.code != number:
        problems.append(f"exit {result.code} after reporting {number}")
    if build == "os2" and result.code != 1:
        problems.append(f"exit {result.code} after the exception report")
    if number not in expected_numbers(case.mode.split("-")[0], service):
        problems.append(f"{case.mode} reported as {number} at {service}")
    # A blank at the end of a row is not in the transcript until text follows it.
    if case.function not in PROBES and not reference.screen.startswith(before.rstrip(" ")):
        problems.append("the screen before the report is not the start of the whole run's screen")
    return f"error {number} at {service}, exit {result.code}; {shown}"


# --- The preloaded faults ----------------------------------------------------


@dataclass
class Case:
    build: str
    scenario: str
    function: str
    target: str
    nth: int
    # EIO or ENOSPC from the N-th call on; EIO-once for the N-th call alone;
    # EINTR a few times, then the call goes through; or short transfers.
    mode: str

    def key(self):
        return (self.build, self.scenario, TARGETS.index(self.target) if self.target in TARGETS
                else 9, self.function, self.nth, self.mode)

    def label(self):
        return (f"{self.build:3} {self.scenario:13} {self.function:9} {self.target:11} "
                f"#{self.nth:<2} {self.mode:6}")


def cases_from(build, name, reference):
    counts = {}
    for function, path in reference.trace:
        for target in TARGETS:
            if target in path.lower():
                counts[(function, target)] = counts.get((function, target), 0) + 1
    cases = []
    for (function, target), count in sorted(counts.items()):
        for nth in range(1, count + 1):
            for mode in ("EIO", "ENOSPC", "EIO-once"):
                cases.append(Case(build, name, function, target, nth, mode))
            if function in INTERRUPTIBLE:
                cases.append(Case(build, name, function, target, nth, "EINTR"))
            if function in TRANSFERS:
                cases.append(Case(build, name, function, target, nth, "short"))
    # The screen itself: interrupted and short writes to standard output.
    cases.append(Case(build, name, "write", "<stdout>", 1, "EINTR"))
    cases.append(Case(build, name, "write", "<stdout>", 1, "short"))
    return cases


REFERENCES = {}


def run_case(case):
    """Runs one case in a tree of its own; returns (key, line, problems)."""
    reference = REFERENCES[(case.build, case.scenario)]
    scenario = SCENARIOS[case.scenario]
    root = tempfile.mkdtemp(prefix="kotix-fault-")
    try:
        tree = Tree(root)
        scenario.prepare(tree)
        fault = dict(LD_PRELOAD=str(LIBRARY), FAILCALL_FUNCTION=case.function,
                     FAILCALL_PATH=case.target, FAILCALL_NTH=str(case.nth))
        if case.mode == "short":
            fault["FAILCALL_SHORT"] = "1"
        else:
            fault["FAILCALL_ERRNO"] = case.mode.split("-")[0]
        if case.mode == "EINTR":
            fault["FAILCALL_TIMES"] = "3"
        elif case.mode.endswith("-once"):
            fault["FAILCALL_TIMES"] = "1"
        result = run(case.build, tree, scenario.args, scenario.stdin, env=tree.env(**fault))
        problems = []
        outcome = check_case(case, reference, result, normalized(tree.snapshot(), scenario), problems)
        return case.key(), case.label() + " -> " + outcome, problems
    finally:
        shutil.rmtree(root, ignore_errors=True)


def record(key, line, problems):
    REPORT.append((key, line + ("  ok" if not problems else "  FAULT: " + "; ".join(problems))))


class PreloadedFaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not LIBRARY.is_file():
            raise AssertionError(f"{LIBRARY} is not built (KOTIX_BUILD_DIR={BUILD_DIR})")
        skip_unless_preloadable()

    def test_each_file_call_fails_in_turn(self):
        root = Path(tempfile.mkdtemp(prefix="kotix-fault-ref-"))
        self.addCleanup(shutil.rmtree, root, True)
        cases = []
        for build in BUILDS:
            for name in SCENARIOS:
                reference = reference_run(build, name, root / f"{build}-{name}")
                self.assertEqual(reference.code, 0, f"{build} {name} without a fault:\n{reference.screen}")
                REFERENCES[(build, name)] = reference
                cases += cases_from(build, name, reference)
        # Every file of the runs is met by some case, on both builds.
        for build in BUILDS:
            met = {case.target for case in cases if case.build == build}
            self.assertTrue(set(TARGETS) <= met, f"{build}: no case for {set(TARGETS) - met}")
        with multiprocessing.get_context("fork").Pool(worker_count()) as pool:
            outcomes = pool.map(run_case, cases, chunksize=8)
        failed = []
        for key, line, problems in outcomes:
            record(key, line, problems)
            if problems:
                failed.append(line + ": " + "; ".join(problems))
        self.assertEqual(failed, [], f"{len(failed)} of {len(cases)} cases failed")


# --- The host's own faults ---------------------------------------------------


@dataclass
class Expect:
    number: int           # the error number; 0 for a whole run, -1 for a refusal
    new: tuple = ()       # the files the run leaves changed, from the steps it completed
    # Files the run makes, each with a test of its bytes given the whole run's files.
    made: dict = field(default_factory=dict)
    visible: str = None   # the text the screen ends with before the report


def settings_toggled(tree):
    data = bytearray(tree.settings.read_bytes())
    data[0] = 0 if data[0] else 1
    return bytes(data)


class HostFaultTest(unittest.TestCase):
    """Each case runs on both builds in a fresh tree; the expected new bytes of
    a file come from a run of the same tree without the fault."""

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kotix-hostfault-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.count = 0

    def whole_run(self, build, prepare, args, stdin):
        tree = Tree(self.tmp / f"ref{self.count}")
        self.count += 1
        prepare(tree)
        result = run(build, tree, args, stdin)
        self.assertEqual(result.code, 0, result.screen)
        return tree.snapshot()

    def host_case(self, label, expect, prepare=lambda tree: tree.fill(NOW), fault=lambda tree: {},
                  args=(), stdin=b"", root=None, after=lambda tree: None):
        for build in BUILDS:
            with self.subTest(label, build=build):
                whole = self.whole_run(build, prepare, args, stdin)
                tree = Tree((root or self.tmp) / f"case{self.count}")
                self.count += 1
                prepare(tree)
                options = fault(tree) or {}
                before = tree.snapshot()
                result = run(build, tree, args, stdin, **options)
                after(tree)
                problems = []
                wanted = expect[build] if isinstance(expect, dict) else expect
                outcome = self.judge(build, tree, wanted, result, before, whole, problems)
                line = f"{build:3} {label:58} -> {outcome}"
                record((build, "~host", label), line, problems)
                self.assertEqual(problems, [], line)

    def judge(self, build, tree, expect, result, before, whole, problems):
        if result.timed_out or result.signal:
            problems.append("hung" if result.timed_out else f"ended by {result.signal}")
            return "did not end by itself"
        if result.standard_error_problem(build):
            problems.append(result.standard_error_problem(build))
        report = result.report(build)
        if expect.number > 0:
            if report is None:
                problems.append(f"exit {result.code} without an error report")
                outcome = f"exit {result.code}"
            else:
                number, service, shown = report
                outcome = f"error {number} at {service}, exit {result.code}"
                if number != expect.number:
                    problems.append(f"reported {number}, not {expect.number}")
                if result.code != (number if build == "dos" else 1):
                    problems.append(f"exit {result.code}")
                if expect.visible is not None and not shown.endswith(expect.visible):
                    problems.append(f"the screen before the report ends {shown[-60:]!r}")
        else:
            wanted = 0 if expect.number == 0 else 1
            outcome = f"exit {result.code}" + (", refused" if wanted == 1 else "")
            if report is not None or result.code != wanted:
                problems.append(f"exit {result.code}, {report and report[0]} reported; wanted exit {wanted}")
        after = tree.snapshot()
        for path in sorted(set(before) | set(after) | set(whole)):
            if path in expect.made:
                if after.get(path) is None or not expect.made[path](after[path], whole):
                    problems.append(f"{path} was not made as it should be")
                continue
            wanted_bytes = whole.get(path) if path in expect.new else before.get(path)
            if after.get(path) != wanted_bytes:
                problems.append(f"{path} is not {'as a whole run leaves it' if path in expect.new else 'as before'}")
        changed = [Path(p).name for p in sorted(set(before) | set(after)) if before.get(p) != after.get(p)]
        return outcome + "; changed: " + (", ".join(changed) or "nothing")

    # The read-only attribute: refused for everybody, root included, where the
    # run writes; the files the import only reads serve as they are.

    def test_read_only_attribute_on_each_file(self):
        for path, expect in (
                (SETTINGS, Expect(0, new=(LASTCALL, HISTORY, LOG))),
                ("tg/DATA/laston.dat", Expect(0, new=(LASTCALL, HISTORY, LOG))),
                (LASTCALL, Expect(5, visible=VERIFIED)),
                (HISTORY, Expect(5, new=(LASTCALL,), visible=HISTORY_READING)),
                (LOG, Expect(5, new=(LASTCALL, HISTORY), visible="into frontdoor log file..."))):
            self.host_case(f"read-only {path}", expect,
                           fault=lambda tree, path=path: (tree.root / path).chmod(0o444))
        self.host_case("read-only kotix.dat, editor save", Expect(5, visible=RULE_END),
                       fault=lambda tree: tree.settings.chmod(0o444), args=("config",), stdin=b"a")

    # Another kind of entry in place of a file.

    def test_directory_fifo_or_dangling_link_in_place_of_each_file(self):
        def replace(kind, path):
            def fault(tree):
                target = tree.root / path
                target.unlink()
                if kind == "directory":
                    target.mkdir()
                elif kind == "FIFO":
                    os.mkfifo(target)
                else:
                    target.symlink_to(target.parent / "gone")
            return fault

        for kind in ("directory", "FIFO"):
            for path, expect in (
                    (SETTINGS, Expect(5, visible=RULE_END)),
                    ("tg/DATA/laston.dat", Expect(5, visible=VERIFIED)),
                    (LASTCALL, Expect(5, visible=VERIFIED)),
                    (HISTORY, Expect(5, new=(LASTCALL,))),
                    # The DOS probe counts any entry, the OS/2 probe only files:
                    # the settings check then tries to make the log.
                    (LOG, {"dos": Expect(5, new=(LASTCALL, HISTORY), visible="log file..."),
                           "os2": Expect(5, visible="Verifing KOTIX config file...")})):
                self.host_case(f"{kind} in place of {path}", expect, fault=replace(kind, path))

        # A link that points nowhere counts as missing, and no file is ever made
        # through a link: where the run would make one, it stops with 5 and
        # nothing appears where the link points.
        for path, expect in (
                ("tg/DATA/laston.dat", Expect(2, visible=VERIFIED)),
                (LASTCALL, Expect(2, visible=VERIFIED)),
                (HISTORY, Expect(5, new=(LASTCALL,), visible=HISTORY_READING + "not found!\n")),
                (LOG, Expect(5, visible="Verifing KOTIX config file..."))):
            self.host_case(f"dangling link in place of {path}", expect, fault=replace("link", path),
                           after=lambda tree, path=path: self.assertFalse(
                               (tree.root / path).parent.joinpath("gone").exists()))
        self.host_case("dangling link in place of kotix.dat: the editor", Expect(5),
                       fault=replace("link", SETTINGS), args=("config",),
                       after=lambda tree: self.assertFalse((tree.work / "gone").exists()))

    # Unreadable directories and files. Root passes every permission check, so
    # these runs are made as the user nobody, in a tree that nobody owns.

    def test_unreadable_directory_or_file(self):
        try:
            nobody = pwd.getpwnam("nobody")
        except KeyError:
            self.skipTest("no user nobody to run as")
        if os.geteuid() != 0:
            self.skipTest("needs root to run as nobody")
        root = self.tmp / "nobody"
        root.mkdir()
        os.chmod(self.tmp, 0o755)

        def as_nobody(entry, mode):
            def fault(tree):
                for path in [tree.root, *tree.root.rglob("*")]:
                    os.lchown(path, nobody.pw_uid, nobody.pw_gid)
                (tree.root / entry).chmod(mode)

                def drop():
                    os.setgid(nobody.pw_gid)
                    os.setuid(nobody.pw_uid)
                return {"preexec_fn": drop}
            return fault

        def open_up(entry):
            return lambda tree: (tree.root / entry).chmod(0o755)

        # A directory that cannot be examined counts as not found.
        for folder in ("tg/DATA", "fd"):
            self.host_case(f"mode 000 on {folder} (as nobody)", Expect(-1), fault=as_nobody(folder, 0),
                           root=root, after=open_up(folder))
        # One that can be searched but not listed still gives its entries by
        # their exact spelling.
        self.host_case("mode 311 on fd: no listing (as nobody)", Expect(0, new=(LASTCALL, HISTORY, LOG)),
                       fault=as_nobody("fd", 0o311), root=root, after=open_up("fd"))
        for path, expect in (
                ("tg/DATA/laston.dat", Expect(5, visible=VERIFIED)),
                (HISTORY, Expect(5, new=(LASTCALL,), visible=HISTORY_READING))):
            self.host_case(f"mode 200 on {path} (as nobody)", expect, fault=as_nobody(path, 0o200),
                           root=root)

    # A file size limit, with SIGXFSZ left to its default by whoever starts us.

    def test_file_size_limit(self):
        def limit(size):
            def fault(tree):
                def apply():
                    resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
                return {"preexec_fn": apply}
            return fault

        adding = "into lastcall.fd..."
        self.host_case("file size limit 0: lastcall.fd", Expect(101, visible=adding), fault=limit(0))
        self.host_case("file size limit 40: record 0 of lastcall.fd cut", Expect(101, visible=adding),
                       fault=limit(40))
        self.host_case("file size limit 250: inbound.his", Expect(101, new=(LASTCALL,),
                       visible="into fd history..."), fault=limit(250))

        def long_log(tree):
            tree.fill(NOW)
            tree.log.write_bytes(OLD_LOG * 10 + b"\x1a")
        self.host_case("file size limit in the log's entry, Ctrl-Z kept",
                       Expect(101, new=(LASTCALL, HISTORY), visible="into frontdoor log file..."),
                       prepare=long_log, fault=limit(len(OLD_LOG) * 10 + 40))
        self.host_case("file size limit 100: editor save", Expect(101), fault=limit(100),
                       args=("config",), stdin=b"a")
        self.host_case("file size limit 100: editor makes kotix.dat", Expect(101), prepare=no_settings,
                       fault=limit(100), args=("config",))

    # A small file system that fills.

    def mount(self, folder, options):
        folder.mkdir(parents=True)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", str(folder)],
                              capture_output=True)
        if done.returncode != 0:
            self.skipTest("cannot mount a tmpfs (needs root): " + done.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", "-l", str(folder)], capture_output=True)

    @staticmethod
    def fill_up(folder):
        """Takes every free block of the file system that holds `folder`."""
        with open(folder / "filler", "wb", buffering=0) as filler:
            for size in (65536, 4096, 512, 1):
                try:
                    while True:
                        filler.write(bytes(size))
                except OSError:
                    pass

    def full_frontdoor(self, history_records=2048, log=None, inodes=False, spare_page=False):
        """A Frontdoor folder on a tmpfs with no block left, or with the one
        page that the record of the run under way takes. 2048 history records
        fill 51 pages exactly, so one more record needs a new page."""
        def prepare(tree):
            tree.fill(NOW)
            moved = {p.name: p.read_bytes() for p in tree.frontdoor.iterdir()}
            shutil.rmtree(tree.frontdoor)
            self.mount(tree.frontdoor, "size=512k,nr_inodes=8" if inodes else "size=512k")
            for name, data in moved.items():
                (tree.frontdoor / name).write_bytes(data)
            tree.history.write_bytes(tree.history.read_bytes()[:102] * history_records)
            if log is not None:
                tree.log.write_bytes(log)
            spare = tree.frontdoor / "spare"
            if spare_page:
                spare.write_bytes(bytes(4096))
            self.fill_up(tree.frontdoor)
            if spare_page:
                spare.unlink()
        return prepare

    def test_full_disk(self):
        # The reference run needs room: these cases compare with explicit
        # expectations instead.
        for build in BUILDS:
            with self.subTest("full disk", build=build):
                self.full_disk_cases(build)

    def full_disk_cases(self, build):
        def one(label, prepare, expect_number, changed, visible, switches=None, args=(), stdin=b""):
            tree = Tree(self.tmp / f"full{self.count}")
            self.count += 1
            prepare(tree)
            if switches:
                tree.settings.write_bytes(config_record(*switches, **SETTINGS_PATHS))
            before = tree.snapshot()
            result = run(build, tree, args, stdin)
            problems = []
            report = result.report(build)
            if report is None:
                problems.append(f"exit {result.code} without a report")
                outcome = f"exit {result.code}"
            else:
                number, service, shown = report
                outcome = f"error {number} at {service}, exit {result.code}"
                if number != expect_number or result.code != (number if build == "dos" else 1):
                    problems.append(f"reported {number}, exit {result.code}; wanted {expect_number}")
                if not shown.endswith(visible):
                    problems.append(f"the screen before the report ends {shown[-60:]!r}")
            after = tree.snapshot()
            for path in sorted(set(before) | set(after)):
                if path.endswith("filler"):
                    continue
                if path in changed:
                    if not changed[path](before.get(path), after.get(path)):
                        problems.append(f"{path} is not as the completed steps leave it")
                elif before.get(path) != after.get(path):
                    problems.append(f"{path} changed")
            names = [Path(p).name for p in sorted(set(before) | set(after))
                     if before.get(p) != after.get(p)]
            line = f"{build:3} {label:58} -> {outcome}; changed: {', '.join(names) or 'nothing'}"
            record((build, "~host", label), line, problems)
            self.assertEqual(problems, [], line)

        def record_zero_replaced(old, new):
            return new is not None and len(new) == len(old) and new[84:] == old[84:] and \
                new[1:1 + new[0]].endswith(NAME)

        # No room for the record of the run under way: the run stops before
        # its first output, and the next run enters the call whole.
        one("full disk: the run's record", self.full_frontdoor(), 101, {}, "into lastcall.fd...")
        one("full disk: inbound.his", self.full_frontdoor(spare_page=True), 101,
            {LASTCALL: record_zero_replaced}, "into fd history...")
        page_log = (OLD_LOG * 200)[:8192]
        one("full disk: the log's entry", self.full_frontdoor(log=page_log, spare_page=True), 101,
            {LASTCALL: record_zero_replaced}, "into frontdoor log file...", switches=(1, 0, 1, 0))

        def no_inode_left(tree):
            self.full_frontdoor(inodes=True)(tree)
            tree.log.unlink()
            while True:  # take every inode left
                try:
                    (tree.frontdoor / f"i{time.monotonic_ns()}").touch()
                except OSError:
                    break
        one("full disk: no inode for the missing log", no_inode_left, 101, {},
            "Verifing KOTIX config file...")

        def settings_on_full_disk(tree):
            tree.fill(NOW)
            tree.settings.unlink()
            shutil.rmtree(tree.work)
            self.mount(tree.work, "size=64k")
            self.fill_up(tree.work)
        one("full disk: editor makes kotix.dat", settings_on_full_disk, 101, {}, "")


def tearDownModule():
    if not REPORT:
        return
    lines = [line for _, line in sorted(REPORT)]
    failed = sum(1 for line in lines if "  FAULT: " in line)
    summary = f"fault cases: {len(lines)}, {len(lines) - failed} ok, {failed} failed"
    text = "\n".join(["", "Fault report (build, scenario, call, file, which call, fault -> outcome)",
                      *lines, summary, ""])
    print(text)
    try:
        (BUILD_DIR / "fault-report.txt").write_text(text)
    except OSError:
        pass


if __name__ == "__main__":
    unittest.main()
