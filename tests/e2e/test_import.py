# The import run of both programs on real files: the transcript in a pipe, the
# bytes that land in lastcall.fd, inbound.his and the log, a repeated run,
# names in any case and on a drive letter, and every way the run stops.
import fcntl
import os
import re
import resource
import signal
import subprocess
import time
import unittest

from harness import (DEADLINE, PROGRAMS, TerminalRun, TreeTest, caller_record, calendar_fields,
                     config_record, foreign_controls, history_record, last_call_record, log_entry,
                     end, midday_zone, minimal_env, program, program_file, read_until, run_pipe,
                     updated_last_call)

NAME = b"Night Owl"
REAL_NAME = b"Harold Bloom"
TOWN = b"Springfield"
COPIED1, COPIED2 = 0xDEADBEEF, 0x01020304
OLD_LOG = b"----------  Mon 01 Jan 96, FrontDoor 2.26\r\n"


def report(build, number):
    """The error stop's report as a pattern over the transcript."""
    if build == "dos":
        return rf"Runtime error {number:03d} at [0-9A-F]{{4}}:[0-9A-F]{{4}}\.\n"
    message = {2: "File not found", 5: "File access denied"}.get(number, r"[^\n]+")
    # The report wraps at column 80, where a blank may fall and is not kept at
    # the end of its row: how long the program's path is decides where.
    return (rf"Exception\s+EInOutError\s+in\s+module\s+(?P<module>\S+)\s+at\s+[0-9A-F]{{8}}\.\n"
            rf"{message}\.\n")


def screen_text(lines):
    """Transcript lines after the banner as one text, a row of 80 characters
    joined to the row it wrapped onto."""
    return "".join(line if len(line) == 80 else line + "\n" for line in lines)


class ImportTest(TreeTest):
    """A tree with three calls in laston.dat (two of them today), a lastcall.fd
    of two records, a history of three records and a log, all with bytes in
    the string tails that the run must keep."""

    def setUp(self):
        super().setUp()
        self.zone, self.hours = midday_zone()
        now = int(time.time())
        self.logon, self.logoff = now - 1200, now - 446  # 754 seconds: 12 minutes
        self.old_last_call = (last_call_record(b"USER: Somebody Else Entirely", b"A town with a long name",
                                               logon=12345, fill=0xAA) + bytes([0x33]) * 84)
        self.old_history = (history_record((1996, 1, 1, 12, 0, 0), b"USER: A", b"B", 60, tails=bytes(102))
                            + history_record((1996, 1, 2, 12, 0, 0), b"USER: C", b"D", 60, tails=bytes(102))
                            + history_record((1996, 1, 3, 12, 0, 0), b"USER: E", b"F", 60,
                                             tails=bytes([0x77]) * 102))
        self.fill(self.tree)

    def fill(self, tree, **settings):
        tree.write_settings(**settings)
        tree.write_callers(
            caller_record(b"First Today", b"Early Bird", b"Shelbyville", now_minus(600), now_minus(300),
                          reserved=0x5A),
            caller_record(b"Ten Days Ago", b"Old Timer", b"Ogdenville", now_minus(10 * 86400),
                          now_minus(10 * 86400 - 60), reserved=0x5A),
            caller_record(REAL_NAME, NAME, TOWN, self.logon, self.logoff, COPIED1, COPIED2,
                          reserved=0x5A))
        tree.lastcall.write_bytes(self.old_last_call)
        tree.history.write_bytes(self.old_history)
        tree.log.write_bytes(OLD_LOG)

    def run_import(self, build, tree=None, **kwargs):
        tree = tree or self.tree
        env = kwargs.pop("env", None) or tree.env(TZ=self.zone)
        return run_pipe(build, env=env, cwd=tree.work, **kwargs)

    # What one import of the caller leaves, from the record tables.
    def expected_files(self, tree, name=NAME, caller_number=2):
        user = b"USER: " + name
        history = history_record(calendar_fields(self.logoff, self.hours), user, TOWN, 754, COPIED1,
                                 COPIED2, tails=self.old_history[204:306])
        return {
            tree.lastcall: updated_last_call(self.old_last_call[:84], user, TOWN, self.logon)
            + self.old_last_call[84:],
            tree.history: self.old_history + history,
            tree.log: OLD_LOG + log_entry(name, TOWN, caller_number, 12),
        }

    def assert_files(self, expected):
        for path, data in expected.items():
            self.assertEqual(path.read_bytes(), data, path.name)

    def progress(self, tail, name="Night Owl", number=2):
        return f"Adding {name} #{number} into {tail}"


def now_minus(seconds):
    return int(time.time()) - seconds


READING_LINES = ["Reading KOTIX data file...done", "Verifing KOTIX config file...done",
                 "Reading Telegard data files...done", "Reading Frontdoor data files...done"]


class FullRunTest(ImportTest):
    def test_full_run_then_already_added(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                tree = self.new_tree(build)
                self.fill(tree)
                settings, callers = tree.settings.read_bytes(), tree.laston.read_bytes()
                first = self.run_import(build, tree)
                self.assertEqual(first.code, 0, first)
                self.assertEqual(first.after_banner(), READING_LINES + [
                    self.progress("lastcall.fd...done"),
                    "Reading Frontdoor history data files...done",
                    self.progress("fd history...done"),
                    self.progress("frontdoor log file...done"),
                    ""])
                self.assert_files(self.expected_files(tree))
                self.assertEqual(tree.settings.read_bytes(), settings, "kotix.dat was written")
                self.assertEqual(tree.laston.read_bytes(), callers, "laston.dat was written")

                after_first = tree.snapshot()
                second = self.run_import(build, tree)
                self.assertEqual(second.code, 0, second)
                self.assertEqual(second.after_banner(),
                                 READING_LINES + [self.progress("lastcall.fd...already added!"), ""])
                self.assertEqual(tree.snapshot(), after_first)

    def test_runs_at_once_enter_the_call_once(self):
        # Two nodes logging off together: both builds, two of each, on one tree.
        processes = [subprocess.Popen([program(build)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      env=self.tree.env(TZ=self.zone), cwd=self.tree.work)
                     for build in ("dos", "os2", "dos", "os2")]
        outs = [process.communicate(timeout=DEADLINE)[0].decode("utf-8") for process in processes]
        self.assertEqual([process.returncode for process in processes], [0, 0, 0, 0])
        added = [out for out in outs if self.progress("lastcall.fd...done") in out]
        self.assertEqual(len(added), 1, outs)
        self.assertEqual(sum(self.progress("lastcall.fd...already added!") in out for out in outs), 3)
        self.assert_files(self.expected_files(self.tree))

    def test_real_names_switched_between_runs_imports_again(self):
        build = "os2"
        self.assertEqual(self.run_import(build).code, 0)
        files = self.expected_files(self.tree)
        self.tree.write_settings(real_names=1)
        second = self.run_import(build)
        self.assertEqual(second.code, 0, second)
        self.assertIn(self.progress("lastcall.fd...done", name="Harold Bloom"), second.lines)
        user = b"USER: " + REAL_NAME
        self.assertEqual(self.tree.lastcall.read_bytes()[:84],
                         updated_last_call(files[self.tree.lastcall][:84], user, TOWN, self.logon))
        history = self.tree.history.read_bytes()
        self.assertEqual(len(history), 5 * 102)
        self.assertEqual(history[408:],
                         history_record(calendar_fields(self.logoff, self.hours), user, TOWN, 754,
                                        COPIED1, COPIED2, tails=history[306:408]))
        self.assertEqual(self.tree.log.read_bytes(),
                         files[self.tree.log] + log_entry(REAL_NAME, TOWN, 2, 12))

    def test_upper_case_tree_imports_the_same(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                tree = self.new_tree(build, upper=True)
                self.fill(tree)
                names = sorted(tree.snapshot())
                result = self.run_import(build, tree)
                self.assertEqual(result.code, 0, result)
                self.assert_files(self.expected_files(tree))
                self.assertEqual(sorted(tree.snapshot()), names, "a file was created beside the tree's")

    def test_drive_letter_tree_with_settings_made_by_the_program(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                tree = self.new_tree(build)
                self.fill(tree)
                tree.settings.unlink()
                env = minimal_env(TELEGARD="C:\\TG", FD="C:\\FD", TZ=self.zone,
                                  KOTIX_DRIVE_C=tree.root)
                # No kotix.dat: the editor makes one and ends with the input; no
                # call was entered, and the exit code says so.
                made = self.run_import(build, tree, env=env)
                self.assertEqual(made.code, 1, made)
                self.assertEqual(tree.settings.read_bytes(),
                                 config_record(telegard=b"C:\\TG\\DATA", frontdoor=b"C:\\FD",
                                               log=b"C:\\FD\\FD.LOG"))
                result = self.run_import(build, tree, env=env)
                self.assertEqual(result.code, 0, result)
                self.assert_files(self.expected_files(tree))

                # The same settings without the drive: C: does not exist.
                del env["KOTIX_DRIVE_C"]
                before = tree.snapshot()
                refused = self.run_import(build, tree, env=env)
                self.assertEqual(refused.code, 1, refused)
                self.assertEqual(refused.after_banner(), [
                    "Reading KOTIX data file...done", "Verifing KOTIX config file...error!", "",
                    "C:\\TG\\DATA not found!", ""])
                self.assertEqual(tree.snapshot(), before)

    def test_all_switches_off_writes_nothing_but_a_missing_log(self):
        self.fill(self.tree, add_last_call=0, add_history=0, add_log=0)
        self.tree.log.unlink()
        before = self.tree.snapshot()
        for build in PROGRAMS:
            with self.subTest(build=build):
                result = self.run_import(build)
                self.assertEqual(result.code, 0, result)
                self.assertEqual(result.after_banner(), READING_LINES + [""])
                # Created with the spelling the settings give.
                made = self.tree.frontdoor / "FD.LOG"
                self.assertEqual(made.read_bytes(), b"")
                after = self.tree.snapshot()
                del after[str(made.relative_to(self.tree.root))]
                self.assertEqual(after, before)


class LockTest(ImportTest):
    """Another node holding its lock on lastcall.fd: the run waits for it, and
    the break key still ends the wait."""

    def start_behind_lock(self, build, tree, held):
        fcntl.flock(held, fcntl.LOCK_EX)
        process = subprocess.Popen([program(build)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   env=tree.env(TZ=self.zone), cwd=tree.work)
        self.addCleanup(end, process)
        # The settings are checked: the run is at, or on its way to, the lock,
        # which it takes before it reads a caller.
        out = read_until(process.stdout, b"Verifing KOTIX config file...done\n")
        return process, out

    def wait_at_lock(self, process, tree):
        # The run opens a descriptor of its own on lastcall.fd for the lock
        # before anything else of Frontdoor's: with it open it is in the wait.
        target = os.path.realpath(tree.lastcall)
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            try:
                fds = os.listdir(f"/proc/{process.pid}/fd")
                opened = sum(1 for fd in fds
                             if os.path.realpath(f"/proc/{process.pid}/fd/{fd}") == target)
            except OSError:
                opened = 0
            if opened >= 1:
                return
            time.sleep(0.01)
        self.fail("the run never came to the wait for the lock")

    def test_run_waits_for_the_lock_then_imports(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                tree = self.new_tree(build)
                self.fill(tree)
                with open(tree.lastcall, "rb") as held:
                    process, out = self.start_behind_lock(build, tree, held)
                    self.assertEqual(tree.lastcall.read_bytes(), self.old_last_call)
                out += read_until(process.stdout)  # the lock is released with the file
                self.assertEqual(process.wait(timeout=DEADLINE), 0, out)
                self.assertIn(self.progress("frontdoor log file...done"), out.decode("utf-8"))
                self.assert_files(self.expected_files(tree))

    def test_break_key_ends_the_wait(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                tree = self.new_tree(build)
                self.fill(tree)
                with open(tree.lastcall, "rb") as held:
                    process, out = self.start_behind_lock(build, tree, held)
                    self.wait_at_lock(process, tree)
                    process.send_signal(signal.SIGINT)
                    try:
                        out += read_until(process.stdout)
                    except AssertionError:
                        self.fail(f"SIGINT did not end the wait for the lock; output so far: {out!r}")
                    self.assertEqual(process.wait(timeout=DEADLINE), 255 if build == "dos" else 1, out)
                text = screen_text(out.decode("utf-8").split("\n")[6:])
                if build == "dos":
                    self.assertIn("Verifing KOTIX config file...done\n^C\n", text)
                else:
                    self.assertRegex(text, r"Verifing KOTIX config file\.\.\.done\nException\s+EControlC\s+"
                                           r"in\s+module\s+\S+\s+at\s+[0-9A-F]{8}\.\nControl-C hit\.\n")
                self.assertEqual(tree.lastcall.read_bytes(), self.old_last_call)


class ControlBytesInNameTest(ImportTest):
    # 23 characters: control bytes and escape sequences a caller could type.
    EVIL = b"Ev\x1b]0;pwned\x1b\\il\x0e\x1b[2J\x7f\x01\x1a"
    SHOWN = "Ev\u2190]0;pwned\u2190\\il\u266b\u2190[2J\u2302\u263a\u2192"

    def test_name_shows_as_glyphs_on_terminal_and_in_pipe(self):
        for build in PROGRAMS:
            with self.subTest(build=build, mode="terminal"):
                tree = self.new_tree(build)
                self.fill(tree)
                callers = bytearray(tree.laston.read_bytes())
                callers[290 + 41:290 + 78] = bytes([len(self.EVIL)]) + self.EVIL + bytes(36 - len(self.EVIL))
                tree.laston.write_bytes(bytes(callers))
                with TerminalRun(build, env=tree.env(TZ=self.zone), cwd=tree.work) as run:
                    self.assertEqual(run.wait_exit(), 0, run.dump())
                    self.assertEqual(run.row(11), f"Adding {self.SHOWN} #2 into lastcall.fd...done")
                    self.assertEqual(run.row(2)[:5], "KOTIX", "the screen was cleared by the name")
                    self.assertEqual(run.screen.title, "")
                    self.assertEqual(foreign_controls(run.raw), [])
                    self.assertEqual(run.modes_after, run.modes_before)
                # The records keep the bytes; the log gets "?" for each control byte.
                self.assertEqual(tree.lastcall.read_bytes()[:31],
                                 bytes([29]) + b"USER: " + self.EVIL + bytes([0xAA]))
                self.assertIn(b">>> USER: Ev?]0;pwned?\\il??[2J??? -> From: Springfield\r\n",
                              tree.log.read_bytes())
            with self.subTest(build=build, mode="pipe"):
                tree.lastcall.write_bytes(self.old_last_call)
                result = self.run_import(build, tree)
                self.assertEqual(result.code, 0, result)
                self.assertIn(f"Adding {self.SHOWN} #2 into fd history...done", result.lines)
                self.assertNotIn(b"\x1b", result.out)


class StopTest(ImportTest):
    """Each failure: the code, the transcript up to the report, and the files."""

    trees = 0

    def assert_stops(self, result, build, number, before):
        self.assertEqual(result.code, number if build == "dos" else 1, result)
        text = screen_text(result.after_banner())
        match = re.fullmatch(re.escape(before) + report(build, number) + r"\n", text)
        self.assertIsNotNone(match, f"expected {before!r} and the report of {number}, got:\n{text}")
        if build == "os2":
            self.assertEqual(program_file(match.group("module")), "kotix-os2")

    def check(self, number, before, prepare, changed=()):
        """Runs both builds on a fresh tree each, made ready by `prepare`; every
        file but those in `changed` must stay as it was."""
        for build in PROGRAMS:
            with self.subTest(build=build, error=number):
                self.trees += 1
                tree = self.new_tree(f"{build}-{self.trees}")
                self.fill(tree)
                kwargs = prepare(tree)
                kwargs = kwargs if isinstance(kwargs, dict) else {}
                before_files = tree.snapshot()
                result = self.run_import(build, tree, **kwargs)
                self.assert_stops(result, build, number, before)
                after = tree.snapshot()
                for path in changed:
                    del before_files[str(path(tree).relative_to(tree.root))]
                    del after[str(path(tree).relative_to(tree.root))]
                self.assertEqual(after, before_files)
                yield tree

    def exhaust(self, number, before, prepare, changed=()):
        return list(self.check(number, before, prepare, changed))

    def test_read_only_settings_and_caller_files_serve_the_import(self):
        # The import only reads them: the attribute stops only a write (the
        # editor's save, a read-only lastcall.fd below), as root too.
        for build in PROGRAMS:
            with self.subTest(build=build):
                self.trees += 1
                tree = self.new_tree(f"{build}-{self.trees}")
                self.fill(tree)
                tree.settings.chmod(0o444)
                tree.laston.chmod(0o444)
                before = tree.snapshot()
                result = self.run_import(build, tree)
                self.assertEqual(result.code, 0, result)
                after = tree.snapshot()
                for name in ("work/kotix.dat", str(tree.laston.relative_to(tree.root))):
                    self.assertEqual(after[name], before[name])
                self.assertNotEqual(after, before)

    def test_short_settings_file_stops_with_100(self):
        self.exhaust(100, "Reading KOTIX data file...",
                     lambda tree: tree.settings.write_bytes(tree.settings.read_bytes()[:246]))

    def test_missing_caller_or_last_call_file_stops_with_2(self):
        verified = "\n".join(READING_LINES[:2]) + "\n"
        self.exhaust(2, verified, lambda tree: tree.laston.unlink())
        self.exhaust(2, verified, lambda tree: tree.lastcall.unlink())

        def switched_off(tree):
            # Switched off, the last-call file is still needed.
            tree.lastcall.unlink()
            tree.write_settings(add_last_call=0)

        self.exhaust(2, verified, switched_off)

    def test_fifo_or_read_only_record_file_stops_with_5(self):
        verified = "\n".join(READING_LINES[:2]) + "\n"

        def fifo(tree):
            # Refused before it is opened: a run never waits for a writer.
            tree.laston.unlink()
            os.mkfifo(tree.laston)

        self.exhaust(5, verified, fifo)
        self.exhaust(5, verified, lambda tree: tree.lastcall.chmod(0o444))

    def test_log_in_a_missing_directory_stops_with_3(self):
        def prepare(tree):
            tree.write_settings(log=str(tree.frontdoor).encode() + b"\\NOPE\\FD.LOG")

        self.exhaust(3, "Reading KOTIX data file...done\nVerifing KOTIX config file...", prepare)

    def test_empty_or_broken_caller_file_stops_with_100(self):
        verified = "\n".join(READING_LINES[:2]) + "\nReading Telegard data files..."
        self.exhaust(100, verified, lambda tree: tree.laston.write_bytes(b""))
        self.exhaust(100, verified,
                     lambda tree: tree.laston.write_bytes(tree.laston.read_bytes()[:2 * 145 + 7]))

    def test_empty_last_call_file_stops_with_100(self):
        self.exhaust(100, "\n".join(READING_LINES[:3]) + "\nReading Frontdoor data files...",
                     lambda tree: tree.lastcall.write_bytes(b""))

    def test_read_only_history_stops_with_5(self):
        lines = "\n".join(READING_LINES) + "\n" + self.progress("lastcall.fd...done") + "\n"
        for tree in self.check(5, lines + "Reading Frontdoor history data files...",
                               lambda tree: tree.history.chmod(0o444),
                               changed=[lambda tree: tree.lastcall]):
            self.assertEqual(tree.lastcall.read_bytes(), self.expected_files(tree)[tree.lastcall])

    def test_broken_history_length_stops_with_100_and_appends_nothing(self):
        lines = "\n".join(READING_LINES) + "\n" + self.progress("lastcall.fd...done") + "\n"

        def prepare(tree):
            tree.history.write_bytes(self.old_history[:2 * 102 + 5])

        for tree in self.check(100, lines + "Reading Frontdoor history data files...", prepare,
                               changed=[lambda tree: tree.lastcall]):
            self.assertEqual(tree.lastcall.read_bytes(), self.expected_files(tree)[tree.lastcall])

    def test_missing_directory_is_refused_with_1(self):
        for build in PROGRAMS:
            for missing in ("telegard", "frontdoor"):
                with self.subTest(build=build, missing=missing):
                    tree = self.new_tree(f"{build}-{missing}")
                    self.fill(tree)
                    folder = tree.data if missing == "telegard" else tree.frontdoor
                    for path in folder.iterdir():
                        path.unlink()
                    folder.rmdir()
                    before = tree.snapshot()
                    stored = tree.default_paths()[0 if missing == "telegard" else 1].decode()
                    result = self.run_import(build, tree)
                    self.assertEqual(result.code, 1, result)
                    self.assertEqual(result.after_banner(), [
                        "Reading KOTIX data file...done", "Verifing KOTIX config file...error!", "",
                        f"{stored} not found!", ""])
                    self.assertEqual(tree.snapshot(), before)

    def test_file_size_limit_in_history_write_stops_with_101(self):
        lines = ("\n".join(READING_LINES) + "\n" + self.progress("lastcall.fd...done") + "\n"
                 + "Reading Frontdoor history data files...done\n" + self.progress("fd history..."))
        limit = len(self.old_history) + 50
        for tree in self.check(101, lines, lambda tree: {"preexec_fn": file_size_limit(limit)},
                               changed=[lambda tree: tree.lastcall]):
            self.assertEqual(tree.lastcall.read_bytes(), self.expected_files(tree)[tree.lastcall])

    def test_file_size_limit_in_log_write_stops_with_101_and_keeps_the_ctrl_z(self):
        lines = ("\n".join(READING_LINES) + "\n" + self.progress("lastcall.fd...done") + "\n"
                 + "Reading Frontdoor history data files...done\n" + self.progress("fd history...done")
                 + "\n" + self.progress("frontdoor log file..."))
        log = OLD_LOG * 60 + b"\x1a"
        limit = len(log) + 20  # room for the history record, not for the entry

        def prepare(tree):
            tree.log.write_bytes(log)
            return {"preexec_fn": file_size_limit(limit)}

        for tree in self.check(101, lines, prepare,
                               changed=[lambda tree: tree.lastcall, lambda tree: tree.history]):
            expected = self.expected_files(tree)
            self.assertEqual(tree.lastcall.read_bytes(), expected[tree.lastcall])
            self.assertEqual(tree.history.read_bytes(), expected[tree.history])
            self.assertEqual(tree.log.read_bytes(), log)


def file_size_limit(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


if __name__ == "__main__":
    unittest.main()
