# Each call reaches each switched-on output exactly once, whatever ends a run:
# a run killed (SIGKILL) before each of its file calls in turn, then a run with
# no fault, must leave every file as one uninterrupted run does; so must a run
# that stopped with an error once its cause is mended. Runs that wait for the
# lock import the newest caller; the mailer's records appended while a run is
# stopped stay; a run that cannot have the lock gives up within its bound.
import multiprocessing
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "faults"))
from faultkit import (LIBRARY, NAME, OLD_LOG, SETTINGS_PATHS, TIME_LIMIT, Tree, caller_record,
                      config_record, history_record, program, run, skip_unless_preloadable,
                      worker_count)
from harness import RUN_RECORD

BUILDS = ("dos", "os2")
NOW = int(time.time())


def setUpModule():
    # Every test here stops, fails or traces a run through the preloaded library.
    skip_unless_preloadable()
HISTORY, LOG, LASTCALL = "fd/inbound.his", "fd/FD.LOG", "fd/lastcall.fd"
OUTPUTS = (LASTCALL, HISTORY, LOG)
NOTICE = "Finishing an earlier run for Night Owl #2...done\n"

# What the mailer writes between two runs.
MAILER_RECORD = history_record((1996, 2, 3, 4, 5, 6), b"Mailer Session", b"2:123/456", 300,
                               tails=bytes([0x44]) * 102)
MAILER_LINE = b"+ 03 Feb 04:05:06  FD   Session with 2:123/456\r\n"


def ctrl_z_log(tree):
    tree.fill(NOW)
    tree.log.write_bytes(OLD_LOG * 3 + b"\x1aold bytes after the end\r\n")


def no_history(tree):
    tree.fill(NOW)
    tree.history.unlink()


@dataclass
class Scenario:
    prepare: object
    # A history made anew starts with a record of the time it was made.
    masked: bool = False
    # Without the last-call step every run enters the call again.
    repeats: bool = False


SCENARIOS = {
    "import": Scenario(lambda tree: tree.fill(NOW)),
    "ctrl-z-log": Scenario(ctrl_z_log),
    "no-history": Scenario(no_history, masked=True),
    "history-off": Scenario(lambda tree: tree.fill(NOW, switches=(1, 0, 1, 0))),
    "log-off": Scenario(lambda tree: tree.fill(NOW, switches=(1, 1, 0, 0))),
    "last-call-off": Scenario(lambda tree: tree.fill(NOW, switches=(0, 1, 1, 0)), repeats=True),
}


def outputs(tree, scenario):
    files = tree.snapshot()
    found = {path: files.get(path) for path in OUTPUTS}
    if scenario.masked and found[HISTORY]:
        found[HISTORY] = bytes(12) + found[HISTORY][12:]
    return found


def killed_env(tree, nth):
    return tree.env(LD_PRELOAD=str(LIBRARY), FAILCALL_FUNCTION="*", FAILCALL_NTH=str(nth),
                    FAILCALL_KILL="1")


def own_records(history):
    """The records of inbound.his that hold the imported call."""
    records = [history[i:i + 102] for i in range(0, len(history), 102)]
    return [r for r in records if r[21:21 + r[20]] == b"USER: " + NAME]


# The calls that may change a file: writes, cuts, removals, and the openings
# that may make a file (the run record, a missing history). A kill before any
# other call leaves the files as a kill before the next of these does, so
# killing before each of these, and after the last call, meets every state a
# kill can leave.
CHANGING = {"write", "pwrite", "ftruncate", "unlink"}
MADE = (RUN_RECORD, "inbound.his")


def changes(function, path):
    return function in CHANGING or function == "open" and path.endswith(MADE)


@dataclass
class Reference:
    before: dict
    once: dict
    twice: dict
    calls: list  # (function, path) of each file call of the uninterrupted run

    def kill_points(self):
        points = [1] + [n for n, (function, path) in enumerate(self.calls, 1)
                        if changes(function, path)]
        return sorted(set(points)) + [len(self.calls) + 1]


REFERENCES = {}


def reference(build, name, root):
    scenario = SCENARIOS[name]
    tree = Tree(root / f"ref-{build}-{name}")
    scenario.prepare(tree)
    before = outputs(tree, scenario)
    trace = root / f"trace-{build}-{name}"
    first = run(build, tree, env=tree.env(LD_PRELOAD=str(LIBRARY), FAILCALL_TRACE=str(trace)))
    assert first.code == 0, first.screen
    once = outputs(tree, scenario)
    assert run(build, tree).code == 0
    calls = [tuple(line.split("\t", 1)) for line in trace.read_text().splitlines()]
    return Reference(before, once, outputs(tree, scenario), calls)


def crash_case(job):
    """Kills a run before its nth file call, runs again, and returns what is wrong."""
    build, name, nth, mailer = job
    scenario, ref = SCENARIOS[name], REFERENCES[(build, name)]
    root = Path(tempfile.mkdtemp(prefix="kotix-crash-"))
    try:
        tree = Tree(root)
        scenario.prepare(tree)
        killed = run(build, tree, env=killed_env(tree, nth))
        if killed.code == 0:
            return nth, "done", []  # the run made fewer calls than that: the loop is through
        problems = []
        if killed.code != -signal.SIGKILL:
            problems.append(f"the killed run ended with {killed.code}")
        cut_short = outputs(tree, scenario)
        changed = cut_short != ref.before
        # Killed after its last change (closing what it removed the record
        # with): nothing is left to finish.
        complete = cut_short == ref.once and not (tree.frontdoor / RUN_RECORD).exists()
        left = (tree.frontdoor / RUN_RECORD).exists()
        # No moment of the log shows old bytes after the new entry.
        old_log = ref.before[LOG]
        if cut_short[LOG] not in (old_log, old_log.split(b"\x1a")[0], ref.once[LOG]):
            problems.append(f"the kill left a log of {len(cut_short[LOG])} bytes")
        if mailer:
            with open(tree.history, "ab") as history:
                history.write(MAILER_RECORD)
            with open(tree.log, "ab") as log:
                log.write(MAILER_LINE)
        again = run(build, tree)
        if again.code != 0:
            problems.append(f"the next run ended with {again.code}: {again.screen[-200:]!r}")
        if (tree.frontdoor / RUN_RECORD).exists():
            problems.append("the next run left the run record behind")
        noticed = NOTICE in again.screen
        if changed and not noticed and not complete:
            problems.append("an output was changed, and the next run did not finish the run")
        if noticed and not left:
            problems.append("the next run finished a run that left no record")
        after = outputs(tree, scenario)
        if mailer:
            check_mailer(after, ref, problems)
        else:
            wanted = [ref.twice] if scenario.repeats and (changed or noticed) else \
                [ref.once, ref.twice] if scenario.repeats else [ref.once]
            if after not in wanted:
                differ = [p for p in OUTPUTS if all(after[p] != w[p] for w in wanted)]
                problems.append("differs from an uninterrupted run: " + ", ".join(differ))
        return nth, "killed", problems
    finally:
        shutil.rmtree(root, ignore_errors=True)


def check_mailer(after, ref, problems):
    """The mailer's record and line stay; the call is in each output once."""
    history, log = after[HISTORY], after[LOG]
    if not history.startswith(ref.before[HISTORY]) or history.count(MAILER_RECORD) != 1:
        problems.append("the history lost bytes it held or the mailer's record")
    if len(own_records(history)) != 1 or len(history) != len(ref.once[HISTORY]) + 102:
        problems.append(f"the history holds the call {len(own_records(history))} times")
    entry = ref.once[LOG][len(ref.before[LOG]):]
    if not log.startswith(ref.before[LOG]) or log.count(MAILER_LINE) != 1 or log.count(entry) != 1:
        problems.append("the log lost the mailer's line or does not hold the entry once")
    if after[LASTCALL] != ref.once[LASTCALL]:
        problems.append("lastcall.fd is not as an uninterrupted run leaves it")


def calls_of(build, tree, trace):
    """The file calls of an uninterrupted run in `tree`, and its end."""
    result = run(build, tree, env=tree.env(LD_PRELOAD=str(LIBRARY), FAILCALL_TRACE=str(trace)))
    return [tuple(line.split("\t", 1)) for line in trace.read_text().splitlines()], result


def killed_twice_case(job):
    """Kills a run just after one of its writes, then kills the run that
    finishes it before each of its calls that may change a file; a third run
    must still leave the outputs as an uninterrupted run does."""
    build, name, first = job
    scenario, ref = SCENARIOS[name], REFERENCES[(build, name)]
    root = Path(tempfile.mkdtemp(prefix="kotix-twice-"))
    problems = []
    try:
        cut = Tree(root / "cut")
        scenario.prepare(cut)
        run(build, cut, env=killed_env(cut, first))
        shutil.copytree(cut.root, root / "probe", symlinks=True)
        calls, _ = calls_of(build, Tree(root / "probe"), root / "trace")
        points = Reference(None, None, None, calls).kill_points()
        for nth in points[:-1]:
            tree = Tree(root / f"at{nth}")
            shutil.copytree(cut.root, tree.root, symlinks=True, dirs_exist_ok=True)
            run(build, tree, env=killed_env(tree, nth))
            again = run(build, tree)
            if again.code != 0 or outputs(tree, scenario) != ref.once or \
                    (tree.frontdoor / RUN_RECORD).exists():
                problems.append(f"killed again at call {nth}: exit {again.code}")
        return problems
    finally:
        shutil.rmtree(root, ignore_errors=True)


class CrashLoopTest(unittest.TestCase):
    def setUp(self):
        if not LIBRARY.is_file():
            raise AssertionError(f"{LIBRARY} is not built")
        self.root = Path(tempfile.mkdtemp(prefix="kotix-crash-ref-"))
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_killed_at_each_file_call_then_run_again(self):
        jobs = []
        for build in BUILDS:
            for name in SCENARIOS:
                REFERENCES[(build, name)] = reference(build, name, self.root)
                # The last point is past the last call: that run is not killed at all.
                points = REFERENCES[(build, name)].kill_points()
                jobs += [(build, name, nth, False) for nth in points]
                if name == "import":
                    jobs += [(build, name, nth, True) for nth in points]
        with multiprocessing.get_context("fork").Pool(worker_count()) as pool:
            results = pool.map(crash_case, jobs, chunksize=4)
        failed = [f"{job[0]} {job[1]}{' +mailer' if job[3] else ''} killed at call {nth}: "
                  + "; ".join(problems)
                  for job, (nth, _, problems) in zip(jobs, results) if problems]
        self.assertEqual(failed, [], f"{len(failed)} of {len(jobs)} cases")
        # The run that finishes, itself killed at each point: after the first
        # run wrote lastcall.fd, inbound.his and the log in turn.
        twice = []
        for build in BUILDS:
            for name in ("import", "ctrl-z-log", "no-history"):
                calls = REFERENCES[(build, name)].calls
                for target in ("lastcall.fd", "inbound.his", "FD.LOG"):
                    write = next(n for n, (function, path) in enumerate(calls, 1)
                                 if function == "pwrite" and path.endswith(target))
                    twice.append((build, name, write + 1))
        with multiprocessing.get_context("fork").Pool(worker_count()) as pool:
            again = pool.map(killed_twice_case, twice)
        self.assertEqual([(job, problems) for job, problems in zip(twice, again) if problems], [])
        # The last kill of each loop came after the run's last file call.
        for build in BUILDS:
            for name in SCENARIOS:
                ends = [outcome for job, (_, outcome, _) in zip(jobs, results)
                        if job == (build, name, job[2], False)]
                self.assertEqual(ends[-1], "done", f"{build} {name}")
                self.assertNotIn("done", ends[:-1], f"{build} {name}")


# --- A run that stopped, once its cause is mended --------------------------


def held(build, tree, function, path, nth=1):
    """A run stopped (SIGSTOP) by itself just before its nth call of
    `function` on `path`, to be signalled or let go there."""
    env = tree.env(LD_PRELOAD=str(LIBRARY), FAILCALL_FUNCTION=function, FAILCALL_PATH=path,
                   FAILCALL_NTH=str(nth), FAILCALL_TIMES="1", FAILCALL_STOP="1")
    process = subprocess.Popen([program(build)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env, cwd=tree.work)
    _, status = os.waitpid(process.pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        process.communicate()
        raise AssertionError(f"the run ended before it was held (status {status})")
    return process


def finish(process):
    out, err = process.communicate(timeout=TIME_LIMIT)
    return process.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def signalled_between(function, path, signum):
    def first(build, tree):
        process = held(build, tree, function, path)
        os.kill(process.pid, signum)
        os.kill(process.pid, signal.SIGCONT)
        return finish(process)[0]
    return first


def faulted(**fault):
    def first(build, tree):
        env = tree.env(LD_PRELOAD=str(LIBRARY), **fault)
        return run(build, tree, env=env).code
    return first


def limited(size):
    def first(build, tree):
        import resource
        return run(build, tree, preexec_fn=lambda: resource.setrlimit(
            resource.RLIMIT_FSIZE, (size, size))).code
    return first


def plain(build, tree):
    return run(build, tree).code


def nothing(tree):
    pass


def cut_history(tree):
    with open(tree.history, "ab") as history:
        history.write(bytes(50))


def mend_history(tree):
    data = tree.history.read_bytes()
    tree.history.write_bytes(data[:len(data) - 50])


def dangling_log(tree):
    tree.log.unlink()
    tree.log.symlink_to(tree.frontdoor / "nowhere" / "FD.LOG")


def real_log(tree):
    tree.log.unlink()
    tree.log.write_bytes(OLD_LOG)


def long_log(tree):
    tree.fill(NOW)
    tree.log.write_bytes(OLD_LOG * 8)


# (label, tree, cause, first run, exit codes of the first run (DOS, OS/2), mend).
# A cause met before the first output leaves nothing to finish: the next run is
# a whole one.
BEFORE_OUTPUT = {"the log a dangling link"}
STOPS = [
    ("inbound.his ends in part of a record", lambda t: t.fill(NOW), cut_history, plain,
     (100, 1), mend_history),
    ("inbound.his read-only", lambda t: t.fill(NOW), lambda t: t.history.chmod(0o444), plain,
     (5, 1), lambda t: t.history.chmod(0o644)),
    ("the log a dangling link", lambda t: t.fill(NOW), dangling_log, plain, ({2, 5}, 1), real_log),
    ("the disk full at inbound.his", lambda t: t.fill(NOW), nothing, limited(250), (101, 1),
     nothing),
    ("the disk full at the log", long_log, nothing, limited(400), (101, 1), nothing),
    ("the close of inbound.his fails", lambda t: t.fill(NOW), nothing,
     faulted(FAILCALL_FUNCTION="close", FAILCALL_PATH="inbound.his", FAILCALL_ERRNO="EIO"),
     (160, 1), nothing),
    ("the write of the log fails", lambda t: t.fill(NOW), nothing,
     faulted(FAILCALL_FUNCTION="pwrite", FAILCALL_PATH="fd.log", FAILCALL_ERRNO="EIO"),
     (160, 1), nothing),
    ("SIGTERM before the history step", lambda t: t.fill(NOW), nothing,
     signalled_between("open", "inbound.his", signal.SIGTERM), (-15, -15), nothing),
    ("SIGHUP before the log step", lambda t: t.fill(NOW), nothing,
     signalled_between("open", "fd.log", signal.SIGHUP), (-1, -1), nothing),
    ("SIGQUIT before the log step", lambda t: t.fill(NOW), nothing,
     signalled_between("open", "fd.log", signal.SIGQUIT), (-3, -3), nothing),
    ("the break key before the history step", lambda t: t.fill(NOW), nothing,
     signalled_between("open", "inbound.his", signal.SIGINT), (255, 1), nothing),
    ("SIGTERM after the log's write", ctrl_z_log, nothing,
     signalled_between("close", "fd.log", signal.SIGTERM), (-15, -15), nothing),
]


class StoppedRunTest(unittest.TestCase):
    def setUp(self):
        if not LIBRARY.is_file():
            raise AssertionError(f"{LIBRARY} is not built")
        self.root = Path(tempfile.mkdtemp(prefix="kotix-stopped-"))
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_next_run_finishes_a_stopped_run_once_the_cause_is_mended(self):
        scenario = Scenario(None)
        for number, (label, base, cause, first, codes, mend) in enumerate(STOPS):
            for build in BUILDS:
                with self.subTest(label, build=build):
                    reference = Tree(self.root / f"ref{number}{build}")
                    base(reference)
                    before = outputs(reference, scenario)
                    self.assertEqual(run(build, reference).code, 0)
                    tree = Tree(self.root / f"case{number}{build}")
                    base(tree)
                    cause(tree)
                    code = first(build, tree)
                    wanted = codes[0] if build == "dos" else codes[1]
                    self.assertIn(code, wanted if isinstance(wanted, set) else {wanted})
                    started = label not in BEFORE_OUTPUT
                    self.assertEqual((tree.frontdoor / RUN_RECORD).exists(), started)
                    mend(tree)
                    again = run(build, tree)
                    self.assertEqual(again.code, 0, again.screen)
                    self.assertEqual(NOTICE in again.screen, started)
                    self.assertEqual("already added!" in again.screen, started)
                    self.assertEqual(outputs(tree, scenario), outputs(reference, scenario))
                    self.assertFalse((tree.frontdoor / RUN_RECORD).exists())
                    self.assertNotEqual(before, outputs(reference, scenario))


class FullDiskTest(unittest.TestCase):
    """Frontdoor's folder on a small file system that fills up: the history or
    the log finds no room, and the next run, once room is made, finishes."""

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="kotix-full-"))
        self.addCleanup(shutil.rmtree, self.root, True)

    def mount(self, folder):
        folder.mkdir(parents=True)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", str(folder)],
                              capture_output=True)
        if done.returncode != 0:
            self.skipTest("cannot mount a tmpfs (needs root): " + done.stderr.decode().strip())
        self.addCleanup(subprocess.run, ["umount", "-l", str(folder)], capture_output=True)

    @staticmethod
    def base(tree, log):
        """2048 history records fill 51 pages exactly; a log of two full pages:
        either needs a new page for the call."""
        tree.fill(NOW)
        tree.history.write_bytes(tree.history.read_bytes()[:102] * 2048)
        tree.log.write_bytes(log)

    def test_the_next_run_finishes_once_there_is_room(self):
        page_log = (OLD_LOG * 200)[:8192]
        for label, log, switches, step in (("history", OLD_LOG, (1, 1, 1, 0), "into fd history..."),
                                           ("log", page_log, (1, 0, 1, 0), "into frontdoor log file...")):
            for build in BUILDS:
                with self.subTest(label, build=build):
                    reference = Tree(self.root / f"ref-{label}-{build}")
                    self.base(reference, log)
                    reference.settings.write_bytes(config_record(*switches, **SETTINGS_PATHS))
                    self.assertEqual(run(build, reference).code, 0)
                    tree = Tree(self.root / f"{label}-{build}")
                    shutil.rmtree(tree.frontdoor)
                    self.mount(tree.frontdoor)
                    self.base(tree, log)
                    tree.settings.write_bytes(config_record(*switches, **SETTINGS_PATHS))
                    # One page stays free: the run record takes it.
                    spare = tree.frontdoor / "spare"
                    spare.write_bytes(bytes(4096))
                    with open(tree.frontdoor / "filler", "wb", buffering=0) as filler:
                        for size in (65536, 4096, 512, 1):
                            try:
                                while True:
                                    filler.write(bytes(size))
                            except OSError:
                                pass
                    spare.unlink()
                    first = run(build, tree)
                    self.assertEqual(first.code, 101 if build == "dos" else 1, first.screen)
                    self.assertIn(step, first.screen)
                    (tree.frontdoor / "filler").unlink()
                    again = run(build, tree)
                    self.assertEqual(again.code, 0, again.screen)
                    self.assertIn(NOTICE, again.screen)
                    self.assertEqual(outputs(tree, Scenario(None)), outputs(reference, Scenario(None)))
                    self.assertFalse((tree.frontdoor / RUN_RECORD).exists())


# --- Runs side by side ------------------------------------------------------


def new_caller(tree, number):
    logon = NOW - 3000 + number * 60
    with open(tree.laston, "ab") as callers:
        callers.write(caller_record(b"Real %d" % number, b"Caller %d" % number, b"Town %d" % number,
                                    logon, logon + 45))
    return b"USER: Caller %d" % number, logon


def wait_for_lock_call(trace, process):
    """Waits until the run has asked for the lock on lastcall.fd."""
    deadline = time.monotonic() + TIME_LIMIT
    while time.monotonic() < deadline and process.poll() is None:
        if trace.exists() and any(line.startswith("flock\t") for line in
                                  trace.read_text().splitlines()):
            return
        time.sleep(0.01)
    raise AssertionError("the run never asked for the lock")


def start(build, tree, **extra):
    return subprocess.Popen([program(build)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=tree.env(**extra), cwd=tree.work)


TRIALS = 20


class LockRaceTest(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="kotix-race-"))
        self.addCleanup(shutil.rmtree, self.root, True)

    def race(self, build):
        tree = Tree(self.root / build).fill(NOW)
        for trial in range(TRIALS):
            history = tree.history.read_bytes()
            names = [new_caller(tree, 4 * trial)]
            # The holder has read its caller and is about to write.
            holder = held(build, tree, "open", RUN_RECORD)
            waiters = []
            for one in range(1, 4):
                names.append(new_caller(tree, 4 * trial + one))
                trace = self.root / f"trace-{build}-{trial}-{one}"
                waiters.append(start(build, tree, LD_PRELOAD=str(LIBRARY),
                                     FAILCALL_TRACE=str(trace)))
                wait_for_lock_call(trace, waiters[-1])
            os.kill(holder.pid, signal.SIGCONT)
            ends = [finish(process) for process in [holder] + waiters]
            self.assertEqual([code for code, _, _ in ends], [0] * 4, ends)
            added = tree.history.read_bytes()[len(history):]
            entered = [added[i + 21:i + 21 + added[i + 20]] for i in range(0, len(added), 102)]
            # The holder's caller, then the newest; the calls in between were
            # never the last caller when a run read laston.dat.
            self.assertEqual(entered, [names[0][0], names[-1][0]], f"{build} trial {trial}")
            self.assertEqual(struct.unpack_from("<i", tree.lastcall.read_bytes(), 80)[0],
                             names[-1][1])
            log = tree.log.read_bytes()
            self.assertEqual([log.count(b">>> " + name + b" ->") for name, _ in names],
                             [1, 0, 0, 1])

    def test_three_runs_behind_a_fourth_enter_the_newest_call_once(self):
        for build in BUILDS:
            with self.subTest(build=build):
                self.race(build)


class StalledRunTest(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="kotix-stalled-"))
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_what_the_mailer_appends_while_the_run_is_stopped_stays(self):
        for build in BUILDS:
            with self.subTest(build=build):
                reference = Tree(self.root / f"ref-{build}").fill(NOW)
                before = outputs(reference, Scenario(None))
                whole = run(build, reference)
                once = outputs(reference, Scenario(None))
                tree = Tree(self.root / build).fill(NOW)
                # Stopped where a console that stalls holds the run: the history
                # is read and the step's progress shown (the run record then
                # notes where the step began), but the record is not yet written.
                process = held(build, tree, "pwrite", RUN_RECORD, 2)
                with open(tree.history, "ab") as history:
                    history.write(MAILER_RECORD)
                os.kill(process.pid, signal.SIGCONT)
                code, _, _ = finish(process)
                self.assertEqual(code, 0)
                self.assertEqual(tree.history.read_bytes(), before[HISTORY] + MAILER_RECORD
                                 + once[HISTORY][len(before[HISTORY]):])
                # The same for the log, stopped after its progress, before its entry.
                tree = Tree(self.root / f"log-{build}").fill(NOW)
                process = held(build, tree, "pwrite", RUN_RECORD, 3)
                with open(tree.log, "ab") as log:
                    log.write(MAILER_LINE)
                os.kill(process.pid, signal.SIGCONT)
                code, out, _ = finish(process)
                self.assertEqual((code, out), (0, whole.out.decode()))
                self.assertEqual(tree.log.read_bytes(), before[LOG] + MAILER_LINE
                                 + once[LOG][len(before[LOG]):])


class BoundedWaitTest(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="kotix-bound-"))
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_a_run_behind_a_stopped_holder_refuses_within_the_bound(self):
        # Both builds wait at the same time; each behind a holder of its own.
        trees, holders, waiters = {}, {}, {}
        for build in BUILDS:
            trees[build] = Tree(self.root / build).fill(NOW)
            holders[build] = held(build, trees[build], "open", "laston.dat")
            self.addCleanup(holders[build].kill)
        before = {build: trees[build].snapshot() for build in BUILDS}
        started = time.monotonic()
        for build in BUILDS:
            waiters[build] = start(build, trees[build])
        for build in BUILDS:
            with self.subTest(build=build):
                code, out, err = finish(waiters[build])
                waited = time.monotonic() - started
                self.assertEqual(code, 1, out)
                self.assertGreaterEqual(waited, 10)
                self.assertIn("Verifing KOTIX config file...done\n"
                              "lastcall.fd is locked by another run!\n", out)
                self.assertTrue(out.rstrip("\n").endswith("another run!"), out)
                # One line naming the file by its DOS name and its host path.
                self.assertRegex(err, r"^kotix: \.\.\\fd\\lastcall\.fd \(\S*/fd/lastcall\.fd\): "
                                      r"another run held its lock for 10 seconds[^\n]*\n$")
                self.assertEqual(trees[build].snapshot(), before[build])
                self.assertFalse((trees[build].frontdoor / RUN_RECORD).exists())


if __name__ == "__main__":
    unittest.main()
