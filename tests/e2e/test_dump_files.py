# kotix-dump on a kotix-sample tree: files found as kotix finds names, a missing
# file in plain words, the log's last entries, and its version line.
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import BUILD_DIR, minimal_env

DUMP = BUILD_DIR / "kotix-dump"

ENTRY = (b"\r\n>>> USER: Night Owl -> From: Bonn\r\n"
         b">>> Caller Number: %d -> Online Time: 12 minutes\r\n")


class DumpFilesTest(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="kotix-dump-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        made = subprocess.run([BUILD_DIR / "kotix-sample", self.root], capture_output=True)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        self.env = minimal_env(KOTIX_DRIVE_C=self.root / "c")

    def dump(self, *args, env=None):
        result = subprocess.run([DUMP, *map(str, args)], capture_output=True, cwd=self.root,
                                env=env or self.env, timeout=60)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def test_file_names_are_found_in_any_case_and_by_drive_letter(self):
        for name in ("c/TG/DATA/LASTON.DAT", "c/tg/data/laston.dat", "C:\\TG\\DATA\\laston.dat",
                     self.root / "c/Tg/Data/Laston.Dat"):
            with self.subTest(name=name):
                code, out, err = self.dump("--last", "1", name)
                self.assertEqual((code, err), (0, ""))
                self.assertTrue(out.startswith("LASTON.DAT: 5 records of 145 bytes; the last "
                                               "record follows\n"), out)

    def test_a_missing_file_is_no_such_file(self):
        cases = [
            ("c/TG/DATA/callers.dat", {}, "kotix-dump: c/TG/DATA/callers.dat: no such file\n"),
            ("c/TG/LOST/laston.dat", {},
             f"kotix-dump: c/TG/LOST/laston.dat: no such file (not reached: the folder c/TG/LOST, "
             f"{self.root}/c/TG/LOST, does not exist)\n"),
            ("D:\\FD\\lastcall.fd", {},
             "kotix-dump: D:\\FD\\lastcall.fd: no such file (not reached: KOTIX_DRIVE_D is unset, "
             "so drive D: does not exist)\n"),
            ("C:\\FD\\lastcall.fd", {"KOTIX_DRIVE_C": ""},
             "kotix-dump: C:\\FD\\lastcall.fd: no such file (not reached: KOTIX_DRIVE_C is empty, "
             "so drive C: does not exist)\n"),
        ]
        for name, change, message in cases:
            with self.subTest(name=name):
                env = dict(self.env, **change)
                code, out, err = self.dump(name, env=env)
                self.assertEqual((code, out, err), (2, "", message))

    def test_the_log_shows_its_last_entries(self):
        log = self.root / "c/FD/FD.LOG"
        log.write_bytes(b"+ Frontdoor started\r\n" + b"".join(ENTRY % n for n in range(1, 13)))
        code, out, err = self.dump(log)
        self.assertEqual((code, err), (0, ""))
        lines = out.splitlines()
        self.assertEqual(lines[0], f"FD.LOG: {log.stat().st_size} bytes; the last 10 entries follow")
        self.assertEqual(lines[1:4], ["", ">>> USER: Night Owl -> From: Bonn",
                                      ">>> Caller Number: 3 -> Online Time: 12 minutes"])
        self.assertEqual(lines[-1], ">>> Caller Number: 12 -> Online Time: 12 minutes")
        self.assertEqual(len(lines), 1 + 10 * 3)

        code, out, _ = self.dump("--last", "1", "c/fd/fd.log")
        self.assertEqual(out.splitlines(), [
            f"FD.LOG: {log.stat().st_size} bytes; the last entry follows", "",
            ">>> USER: Night Owl -> From: Bonn", ">>> Caller Number: 12 -> Online Time: 12 minutes"])

        # Fewer entries than asked for: the whole log, its first line too.
        code, out, _ = self.dump("--last", "50", log)
        self.assertEqual(out.splitlines()[:3], [f"FD.LOG: {log.stat().st_size} bytes",
                                                "+ Frontdoor started", ""])
        log.write_bytes(b"")
        self.assertEqual(self.dump(log), (0, "FD.LOG: empty file, no entries\n", ""))

    def test_the_folder_shows_the_log_after_the_three_files(self):
        code, out, err = self.dump(".")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("\nFD.LOG: ", out)
        self.assertTrue(out.rstrip("\n").endswith("waiting for calls"), out[-200:])

    def test_version_and_unknown_options(self):
        self.assertEqual(self.dump("--version"), (0, "kotix-dump 2.1.0\n", ""))
        self.assertEqual(self.dump("-V"), (0, "kotix-dump 2.1.0\n", ""))
        code, out, err = self.dump("--colour", "c/FD/FD.LOG")
        self.assertEqual((code, out), (2, ""))
        self.assertTrue(err.startswith("kotix-dump: unknown option --colour"), err)


if __name__ == "__main__":
    unittest.main()
