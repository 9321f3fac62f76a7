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
                      config_record, history_record, program, run, worker_count)
from harness import RUN_RECORD

BUILDS = ("dos", "os2")
NOW = int(time.time())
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


# The calls that may change a file. A kill before any other call leaves the
# files as a kill before the next of these does, so killing before each of
# these, and after the last call, meets every state a kill can leave.
CHANGING = {"open", "close", "write", "pwrite", "ftruncate", "unlink"}


@dataclass
class Reference:
    before: dict
    once: dict
    twice: dict
    calls: list  # (function, path) of each file call of the uninterrupted run

    def kill_points(self):
        points = [1] + [n for n, (function, _) in enumerate(self.calls, 1) if function in CHANGING]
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
        changed = outputs(tree, scenario) != ref.before
        # Killed after its last change (closing what it removed the record
        # with): nothing is left to finish.
        complete = outputs(tree, scenario) == ref.once and not (tree.frontdoor / RUN_RECORD).exists()
        left = (tree.frontdoor / RUN_RECORD).exists()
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
        # The last kill of each loop came after the run's last file call.
        for build in BUILDS:
            for name in SCENARIOS:
                ends = [outcome for job, (_, outcome, _) in zip(jobs, results)
                        if job == (build, name, job[2], False)]
                self.assertEqual(ends[-1], "done", f"{build} {name}")
                self.assertNotIn("done", ends[:-1], f"{build} {name}")


if __name__ == "__main__":
    unittest.main()
