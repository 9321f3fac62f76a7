# Installs kotix as a sysop would, into a temporary prefix and as a Debian
# package, and runs what was installed: both programs, the manual pages, and
# the contrib examples (the systemd units and the after-call script) against a
# sample BBS tree.
import gzip
import os
import pwd
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import BUILD_DIR, ROOT, build_option, midday_zone

TIMEOUT = 120
BUILDS = {"kotix": "DOS 16-bit version", "kotix-os2": "OS/2 32-bit version"}
HELP_LINES = ["parameters accepted...", "", "config  edit your config", "help    shows this screen"]
# The systemd units, templates whose instance names the board's folder.
UNITS = ("kotix-import@.path", "kotix-import@.service")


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
        self.units = self.prefix / "lib/systemd/system"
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
        self.assertEqual((self.prefix / "share/doc/kotix/LICENSE").read_bytes(),
                         (ROOT / "LICENSE").read_bytes())
        for unit in UNITS:
            self.assertTrue((self.units / unit).is_file())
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
        # Each line: mode, owner, size, date, time, name (" -> target" for a link).
        names = {line.split(None, 5)[5].split(" -> ")[0]
                 for line in listing.stdout.decode().splitlines()}
        expected = {"./usr/bin/kotix", "./usr/bin/kotix-os2", "./usr/share/man/man1/kotix.1.gz",
                    "./usr/share/man/man1/kotix-os2.1.gz", "./usr/share/doc/kotix/README.md",
                    "./usr/share/doc/kotix/copyright", "./usr/share/doc/kotix/changelog.gz",
                    "./usr/lib/systemd/system/kotix-import@.path",
                    "./usr/lib/systemd/system/kotix-import@.service",
                    "./usr/share/doc/kotix/examples/kotix-after-call.sh"}
        if has_dump_tool():
            expected |= {"./usr/bin/kotix-dump", "./usr/share/man/man1/kotix-dump.1.gz"}
        self.assertLessEqual(expected, names)
        # The sample tree's maker is for the demo and the tests only.
        self.assertNotIn("./usr/bin/kotix-sample", names)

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

    def test_lintian_finds_no_error_and_no_warning(self):
        if build_option("KOTIX_STATIC"):
            self.skipTest("a static build is for a release archive: Debian wants the C library shared")
        deb = self.package()
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed: the package was not checked")
        checked = run(["lintian", "--fail-on", "error,warning", deb])
        report = [line for line in checked.stdout.decode().splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual((checked.returncode, report), (0, []), checked.stderr.decode())

    def test_package_documents_its_licence_changes_and_pages_as_debian_does(self):
        deb = self.package()
        if shutil.which("dpkg-deb") is None:
            self.skipTest("dpkg-deb is not installed: the package was made but not unpacked")
        root = self.tmp / "documents"
        self.assertEqual(run(["dpkg-deb", "-x", deb, root]).returncode, 0)
        doc = root / "usr/share/doc/kotix"
        copyright = (doc / "copyright").read_text()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nFiles: *\nCopyright: 2026 the kotix developers\nLicense: Expat\n",
                      copyright)
        # The licence's text, each line indented, an empty line as " .".
        licence = (ROOT / "LICENSE").read_text().split("\n\n", 2)[2].rstrip("\n")
        indented = "\n".join(" " + line if line else " ." for line in licence.split("\n"))
        self.assertTrue(copyright.endswith("\nLicense: Expat\n" + indented + "\n"), copyright)
        # The newest entry of the changelog is the version packed.
        changes = gzip.decompress((doc / "changelog.gz").read_bytes()).decode()
        version = run(["dpkg-deb", "-f", deb, "Version"]).stdout.decode().strip()
        self.assertTrue(changes.startswith(f"kotix ({version}) "), changes.splitlines()[0])
        # The pages as they are in the tree; the OS/2 build's is a link to the same page.
        pages = root / "usr/share/man/man1"
        self.assertEqual(gzip.decompress((pages / "kotix.1.gz").read_bytes()),
                         (ROOT / "docs/kotix.1").read_bytes())
        self.assertEqual(os.readlink(pages / "kotix-os2.1.gz"), "kotix.1.gz")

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


def systemd_words(value, specifiers):
    """Splits a setting into words as systemd does: blanks separate, quotes
    wrap a whole word, C escapes are taken, %x is the specifier's value in
    `specifiers` and %% a per cent sign, $$ a dollar sign. Any other escape,
    specifier or variable raises, since systemd would warn about it or the
    units would depend on it."""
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
        if c in "%$":
            nxt = value[i + 1:i + 2]
            if nxt == c:
                word += c
            elif c == "%" and nxt in specifiers:
                word += specifiers[nxt]
            else:
                raise ValueError(f"{c}{nxt} in {value!r}")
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


def instance_of(folder):
    """The instance name of a board's folder, as systemd-escape --path makes it."""
    def escaped(part):
        return "".join(ch if ch.isascii() and (ch.isalnum() or ch in ":_.") and not
                       (ch == "." and i == 0) else "".join(f"\\x{b:02x}" for b in ch.encode())
                       for i, ch in enumerate(part))
    return "-".join(escaped(part) for part in str(folder).strip("/").split("/"))


def specifiers(unit, folder):
    """The specifiers that the units use, for the instance of `folder`."""
    instance = instance_of(folder)
    return {"i": instance, "f": str(folder), "n": unit.replace("@.", f"@{instance}.")}


def setting(unit_file, section, key, folder):
    """The words of the one `key` of `section`, for the instance of `folder`."""
    values = [value for name, value in unit_settings(unit_file)[section] if name == key]
    assert len(values) == 1, (key, values)
    return systemd_words(values[0], specifiers(unit_file.name, folder))


def as_user(uid, gid):
    def drop():
        os.setgroups([])
        os.setgid(gid)
        os.setuid(uid)
    return drop


def nobody():
    """The user and group ids of nobody, for the tests that run as root."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("needs root: runs the units' commands and the script as another user")
    try:
        entry = pwd.getpwnam("nobody")
    except KeyError:
        raise unittest.SkipTest("no user nobody to own the tree")
    return entry.pw_uid, entry.pw_gid


def give_tree(tree, uid, gid):
    """Makes `uid` the owner of the whole tree, and its folders on the way
    there passable."""
    for folder in [tree.parent, *tree.parents]:
        if folder.stat().st_mode & 0o011 != 0o011 and str(folder).startswith(tempfile.gettempdir()):
            folder.chmod(folder.stat().st_mode | 0o711)
    for path in [tree, *tree.rglob("*")]:
        os.chown(path, uid, gid, follow_symlinks=False)


class SystemdUnitsTest(TreeCase):
    def setUp(self):
        super().setUp()
        self.path_unit = self.units / "kotix-import@.path"
        self.service = self.units / "kotix-import@.service"

    def test_path_unit_watches_the_laston_file_that_the_service_reads(self):
        tree = sample_tree(self.tmp / "bbs")
        instance = instance_of(tree)
        self.assertEqual(setting(self.path_unit, "Path", "Unit", tree),
                         [f"kotix-import@{instance}.service"])
        watched = [key for key, _ in unit_settings(self.path_unit)["Path"] if key.startswith("Path")]
        self.assertEqual(watched, ["PathChanged"])
        # systemd watches the host name exactly as spelt, so it must be the
        # file's own spelling, inside the tree that the service works on.
        self.assertEqual(setting(self.path_unit, "Path", "PathChanged", tree),
                         [str(tree_files(tree)["laston"])])
        self.assertEqual(setting(self.service, "Service", "WorkingDirectory", tree), [str(tree)])
        self.assertIn(("WantedBy", "paths.target"), unit_settings(self.path_unit)["Install"])

    def service_env(self, tree):
        env = sandbox_env(path=f"{self.bin}:/usr/bin:/bin")
        for assignment in setting(self.service, "Service", "Environment", tree):
            name, _, value = assignment.partition("=")
            env[name] = value
        return env

    def test_service_command_line_runs_as_written_against_a_tree(self):
        self.assertIn(("Type", "oneshot"), unit_settings(self.service)["Service"])
        tree = sample_tree(self.tmp / "bbs")
        env = self.service_env(tree)
        self.assertEqual(env["TELEGARD"], "C:\\TG")
        self.assertEqual(env["FD"], "C:\\FD")
        self.assertEqual(env["KOTIX_DRIVE_C"], str(tree / "c"))
        workdir = setting(self.service, "Service", "WorkingDirectory", tree)[0]
        # The check before the run: the tree's owner runs it (here the tree is
        # the test's own).
        check = run(setting(self.service, "Service", "ExecStartPre", tree), cwd=workdir, env=env)
        self.assertEqual((check.returncode, check.stderr), (0, b""))
        command = setting(self.service, "Service", "ExecStart", tree)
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

    def test_service_fails_where_kotix_dat_is_missing_and_the_next_run_imports(self):
        tree = sample_tree(self.tmp / "bbs")
        (tree / "kotix.dat").unlink()
        env = self.service_env(tree)
        workdir = setting(self.service, "Service", "WorkingDirectory", tree)[0]
        command = setting(self.service, "Service", "ExecStart", tree)
        command[0] = shutil.which(command[0], path=env["PATH"])
        before = snapshot(tree)
        made = run(command, cwd=workdir, env=env)
        # A failed unit in systemd's eyes: the call was not entered.
        self.assertEqual(made.returncode, 1, made.stdout.decode())
        self.assertIn(b"no call was entered, the next run will import", made.stderr)
        self.assertEqual(snapshot(tree), before)
        imported = run(command, cwd=workdir, env=env)
        self.assertEqual((imported.returncode, imported.stderr), (0, b""))
        assert_call_entered(self, before, snapshot(tree), last_handle(tree))

    def test_service_stops_before_the_run_unless_it_runs_as_the_tree_owner(self):
        uid, gid = nobody()
        tree = sample_tree(self.tmp / "bbs")
        give_tree(tree, uid, gid)
        env = self.service_env(tree)
        check = setting(self.service, "Service", "ExecStartPre", tree)
        # As root, on a tree that nobody owns: the unit has no User= yet.
        refused = run(check, cwd=tree, env=env)
        self.assertEqual(refused.returncode, 1)
        self.assertEqual(refused.stderr.decode(),
                         f"kotix-import@{instance_of(tree)} runs as root, but {tree} belongs to "
                         f"nobody: set User=nobody with systemctl edit "
                         f"kotix-import@{instance_of(tree)}.service\n")
        # With User=nobody, as the drop-in sets it.
        allowed = run(check, cwd=tree, env=env, preexec_fn=as_user(uid, gid))
        self.assertEqual((allowed.returncode, allowed.stderr), (0, b""))

    def test_units_pass_systemd_analyze_verify(self):
        if shutil.which("systemd-analyze") is None:
            self.skipTest("systemd-analyze is not installed: the units were not verified")
        tree = sample_tree(self.tmp / "bbs")
        units = self.tmp / "units"
        units.mkdir()
        for name in UNITS:
            text = (self.units / name).read_text()
            # verify wants the program where it looks for it; the installed one.
            text = re.sub(r"(?m)^ExecStart=kotix\b", f"ExecStart={self.bin}/kotix", text)
            (units / name).write_text(text)
        env = dict(os.environ, MANPATH=str(self.prefix / "share/man"))
        instances = [units / name.replace("@.", f"@{instance_of(tree)}.") for name in UNITS]
        verified = run(["systemd-analyze", "verify", *instances], env=env)
        report = verified.stdout.decode() + verified.stderr.decode()
        self.assertEqual(verified.returncode, 0, report)
        self.assertNotIn("kotix-import", report)

    def test_instance_names_are_those_of_systemd_escape(self):
        if shutil.which("systemd-escape") is None:
            self.skipTest("systemd-escape is not installed")
        for folder in ("/srv/bbs", "/home/sysop/my-bbs", "/srv/board.2/Ä b"):
            with self.subTest(folder=folder):
                escaped = run(["systemd-escape", "--path", folder]).stdout.decode().strip()
                self.assertEqual(instance_of(folder), escaped)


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


class AfterCallAsRootTest(TreeCase):
    """The script run by root: it writes only as the tree's owner, and uses a
    tree that root owns only where no one else can write into it."""

    def setUp(self):
        super().setUp()
        self.uid, self.gid = nobody()
        # The installed script and programs, for the user the script becomes.
        InstalledTree.tmp.chmod(0o755)
        self.tmp.chmod(0o755)
        self.script = self.examples / "kotix-after-call.sh"

    def env(self, tree, **values):
        return sandbox_env(path=f"{self.bin}:/usr/bin:/bin", KOTIX_HOME=tree, **values)

    def test_it_runs_kotix_as_the_owner_of_the_tree(self):
        tree = sample_tree(self.tmp / "bbs")
        give_tree(tree, self.uid, self.gid)
        before = snapshot(tree)
        result = run([self.script], env=self.env(tree))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        assert_call_entered(self, before, snapshot(tree), last_handle(tree))
        self.assertEqual((tree / "kotix.log").stat().st_uid, self.uid)
        self.assertEqual((tree / "kotix.log").read_text().splitlines()[-1], "=== exit code 0")

    def test_a_planted_link_is_not_followed(self):
        tree = sample_tree(self.tmp / "bbs")
        give_tree(tree, self.uid, self.gid)
        files = tree_files(tree)
        # The tree's owner points the transcript and the stamp at root's files.
        victims = {name: self.tmp / name for name in ("passwd", "shadow")}
        for name, victim in victims.items():
            victim.write_bytes(f"root's {name}\n".encode())
            os.utime(victim, (1_000_000_000, 1_000_000_000))
        for link, victim in ((tree / "kotix.log", victims["passwd"]),
                             (tree / ".kotix-last-run.new", victims["shadow"])):
            link.symlink_to(victim)
            os.chown(link, self.uid, self.gid, follow_symlinks=False)
        before = snapshot(tree)
        result = run([self.script], env=self.env(tree, KOTIX_WATCH=files["laston"]))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), f"kotix-after-call: cannot write the transcript "
                                                 f"{tree}/kotix.log, the call was not entered\n")
        for name, victim in victims.items():
            with self.subTest(victim=name):
                self.assertEqual(victim.read_bytes(), f"root's {name}\n".encode())
                self.assertEqual(victim.stat().st_mtime, 1_000_000_000)
        self.assertEqual(snapshot(tree), before)

    def test_a_tree_of_root_is_used_only_where_no_one_else_can_write(self):
        cases = [(0o755, 0), (0o775, 1), (0o757, 1), (0o1777, 1)]
        for mode, status in cases:
            with self.subTest(mode=oct(mode)):
                tree = sample_tree(self.tmp / f"bbs-{mode:o}")
                tree.chmod(mode)
                before = snapshot(tree)
                result = run([self.script], env=self.env(tree))
                self.assertEqual(result.returncode, status, result.stderr.decode())
                if status:
                    self.assertEqual(result.stderr.decode(), f"kotix-after-call: run as root, but "
                                     f"others can write into {tree}: run it as a user who owns "
                                     f"the tree\n")
                    self.assertEqual(snapshot(tree), before)
                    self.assertFalse((tree / "kotix.log").exists())
                else:
                    assert_call_entered(self, before, snapshot(tree), last_handle(tree))


if __name__ == "__main__":
    unittest.main()
