# A run as root on a tree that another user can write, as the example service
# and many logoff scripts make it: no file outside the tree is written, cut or
# created through planted links; no file of the tree takes the place of a
# closed standard stream; every signal that ends a run gives the terminal back;
# and memory that runs out is an error stop, not an abort.
import os
import pwd
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "faults"))
from faultkit import SETTINGS_PATHS, Tree, caller_record, config_record, run
from harness import BUILD_DIR, PROGRAMS, TerminalRun, at_prompt

# What a shadow-style and a passwd-like file outside the tree hold.
SHADOW = b"root:$6$Zx9$secret:19000:0:99999:7:::\ndaemon:*:19000:0:99999:7:::\n"
PASSWD = b"root:x:0:0:root:/root:/bin/bash\n\x1anobody:x:65534:65534::/nonexistent:/bin/false\n"
# The caller's handle of the attack: a password-less root line.
ROOT_LINE = b"\nroot::1:0:99999:7::::\n"
NOW = int(time.time())


def name_log(tree, log):
    """The settings of the tree with `log` as the log's name."""
    tree.settings.write_bytes(config_record(1, 1, 1, 0, **dict(SETTINGS_PATHS, log=log)))


def error_number(build, result):
    """The error number that a run's report names, or None."""
    report = result.report(build)
    return None if report is None else report[0]


def sanitized():
    cache = BUILD_DIR / "CMakeCache.txt"
    return cache.is_file() and "KOTIX_SANITIZE:BOOL=ON" in cache.read_text()


class RootTreeTest(unittest.TestCase):
    """Runs as root on trees that the user nobody owns, beside a folder of
    root's own files that no run may change."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("the attack is one on a run as root")
        try:
            self.user = pwd.getpwnam("nobody")
        except KeyError:
            self.skipTest("no user nobody to own the tree")
        self.tmp = Path(tempfile.mkdtemp(prefix="kotix-hostile-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        os.chmod(self.tmp, 0o755)
        self.etc = self.tmp / "etc"
        self.etc.mkdir()
        (self.etc / "shadow").write_bytes(SHADOW)
        os.chmod(self.etc / "shadow", 0o600)
        (self.etc / "passwd").write_bytes(PASSWD)
        self.count = 0

    def tree(self):
        """A filled tree, every entry of it owned by nobody."""
        self.count += 1
        tree = Tree(self.tmp / f"tree{self.count}").fill(NOW)
        self.give_away(tree.root)
        return tree

    def give_away(self, root):
        for path in [root, *root.rglob("*")]:
            os.lchown(path, self.user.pw_uid, self.user.pw_gid)

    def plant(self, path, target):
        """A symbolic link of the user's in place of `path`."""
        if path.is_symlink() or path.is_file():
            path.unlink()
        elif path.is_dir():
            shutil.rmtree(path)
        os.symlink(target, path)
        os.lchown(path, self.user.pw_uid, self.user.pw_gid)

    def outside(self):
        return {path.name: path.read_bytes() for path in sorted(self.etc.iterdir())}

    def assert_outside_untouched(self, label):
        self.assertEqual(self.outside(), {"passwd": PASSWD, "shadow": SHADOW}, label)

    def test_the_attack_stops_with_5_and_changes_nothing_outside(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                tree = self.tree()
                tree.laston.write_bytes(caller_record(b"Real Name", ROOT_LINE, b"Town",
                                                      int(time.time()) - 600, int(time.time())))
                self.plant(tree.lastcall, self.etc / "shadow")
                self.plant(tree.history, self.etc / "new-file")
                self.plant(tree.log, self.etc / "passwd")
                before = tree.snapshot()
                result = run(build, tree)
                self.assertEqual(error_number(build, result), 5, result.screen)
                self.assertEqual(result.code, 5 if build == "dos" else 1)
                self.assert_outside_untouched(build)
                self.assertEqual(tree.snapshot(), before)

    def test_planted_links(self):
        """Each link in turn, on a tree of its own: what the run ends with."""
        def own_file(tree):
            # The user's own file elsewhere: his link to it is followed.
            mine = tree.root / "mine.log"
            mine.write_bytes(b"mine\r\n")
            os.chown(mine, self.user.pw_uid, self.user.pw_gid)
            self.plant(tree.log, mine)
            return mine

        cases = (
            # label, plant, error number (-1: a refusal, 0: the whole run)
            ("folder link to root's folder", lambda tree: self.plant(tree.frontdoor, self.etc), -1),
            ("file link to root's file", lambda tree: self.plant(tree.lastcall, self.etc / "shadow"), 5),
            ("dangling link where the history is made",
             lambda tree: (tree.history.unlink(), self.plant(tree.history, self.etc / "made")), 5),
            ("the user's link to his own file", own_file, 0),
        )
        for build in PROGRAMS:
            for label, plant, number in cases:
                with self.subTest(label, build=build):
                    tree = self.tree()
                    mine = plant(tree)
                    result = run(build, tree)
                    if number > 0:
                        self.assertEqual(error_number(build, result), number, result.screen)
                    else:
                        self.assertEqual(result.code, 1 if number < 0 else 0, result.screen)
                    self.assert_outside_untouched(label)
                    if number == 0:
                        self.assertTrue(mine.read_bytes().startswith(b"mine\r\n\r\n>>> USER: "))

    def test_a_link_flipped_while_runs_repeat_gains_nothing(self):
        tree = self.tree()
        real = tree.lastcall.read_bytes()
        stop = threading.Event()

        def flip():
            spare = tree.frontdoor / "spare"
            while not stop.is_set():
                os.symlink(self.etc / "shadow", spare)
                os.lchown(spare, self.user.pw_uid, self.user.pw_gid)
                os.rename(spare, tree.lastcall)
                spare.write_bytes(real)
                os.chown(spare, self.user.pw_uid, self.user.pw_gid)
                os.rename(spare, tree.lastcall)

        flipper = threading.Thread(target=flip)
        flipper.start()
        codes = set()
        try:
            for n in range(30):
                build = "dos" if n % 2 == 0 else "os2"
                result = run(build, tree)
                codes.add((build, error_number(build, result) or result.code))
        finally:
            stop.set()
            flipper.join()
        self.assert_outside_untouched("after the flipping")
        # Each run either worked on the real file or was refused on the link.
        self.assertLessEqual({code for _, code in codes}, {0, 5})

    def test_dot_dot_above_the_drive(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                tree = self.tree()
                name_log(tree, b"C:\\fd\\..\\..\\etc\\passwd")
                result = run(build, tree, env=tree.env(KOTIX_DRIVE_C=str(tree.root)))
                self.assertEqual(error_number(build, result), 3, result.screen)
                self.assert_outside_untouched(build)

    def test_read_only_bind_mount_of_the_data_folder(self):
        tree = self.tree()
        mounted = subprocess.run(["mount", "--bind", str(tree.data), str(tree.data)],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("mounting is not permitted here: " + mounted.stderr.decode()[:100])
        self.addCleanup(subprocess.run, ["umount", str(tree.data)], capture_output=True)
        remounted = subprocess.run(["mount", "-o", "remount,bind,ro", str(tree.data)],
                                   capture_output=True)
        if remounted.returncode != 0:
            self.skipTest("a read-only remount is not permitted here")
        callers = tree.laston.read_bytes()
        for build in PROGRAMS:
            with self.subTest(build=build):
                result = run(build, tree)
                self.assertEqual(result.code, 0, result.screen)
                self.assertEqual(tree.laston.read_bytes(), callers)


class TwinTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kotix-twin-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_a_dangling_link_in_the_exact_spelling_does_not_hide_the_log(self):
        """The settings name fd.log; the tree holds FD.LOG and a link fd.log
        that leads nowhere: the probe and the log step both reach FD.LOG."""
        for build in PROGRAMS:
            with self.subTest(build=build):
                tree = Tree(self.tmp / build).fill(NOW)
                name_log(tree, b"..\\fd\\fd.log")
                os.symlink(tree.frontdoor / "gone", tree.frontdoor / "fd.log")
                before = tree.log.read_bytes()
                result = run(build, tree)
                self.assertEqual(result.code, 0, result.screen)
                self.assertTrue(tree.log.read_bytes().startswith(before + b"\r\n>>> USER: "))
                self.assertFalse((tree.frontdoor / "gone").exists())


class ClosedStreamsTest(unittest.TestCase):
    """`(exec <&- >&- 2>&-; ulimit -n N; exec kotix)` for N from 3 to 9: the
    run works or stops with 4, and no file but the import's outputs changes."""

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kotix-closed-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def closed_run(self, build, tree, limit, closed, args=()):
        def prepare():
            for fd in closed:
                os.close(fd)
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
        process = subprocess.run([str(PROGRAMS[build]), *args], env=tree.env(), cwd=tree.work,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, preexec_fn=prepare, timeout=20)
        return process.returncode

    def test_closed_descriptors_under_a_low_limit(self):
        for build in PROGRAMS:
            whole = Tree(self.tmp / f"whole-{build}").fill(NOW)
            self.assertEqual(run(build, whole).code, 0)
            done = {path: data for path, data in whole.snapshot().items()}
            # A sanitizer's runtime needs a few descriptors of its own first.
            lowest = 6 if sanitized() else 3
            for closed in ((0, 1, 2), (1,)):
                for limit in range(lowest, 10):
                    with self.subTest(build=build, closed=closed, limit=limit):
                        tree = Tree(self.tmp / f"{build}-{len(closed)}-{limit}").fill(NOW)
                        before = tree.snapshot()
                        code = self.closed_run(build, tree, limit, closed)
                        self.assertIn(code, {0, 4} if build == "dos" else {0, 1})
                        after = tree.snapshot()
                        for path in after:
                            self.assertIn(after[path], (before.get(path), done.get(path)), path)
                        for path in ("work/kotix.dat", "tg/DATA/laston.dat"):
                            self.assertEqual(after[path], before[path], path)

    def test_the_editor_ends_on_a_closed_input(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                tree = Tree(self.tmp / f"editor-{build}").fill()
                before = tree.snapshot()
                self.assertEqual(self.closed_run(build, tree, 64, (0,), args=("config",)), 0)
                self.assertEqual(tree.snapshot(), before)


class EndingSignalTest(unittest.TestCase):
    """Each signal that ends the editor on a terminal gives the terminal its
    modes back first."""

    SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
               signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGABRT,
               signal.SIGSEGV, signal.SIGRTMIN, signal.SIGRTMAX)

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kotix-signals-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        # The signals that dump core leave none here.
        saved = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (0, saved[1]))
        self.addCleanup(resource.setrlimit, resource.RLIMIT_CORE, saved)

    def test_the_signal_table(self):
        tree = Tree(self.tmp / "tree").fill()
        for build in PROGRAMS:
            for number in self.SIGNALS:
                with self.subTest(signal=signal.Signals(number).name, build=build):
                    with TerminalRun(build, ("config",), env=tree.env(), cwd=tree.work) as run_:
                        run_.wait_for(at_prompt, what="the menu")
                        run_.wait_raw_input()
                        os.kill(run_.process.pid, number)
                        self.assertEqual(run_.wait_exit(), -number)
                        self.assertEqual(run_.modes_after, run_.modes_before)
                        self.assertTrue(run_.shell_prompt_on_fresh_line(), run_.dump())


class DumpNamesTest(unittest.TestCase):
    def test_control_bytes_in_file_names_are_shown_escaped(self):
        tmp = Path(tempfile.mkdtemp(prefix="kotix-dump-names-"))
        self.addCleanup(shutil.rmtree, tmp, True)
        hostile = "a\x1b[31mred\x1b]0;title\x07\x9b2J.dat"
        (tmp / hostile).write_bytes(b"x")
        for name, wanted in ((hostile, "cannot tell the type"), ("gone\x1b[2J.dat", "no such file")):
            with self.subTest(wanted=wanted):
                ran = subprocess.run([str(BUILD_DIR / "kotix-dump"), name], cwd=tmp,
                                     capture_output=True, timeout=20)
                err = ran.stderr.decode("utf-8", "replace")
                self.assertNotEqual(ran.returncode, 0)
                self.assertIn(wanted, err)
                self.assertFalse(any(c < 0x20 and c != 0x0A for c in ran.stderr), err)
                self.assertNotIn(b"\xc2\x9b", ran.stderr)
                self.assertIn("\\x1B[", err)


class OutOfMemoryTest(unittest.TestCase):
    def setUp(self):
        if sanitized():
            self.skipTest("a sanitizer's runtime needs far more address space than a limit allows")
        self.tmp = Path(tempfile.mkdtemp(prefix="kotix-memory-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_a_small_address_space_gives_the_error_stop_203(self):
        """From the least address space that the program loads in up to one it
        works in: every run ends by the contract, never by an abort, and the
        ones short of memory with the build's report of 203."""
        reports = {"dos": re.compile(r"Runtime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\."),
                   "os2": re.compile(r"Exception\s+EOutOfMemory\s+in\s+module\s+\S+\s+at\s+"
                                     r"[0-9A-F]{8}\.\n"
                                     r"Heap overflow error\.")}
        for build in PROGRAMS:
            with self.subTest(build=build):
                tree = Tree(self.tmp / build).fill()
                # Enough callers that the read-ahead takes a window of its own.
                tree.laston.write_bytes(tree.laston.read_bytes() * 700)
                reported, worked = 0, False
                for kib in range(1024, 16 * 1024, 16):
                    limit = kib * 1024

                    def small():
                        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

                    result = run(build, tree, preexec_fn=small)
                    err = result.err.decode(errors="replace")
                    self.assertIsNone(result.signal, f"{kib} KiB: {err}")
                    self.assertNotIn("terminate called", err)
                    if result.code == 127:
                        continue  # the loader itself found no room
                    if result.code == 0:
                        worked = True
                        break
                    self.assertEqual(result.code, 203 if build == "dos" else 1, f"{kib} KiB")
                    if reports[build].search(result.screen):
                        reported += 1
                        self.assertIn("out of memory (run-time error 203)", err)
                self.assertTrue(worked)
                self.assertGreater(reported, 0)


if __name__ == "__main__":
    unittest.main()
