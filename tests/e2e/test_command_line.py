# The command line and the sysop's messages of both programs: the option
# words, the bare words and typos, standard error for refusals and error
# stops, and a standard output that cannot be written.
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import (BUILD_DIR, BUILD_LINES, PROGRAMS, TITLE, midday_zone, minimal_env, program,
                     run_pipe)

HELP_LINES = ["parameters accepted...", "", "config  edit your config", "help    shows this screen"]
USAGE = ("Usage: kotix [config | help | --help | --version]\n"
         "Try 'kotix --help' for more information.\n")


class SampleTreeTest(unittest.TestCase):
    """A tree made by kotix-sample, whose last call is not entered yet: kotix.dat
    in the folder, drive C: in its c/ folder."""

    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kotix-cli-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def sample(self, name):
        root = self.tmp / name
        made = subprocess.run([BUILD_DIR / "kotix-sample", root], capture_output=True)
        self.assertEqual(made.returncode, 0, made.stderr.decode())
        return root

    @staticmethod
    def env(root, **values):
        settings = dict(TELEGARD="C:\\TG", FD="C:\\FD", KOTIX_DRIVE_C=root / "c", TZ=midday_zone()[0])
        settings.update(values)
        return minimal_env(**settings)

    @staticmethod
    def files(root):
        return {str(path.relative_to(root)): path.read_bytes()
                for path in sorted(root.rglob("*")) if path.is_file()}


class CommandLineTest(SampleTreeTest):
    def test_each_word_in_both_builds(self):
        # (arguments, exit code, standard output, standard error, outputs written)
        # with "screen" for the banner and help lines, "import" for the import's
        # transcript; the option words need neither TELEGARD, FD nor kotix.dat.
        cases = [
            (["--help"], 0, "help", "", False),
            (["-h"], 0, "help", "", False),
            (["-?"], 0, "help", "", False),
            (["/?"], 0, "help", "", False),
            (["--version"], 0, "version", "", False),
            (["-V"], 0, "version", "", False),
            (["--version", "config"], 0, "version", "", False),
            (["-v"], 2, "", "kotix: unknown option '-v'\n" + USAGE, False),
            (["--confg"], 2, "", "kotix: unknown option '--confg'\n" + USAGE, False),
            (["-help"], 2, "", "kotix: unknown option '-help'\n" + USAGE, False),
            (["help"], 0, "help", "", False),
            (["HELP", "me"], 0, "help", "", False),
            (["confg"], 0, "import", "", True),  # a typo of a bare word imports, as ever
            ([], 0, "import", "", True),
        ]
        for build in PROGRAMS:
            version = f"kotix 2.1.0 ({BUILD_LINES[build]})\n"
            for args, code, output, errors, writes in cases:
                with self.subTest(build=build, args=args):
                    root = self.sample(f"{build}-{len(list(self.tmp.iterdir()))}")
                    bare = not args or not (args[0].startswith("-") or args[0] == "/?")
                    # Option words run without the environment and without kotix.dat.
                    if not bare:
                        (root / "kotix.dat").unlink()
                    env = self.env(root) if bare else minimal_env()
                    before = self.files(root)
                    result = run_pipe(build, args, env=env, cwd=root)
                    self.assertEqual(result.code, code, result)
                    self.assertEqual(result.err.decode(), errors)
                    if output == "help":
                        self.assertEqual(result.lines[1], TITLE)
                        self.assertEqual(result.after_banner(), HELP_LINES + [""])
                    elif output == "version":
                        self.assertEqual(result.text, version)
                    elif output == "import":
                        self.assertEqual(result.after_banner()[0], "Reading KOTIX data file...done")
                    else:
                        self.assertEqual(result.text, "")
                    changed = {name for name, data in self.files(root).items()
                               if before.get(name) != data} | (before.keys() - self.files(root).keys())
                    if writes:
                        self.assertEqual(changed, {"c/FD/LASTCALL.FD", "c/FD/INBOUND.HIS", "c/FD/FD.LOG"})
                    else:
                        self.assertEqual(changed, set())

    def test_a_missing_settings_file_ends_as_a_refusal_and_the_next_run_imports(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                root = self.sample(build)
                (root / "kotix.dat").unlink()
                before = self.files(root)
                made = run_pipe(build, env=self.env(root), cwd=root)
                self.assertEqual(made.code, 1, made)
                self.assertIn("(a) Add User to Frontdoor Last Call: Yes", made.lines)
                self.assertEqual(
                    made.err.decode(),
                    f"kotix: kotix.dat ({root}/kotix.dat) was missing: it was created with default "
                    "settings and the settings editor ran; no call was entered, the next run will "
                    "import\n")
                self.assertEqual({k: v for k, v in self.files(root).items() if k != "kotix.dat"},
                                 before)
                imported = run_pipe(build, env=self.env(root), cwd=root)
                self.assertEqual((imported.code, imported.err), (0, b""), imported)
                self.assertIn("Reading Frontdoor history data files...done", imported.lines)

    def test_the_after_call_script_shows_the_failure_and_runs_again(self):
        root = self.sample("script")
        (root / "kotix.dat").unlink()
        script = Path(__file__).resolve().parents[2] / "contrib" / "kotix-after-call.sh"
        env = self.env(root, PATH=f"{BUILD_DIR}:/usr/bin:/bin", KOTIX_HOME=root,
                       KOTIX_WATCH=root / "c/TG/DATA/LASTON.DAT")
        before = self.files(root)["c/FD/LASTCALL.FD"]
        first = subprocess.run([script], env=env, capture_output=True, stdin=subprocess.DEVNULL)
        self.assertEqual(first.returncode, 1)
        self.assertIn(b"the call was not entered (exit code 1)", first.stderr)
        log = (root / "kotix.log").read_text()
        self.assertIn("no call was entered, the next run will import", log)
        self.assertEqual(self.files(root)["c/FD/LASTCALL.FD"], before)
        # The same call, from cron a minute later: this time it is entered.
        again = subprocess.run([script], env=env, capture_output=True, stdin=subprocess.DEVNULL)
        self.assertEqual((again.returncode, again.stderr), (0, b""))
        self.assertNotEqual(self.files(root)["c/FD/LASTCALL.FD"], before)


class StandardErrorTest(SampleTreeTest):
    def test_refusals_and_error_stops_name_the_file_and_the_host_path(self):
        c = "{root}/c"
        cases = [
            ("LASTON.DAT missing", lambda root: (root / "c/TG/DATA/LASTON.DAT").unlink(), {},
             2, f"kotix: C:\\TG\\DATA\\laston.dat ({c}/TG/DATA/laston.dat): no such file "
                "(run-time error 2)"),
            ("LASTCALL.FD missing", lambda root: (root / "c/FD/LASTCALL.FD").unlink(), {},
             2, f"kotix: C:\\FD\\lastcall.fd ({c}/FD/lastcall.fd): no such file (run-time error 2)"),
            ("drive C: unset", lambda root: None, {"KOTIX_DRIVE_C": None},
             1, "kotix: Telegard Data Path C:\\TG\\DATA (not reached: KOTIX_DRIVE_C is unset, so "
                "drive C: does not exist): no such folder; no call was entered (kotix config sets "
                "the path)"),
            ("FD unset", lambda root: None, {"FD": None},
             1, "kotix: FD is unset or empty: set it to Frontdoor's folder as a DOS name, as the "
                "board's AUTOEXEC.BAT does (for example FD='C:\\FD')"),
        ]
        for build in PROGRAMS:
            for label, damage, env_change, code, line in cases:
                with self.subTest(build=build, case=label):
                    root = self.sample(f"{build}-{label.replace(' ', '_')}")
                    damage(root)
                    env = self.env(root)
                    for key, value in env_change.items():
                        env.pop(key) if value is None else env.update({key: value})
                    result = run_pipe(build, env=env, cwd=root)
                    self.assertEqual(result.code, code if build == "dos" or code == 1 else 1, result)
                    self.assertEqual(result.err.decode(), line.format(root=root) + "\n")

    def test_an_unwritable_standard_output_is_named_and_the_exit_code_kept(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                root = self.sample(build)
                with open("/dev/full", "wb") as full:
                    result = subprocess.run([program(build)], stdout=full, stderr=subprocess.PIPE,
                                            stdin=subprocess.DEVNULL, env=self.env(root), cwd=root)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr.decode(),
                                 "kotix: standard output: No space left on device (what the screen "
                                 "showed was not all written)\n")
                # The import itself was done.
                log = (root / "c/FD/FD.LOG").read_bytes()
                self.assertTrue(log.endswith(b" minutes\r\n"))

    def test_an_unknown_zone_is_named_once(self):
        root = self.sample("zone")
        result = run_pipe("dos", env=self.env(root, TZ="Europe/Berlin"), cwd=root)
        self.assertEqual(result.code, 0, result)
        self.assertEqual(result.err.decode(),
                         "kotix: warning: TZ=Europe/Berlin is not in the zone table, so no hours "
                         "are added to the times; set TZ as in the board's AUTOEXEC.BAT, in the DOS "
                         "form such as EST05, EST05EDT, CET-1 or WST-8 (see kotix(1))\n")


if __name__ == "__main__":
    unittest.main()
