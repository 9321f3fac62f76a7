# Two nodes that log off at once: two runs on one Frontdoor directory, held
# at their start and let go together, must enter a new call once; the second
# waits for the first's lock on lastcall.fd and finds the call already added.
# A run that dies holding the lock gives it up.
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "faults"))
from faultkit import LIBRARY, TIME_LIMIT, Tree, caller_record, program, skip_unless_preloadable

PAIRS = 20
ENTRY_START = b"\r\n>>> USER: "


def held_at(tree, function, path, nth, **extra):
    """The environment of a run that stops itself before its nth call of
    `function` on `path`, to be let go (SIGCONT) or killed there."""
    return tree.env(LD_PRELOAD=str(LIBRARY), FAILCALL_FUNCTION=function, FAILCALL_PATH=path,
                    FAILCALL_NTH=str(nth), FAILCALL_TIMES="1", FAILCALL_STOP="1", **extra)


def start_held(build, tree, env):
    process = subprocess.Popen([program(build)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env, cwd=tree.work)
    _, status = os.waitpid(process.pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        process.communicate()
        raise AssertionError(f"the run ended before it was held (status {status})")
    return process


def finish(process):
    out, err = process.communicate(timeout=TIME_LIMIT)
    return process.returncode, out.decode("utf-8", "replace"), err


def lock_is_free(path):
    """True when nobody holds a lock of kotix's kind on the file now."""
    with open(path, "rb") as file:
        try:
            fcntl.flock(file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        fcntl.flock(file, fcntl.LOCK_UN)
        return True


class SimultaneousRunsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        skip_unless_preloadable()

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kotix-together-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        if not LIBRARY.is_file():
            raise AssertionError(f"{LIBRARY} is not built")

    def new_caller(self, tree, number, now):
        logon = now - 3000 + number * 60
        record = caller_record(b"Real Name %d" % number, b"Caller %d" % number, b"Town %d" % number,
                               logon, logon + 45)
        with open(tree.laston, "ab") as callers:
            callers.write(record)
        return b"Caller %d" % number, logon

    def test_pairs_started_together_enter_each_new_call_once(self):
        for build in ("dos", "os2"):
            with self.subTest(build=build):
                now = int(time.time())
                tree = Tree(Path(self.tmp) / build).fill(now)
                for pair in range(PAIRS):
                    name, logon = self.new_caller(tree, pair, now)
                    history, log = tree.history.read_bytes(), tree.log.read_bytes()
                    # Both are held before they read their settings, then let go at once.
                    runs = [start_held(build, tree, held_at(tree, "open", "kotix.dat", 1))
                            for _ in range(2)]
                    for process in runs:
                        os.kill(process.pid, signal.SIGCONT)
                    ends = [finish(process) for process in runs]
                    self.assertEqual([code for code, _, _ in ends], [0, 0], ends)
                    added = f"Adding {name.decode()} #".encode()
                    done = [out for _, out, _ in ends if "into lastcall.fd...done" in out]
                    again = [out for _, out, _ in ends if "into lastcall.fd...already added!" in out]
                    self.assertEqual((len(done), len(again)), (1, 1), f"pair {pair}: {ends}")
                    self.assertIn("into frontdoor log file...done", done[0])
                    self.assertNotIn("history", again[0].split("already added!")[1])

                    # One new record, for this caller; one new entry, for this caller.
                    now_history = tree.history.read_bytes()
                    self.assertEqual(len(now_history), len(history) + 102, f"pair {pair}")
                    self.assertEqual(now_history[:len(history)], history)
                    record = now_history[len(history):]
                    self.assertEqual(record[21:21 + record[20]], b"USER: " + name)
                    self.assertEqual(struct.unpack_from("<H", record, 90)[0], 45)
                    now_log = tree.log.read_bytes()
                    self.assertEqual(now_log[:len(log)], log)
                    entry = now_log[len(log):]
                    self.assertEqual(entry.count(ENTRY_START), 1, f"pair {pair}: {entry!r}")
                    self.assertTrue(entry.startswith(ENTRY_START + name + b" -> From: "), entry)
                    self.assertEqual(struct.unpack_from("<i", tree.lastcall.read_bytes(), 80)[0], logon)
                    self.assertIn(added.decode(), done[0])

    def test_run_killed_while_holding_the_lock_gives_it_up(self):
        for build in ("dos", "os2"):
            with self.subTest(build=build):
                now = int(time.time())
                tree = Tree(Path(self.tmp) / f"killed-{build}").fill(now)
                before = tree.snapshot()
                # The third opening of lastcall.fd comes right after the lock is taken.
                holder = start_held(build, tree, held_at(tree, "open", "lastcall.fd", 3))
                self.assertFalse(lock_is_free(tree.lastcall), "the held run has no lock")
                # The lock is kotix's own: the mailer still reads and writes the file.
                data = tree.lastcall.read_bytes()
                tree.lastcall.write_bytes(data)
                holder.kill()
                code, _, _ = finish(holder)
                self.assertEqual(code, -signal.SIGKILL)
                self.assertTrue(lock_is_free(tree.lastcall), "the lock outlived its run")
                self.assertEqual(tree.snapshot(), before, "the killed run changed a file")

                code, out, _ = finish(subprocess.Popen(
                    [program(build)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, env=tree.env(), cwd=tree.work))
                self.assertEqual(code, 0, out)
                self.assertIn("into frontdoor log file...done", out)
                self.assertEqual(len(tree.history.read_bytes()), len(before["fd/inbound.his"]) + 102)

    def test_run_waits_for_the_lock_then_finds_the_call_added(self):
        for build in ("dos", "os2"):
            with self.subTest(build=build):
                now = int(time.time())
                tree = Tree(Path(self.tmp) / f"wait-{build}").fill(now)
                # The first run is held with the lock; the second comes to the
                # lock (its file calls are listed as it makes them) and must wait.
                first = start_held(build, tree, held_at(tree, "open", "lastcall.fd", 3))
                trace = Path(self.tmp) / f"trace-{build}"
                second = subprocess.Popen([program(build)], stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          env=tree.env(LD_PRELOAD=str(LIBRARY), FAILCALL_TRACE=str(trace)),
                                          cwd=tree.work)
                self.wait_for_lock_call(trace, second)
                self.assertIsNone(second.poll(), "the second run did not wait for the lock")
                os.kill(first.pid, signal.SIGCONT)
                ends = [finish(first), finish(second)]
                self.assertEqual([code for code, _, _ in ends], [0, 0], ends)
                self.assertIn("into lastcall.fd...done", ends[0][1])
                self.assertIn("into lastcall.fd...already added!", ends[1][1])

    def wait_for_lock_call(self, trace, process):
        """Waits until the run has asked for the lock on lastcall.fd."""
        deadline = time.monotonic() + TIME_LIMIT
        while time.monotonic() < deadline and process.poll() is None:
            if trace.exists() and any(line.startswith("flock\t") and line.endswith("lastcall.fd")
                                      for line in trace.read_text().splitlines()):
                return
            time.sleep(0.01)
        raise AssertionError("the run never asked for the lock")


if __name__ == "__main__":
    unittest.main()
