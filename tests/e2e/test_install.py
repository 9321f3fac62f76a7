# Installs kotix as a sysop would, into a temporary prefix and as a Debian
# package, and runs what was installed: both programs, the manual pages, and
# the contrib examples (the systemd units and the after-call script) against a
# sample BBS tree.
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import BUILD_DIR, midday_zone

TIMEOUT = 120
BUILDS = {"kotix": "DOS 16-bit version", "kotix-os2": "OS/2 32-bit version"}
HELP_LINES = ["parameters accepted...", "", "config  edit your config", "help    shows this screen"]
# The folder that the contrib units and their comments name for the tree.
UNIT_TREE = "/srv/bbs"


def run(args, **options):
    options.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.run([str(a) for a in args], capture_output=True, timeout=TIMEOUT, **options)


def has_dump_tool():
    return (BUILD_DIR / "kotix-dump").is_file()


def sample_tree(root):
    """A demo tree made by kotix-sample: kotix.dat in `root`, drive C: in
    root/c with C:\\TG\\DATA\\LASTON.DAT and C:\\FD\\{LASTCALL.FD,INBOUND.HIS,FD.LOG}."""
    made = run([BUILD_DIR / "kotix-sample", root], env=sandbox_env())
    assert made.returncode == 0, made.stderr.decode()
    return Path(root)


def sandbox_env(path="/usr/bin:/bin", **values):
    """A plain environment: no build tree on PATH, and a zone of the program's
    table in which it is near noon, so that "today" holds still while a test runs."""
    env = {"PATH": path, "HOME": os.environ.get("HOME", "/root"), "TZ": midday_zone()[0]}
    env.update({key: str(value) for key, value in values.items()})
    return env


def tree_env(tree, path="/usr/bin:/bin", **values):
    return sandbox_env(path, TELEGARD="C:\\TG", FD="C:\\FD", KOTIX_DRIVE_C=tree / "c", **values)


def tree_files(tree):
    c = tree / "c"
    return {"laston": c / "TG/DATA/LASTON.DAT", "lastcall": c / "FD/LASTCALL.FD",
            "history": c / "FD/INBOUND.HIS", "log": c / "FD/FD.LOG"}


def snapshot(tree):
    return {name: path.read_bytes() for name, path in tree_files(tree).items()}


def last_handle(tree):
    """The handle of the last caller in LASTON.DAT, read from its record bytes."""
    laston = tree_files(tree)["laston"].read_bytes()
    record = laston[-145:]
    return record[42:42 + record[41]]


def transcript_lines(result):
    return result.stdout.decode("utf-8").split("\n")


def assert_call_entered(test, before, after, handle):
    """What an import of the last caller leaves on disk: record 0 of
    lastcall.fd names him, one history record and one log entry are added."""
    user = b"USER: " + handle
    test.assertEqual(after["lastcall"][:1 + len(user)], bytes([len(user)]) + user)
    test.assertEqual(len(after["history"]), len(before["history"]) + 102)
    test.assertEqual(after["history"][:len(before["history"])], before["history"])
    test.assertEqual(after["history"][-102 + 20:-102 + 21 + len(user)], bytes([len(user)]) + user)
    test.assertTrue(after["log"].startswith(before["log"]))
    test.assertIn(b"\r\n>>> " + user + b" -> From: ", after["log"][len(before["log"]):])


class InstalledTree:
    """One `cmake --install` into a temporary prefix, shared by the tests."""

    prefix = None
    tmp = None


def setUpModule():
    InstalledTree.tmp = Path(tempfile.mkdtemp(prefix="kotix-install-"))
    InstalledTree.prefix = InstalledTree.tmp / "prefix"
    installed = run(["cmake", "--install", BUILD_DIR, "--prefix", InstalledTree.prefix])
    if installed.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + installed.stdout.decode()
                             + installed.stderr.decode())


def tearDownModule():
    shutil.rmtree(InstalledTree.tmp, ignore_errors=True)


class TreeCase(unittest.TestCase):
    def setUp(self):
        self.prefix = InstalledTree.prefix
        self.bin = self.prefix / "bin"
        self.examples = self.prefix / "share/doc/kotix/examples"
        self.tmp = Path(tempfile.mkdtemp(prefix="kotix-install-test-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)


class InstallTest(TreeCase):
    def test_the_prefix_holds_the_programs_pages_and_guide(self):
        programs = ["kotix", "kotix-os2"] + (["kotix-dump"] if has_dump_tool() else [])
        for name in programs:
            with self.subTest(program=name):
                self.assertTrue(os.access(self.bin / name, os.X_OK), f"bin/{name} not installed")
        pages = ["kotix.1", "kotix-os2.1"] + (["kotix-dump.1"] if has_dump_tool() else [])
        for page in pages:
            with self.subTest(page=page):
                self.assertTrue((self.prefix / "share/man/man1" / page).is_file())
        self.assertTrue((self.prefix / "share/doc/kotix/README.md").is_file())
        for example in ("kotix-import.path", "kotix-import.service"):
            self.assertTrue((self.examples / example).is_file())
        self.assertTrue(os.access(self.examples / "kotix-after-call.sh", os.X_OK))

    def test_installed_programs_show_the_help_screen(self):
        tree = sample_tree(self.tmp / "bbs")
        for name, build_line in BUILDS.items():
            with self.subTest(program=name):
                result = run([self.bin / name, "help"], cwd=tree, env=tree_env(tree))
                self.assertEqual(result.returncode, 0, result.stdout.decode())
                lines = transcript_lines(result)
                self.assertEqual(lines[1], "KOTIX 2.1 - Telegard to Frontdoor import utility")
                self.assertEqual(lines[3], build_line)
                self.assertEqual(lines[6:10], HELP_LINES)

    def test_installed_dump_tool_reads_the_tree(self):
        if not has_dump_tool():
            self.skipTest("kotix-dump is not built in this tree")
        tree = sample_tree(self.tmp / "bbs")
        result = run([self.bin / "kotix-dump", tree], env=tree_env(tree))
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertRegex(result.stdout, rb'(?m)^  Handle +"' + re.escape(last_handle(tree)) + b'"$')


class ManualPageTest(TreeCase):
    def man(self, *args, **env):
        values = dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80", LANG="C.UTF-8")
        values.update(env)
        return run(["man", *args], env=values)

    def test_pages_render_with_man(self):
        if shutil.which("man") is None:
            self.skipTest("the man program is not installed: the pages were not rendered")
        pages = self.prefix / "share/man"
        shown = self.man("-l", pages / "man1/kotix.1")
        self.assertEqual(shown.returncode, 0, shown.stderr.decode())
        text = shown.stdout.decode()
        for heading in ("NAME", "SYNOPSIS", "SETTINGS", "FILES", "ENVIRONMENT", "EXIT STATUS",
                        "DIAGNOSTICS", "EXAMPLES"):
            self.assertRegex(text, rf"(?m)^{heading}$")
        self.assertRegex(text, r"kotix,\s+kotix-os2\s+-\s+enter\s+the\s+last\s+Telegard\s+call")
        # `man kotix` as a sysop types it, once the prefix is on the manual path;
        # kotix-os2 is a link to the same page.
        for name in ("kotix", "kotix-os2"):
            with self.subTest(page=name):
                by_name = self.man(name, MANPATH=str(pages))
                self.assertEqual(by_name.returncode, 0, by_name.stderr.decode())
                self.assertEqual(by_name.stdout.decode(), text)
        if has_dump_tool():
            dump = self.man("kotix-dump", MANPATH=str(pages))
            self.assertEqual(dump.returncode, 0, dump.stderr.decode())
            self.assertRegex(dump.stdout.decode(), r"kotix-dump\s+-\s+show\s+the\s+records")

    def test_pages_have_no_roff_warnings(self):
        if shutil.which("groff") is None:
            self.skipTest("groff is not installed: the pages were not checked for warnings")
        for page in sorted((self.prefix / "share/man/man1").glob("*.1")):
            if page.read_text().startswith(".so "):
                continue
            with self.subTest(page=page.name):
                checked = run(["groff", "-man", "-Tutf8", "-ww", "-z", page])
                self.assertEqual(checked.returncode, 0)
                self.assertEqual(checked.stderr.decode(), "")


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="kotix-deb-"))
        made = run(["cpack", "-G", "DEB", "-B", cls.tmp, "--config", BUILD_DIR / "CPackConfig.cmake"],
                   cwd=BUILD_DIR)
        cls.made = made
        cls.packages = sorted(cls.tmp.glob("*.deb"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def package(self):
        self.assertEqual(self.made.returncode, 0, self.made.stdout.decode() + self.made.stderr.decode())
        self.assertEqual(len(self.packages), 1, self.packages)
        return self.packages[0]

    def test_cpack_makes_a_debian_package(self):
        deb = self.package()
        self.assertRegex(deb.name, r"^kotix_2\.1\.0_[a-z0-9]+\.deb$")
        self.assertGreater(deb.stat().st_size, 0)

    def test_package_holds_the_installed_files_and_fields(self):
        deb = self.package()
        if shutil.which("dpkg-deb") is None:
            self.skipTest("dpkg-deb is not installed: the package was made but not listed")
        listing = run(["dpkg-deb", "-c", deb])
        self.assertEqual(listing.returncode, 0, listing.stderr.decode())
        names = {line.split()[-1] for line in listing.stdout.decode().splitlines()}
        expected = {"./usr/bin/kotix", "./usr/bin/kotix-os2", "./usr/share/man/man1/kotix.1",
                    "./usr/share/man/man1/kotix-os2.1", "./usr/share/doc/kotix/README.md",
                    "./usr/share/doc/kotix/examples/kotix-import.path",
                    "./usr/share/doc/kotix/examples/kotix-import.service",
                    "./usr/share/doc/kotix/examples/kotix-after-call.sh"}
        if has_dump_tool():
            expected |= {"./usr/bin/kotix-dump", "./usr/share/man/man1/kotix-dump.1"}
        self.assertLessEqual(expected, names)

        fields = {}
        for name in ("Package", "Version", "Section", "Maintainer", "Depends", "Description"):
            shown = run(["dpkg-deb", "-f", deb, name])
            fields[name] = shown.stdout.decode().strip()
        self.assertEqual(fields["Package"], "kotix")
        self.assertEqual(fields["Version"], "2.1.0")
        self.assertEqual(fields["Section"], "utils")
        self.assertRegex(fields["Maintainer"], r"<[^<>@\s]+@[^<>\s]+>$")
        # Computed from the libraries the programs link: the C library at least.
        self.assertRegex(fields["Depends"], r"(^|, )libc6( \(>= [0-9.]+\))?(,|$)")
        self.assertTrue(fields["Description"].startswith("enters Telegard BBS calls"))

    def test_extracted_programs_run(self):
        deb = self.package()
        if shutil.which("dpkg-deb") is None:
            self.skipTest("dpkg-deb is not installed: the package was made but not unpacked")
        root = self.tmp / "root"
        unpacked = run(["dpkg-deb", "-x", deb, root])
        self.assertEqual(unpacked.returncode, 0, unpacked.stderr.decode())
        tree = sample_tree(self.tmp / "bbs")
        for name, build_line in BUILDS.items():
            with self.subTest(program=name):
                result = run([root / "usr/bin" / name, "help"], cwd=tree, env=tree_env(tree))
                self.assertEqual(result.returncode, 0, result.stdout.decode())
                self.assertEqual(transcript_lines(result)[3], build_line)
                self.assertEqual(transcript_lines(result)[6:10], HELP_LINES)


# --- The contrib examples ---------------------------------------------------

SYSTEMD_ESCAPES = {"a": "\a", "b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v",
                   "\\": "\\", '"': '"', "'": "'", "s": " "}


def unit_settings(path):
    """The settings of a unit file: {section: [(key, value), ...]}, with
    comments dropped and lines ending in a backslash joined."""
    sections, section, pending = {}, None, ""
    for raw in path.read_text().splitlines():
        line = pending + raw.strip()
        pending = ""
        if not line or line[0] in "#;":
            continue
        if line.endswith("\\"):
            pending = line[:-1] + " "
            continue
        if line.startswith("["):
            section = line.strip("[]")
            sections.setdefault(section, [])
            continue
        key, _, value = line.partition("=")
        sections[section].append((key.strip(), value.strip()))
    return sections


def systemd_words(value):
    """Splits a setting into words as systemd does: blanks separate, quotes
    wrap a whole word, C escapes are taken, %% is a per cent sign. Any other
    escape or specifier raises, since systemd would warn about it."""
    words, word, quote, in_word, i = [], "", None, False, 0
    while i < len(value):
        c = value[i]
        if c == "\\":
            nxt = value[i + 1:i + 2]
            if nxt == "x":
                word += chr(int(value[i + 2:i + 4], 16))
                i += 4
                in_word = True
                continue
            if nxt not in SYSTEMD_ESCAPES:
                raise ValueError(f"unknown escape \\{nxt} in {value!r}")
            word += SYSTEMD_ESCAPES[nxt]
            i += 2
            in_word = True
            continue
        if c == "%":
            if value[i + 1:i + 2] != "%":
                raise ValueError(f"specifier %{value[i + 1:i + 2]} in {value!r}")
            word += "%"
            i += 2
            in_word = True
            continue
        if quote:
            if c == quote:
                quote = None
            else:
                word += c
        elif c in "\"'" and not in_word:
            quote, in_word = c, True
        elif c.isspace():
            if in_word:
                words.append(word)
            word, in_word = "", False
        else:
            word += c
            in_word = True
        i += 1
    if quote:
        raise ValueError(f"unclosed quote in {value!r}")
    if in_word:
        words.append(word)
    return words


def placed(text, tree):
    """A unit's path with the sample tree in place of the folder it names."""
    return text.replace(UNIT_TREE, str(tree))


class SystemdUnitsTest(TreeCase):
    def units(self):
        return (unit_settings(self.examples / "kotix-import.path"),
                unit_settings(self.examples / "kotix-import.service"))

    def test_path_unit_watches_the_laston_file_that_the_service_reads(self):
        path_unit, service = self.units()
        path = dict(path_unit["Path"])
        self.assertEqual(path["Unit"], "kotix-import.service")
        tree = sample_tree(self.tmp / "bbs")
        watched = [value for key, value in path_unit["Path"] if key.startswith("Path")]
        self.assertEqual(len(watched), 1, watched)
        # systemd watches the host name exactly as spelt, so it must be the
        # file's own spelling, inside the tree that the service works on.
        self.assertEqual(Path(placed(watched[0], tree)), tree_files(tree)["laston"])
        self.assertEqual(Path(placed(dict(service["Service"])["WorkingDirectory"], tree)), tree)
        self.assertIn(("WantedBy", "paths.target"), path_unit["Install"])

    def test_service_command_line_runs_as_written_against_a_tree(self):
        _, service = self.units()
        settings = service["Service"]
        self.assertIn(("Type", "oneshot"), settings)
        tree = sample_tree(self.tmp / "bbs")
        env = sandbox_env(path=f"{self.bin}:/usr/bin:/bin")
        for key, value in settings:
            if key == "Environment":
                for assignment in systemd_words(value):
                    name, _, setting = assignment.partition("=")
                    env[name] = placed(setting, tree)
        self.assertEqual(env["TELEGARD"], "C:\\TG")
        self.assertEqual(env["FD"], "C:\\FD")
        workdir = placed(dict(settings)["WorkingDirectory"], tree)
        command = [placed(word, tree) for word in systemd_words(dict(settings)["ExecStart"])]
        # A bare program name is looked up in systemd's own search path, where
        # the package puts it.
        self.assertEqual(shutil.which(command[0], path=env["PATH"]), str(self.bin / command[0]))
        command[0] = shutil.which(command[0], path=env["PATH"])

        before = snapshot(tree)
        first = run(command, cwd=workdir, env=env)
        self.assertEqual(first.returncode, 0, first.stdout.decode())
        self.assertNotIn(b"\x1b", first.stdout)
        assert_call_entered(self, before, snapshot(tree), last_handle(tree))

        # The board writes laston.dat again without a new caller: nothing changes.
        entered = snapshot(tree)
        second = run(command, cwd=workdir, env=env)
        self.assertEqual(second.returncode, 0, second.stdout.decode())
        self.assertIn("...already added!", second.stdout.decode())
        self.assertEqual(snapshot(tree), entered)

    def test_units_pass_systemd_analyze_verify(self):
        if shutil.which("systemd-analyze") is None:
            self.skipTest("systemd-analyze is not installed: the units were not verified")
        tree = sample_tree(self.tmp / "bbs")
        units = self.tmp / "units"
        units.mkdir()
        for name in ("kotix-import.path", "kotix-import.service"):
            text = placed((self.examples / name).read_text(), tree)
            # verify wants the program where it looks for it; the installed one.
            text = re.sub(r"(?m)^ExecStart=kotix\b", f"ExecStart={self.bin}/kotix", text)
            (units / name).write_text(text)
        env = dict(os.environ, MANPATH=str(self.prefix / "share/man"))
        verified = run(["systemd-analyze", "verify", units / "kotix-import.path",
                        units / "kotix-import.service"], env=env)
        report = verified.stdout.decode() + verified.stderr.decode()
        self.assertEqual(verified.returncode, 0, report)
        self.assertNotIn("kotix-import", report)


class AfterCallScriptTest(TreeCase):
    def test_script_enters_each_new_call_and_keeps_a_transcript(self):
        tree = sample_tree(self.tmp / "bbs")
        files = tree_files(tree)
        script = self.examples / "kotix-after-call.sh"
        # Only the tree's folder and the file to watch are set, as in a crontab
        # line; the DOS names and drive C: are the script's defaults.
        env = sandbox_env(path=f"{self.bin}:/usr/bin:/bin", KOTIX_HOME=tree,
                          KOTIX_WATCH=files["laston"])
        log = tree / "kotix.log"

        before = snapshot(tree)
        first = run([script], env=env)
        self.assertEqual((first.returncode, first.stderr), (0, b""))
        assert_call_entered(self, before, snapshot(tree), last_handle(tree))
        lines = log.read_text().splitlines()
        self.assertRegex(lines[0], r"^=== \d{4}-\d\d-\d\d \d\d:\d\d:\d\d kotix$")
        self.assertIn("Reading KOTIX data file...done", lines)
        self.assertEqual(lines[-1], "=== exit code 0")

        # cron again, with no new call: the run is skipped, nothing is written.
        entered, logged = snapshot(tree), log.read_bytes()
        again = run([script], env=env)
        self.assertEqual((again.returncode, again.stderr), (0, b""))
        self.assertEqual((snapshot(tree), log.read_bytes()), (entered, logged))

        # A new caller logs off: the board writes laston.dat later than before.
        added = run([BUILD_DIR / "kotix-sample", tree, "--add-caller"], env=sandbox_env())
        self.assertEqual(added.returncode, 0, added.stderr.decode())
        later = files["laston"].stat().st_mtime + 5
        os.utime(files["laston"], (later, later))
        third = run([script], env=env)
        self.assertEqual((third.returncode, third.stderr), (0, b""))
        assert_call_entered(self, entered, snapshot(tree), last_handle(tree))
        self.assertEqual(log.read_text().splitlines()[-1], "=== exit code 0")

    def test_a_call_not_entered_is_reported_with_kotix_exit_code(self):
        tree = sample_tree(self.tmp / "bbs")
        tree_files(tree)["lastcall"].unlink()
        env = sandbox_env(path=f"{self.bin}:/usr/bin:/bin", KOTIX_HOME=tree)
        result = run([self.examples / "kotix-after-call.sh"], env=env)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"the call was not entered (exit code 2)", result.stderr)
        log = (tree / "kotix.log").read_text()
        self.assertRegex(log, r"(?m)^Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.$")
        self.assertEqual(log.splitlines()[-1], "=== exit code 2")


if __name__ == "__main__":
    unittest.main()
