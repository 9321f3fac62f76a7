# Runs the example commands of the user's guide (README.md) and of the manual
# page (docs/kotix.1) as written, so that the documents cannot drift from the
# programs.
#
# Each document's examples run in order in one shell, as a reader types them:
# HOME is a fresh folder holding the sample tree ~/bbs that kotix-sample makes,
# the build tree comes first on PATH, and TZ is a zone of kotix's table in which
# it is near noon, so that "today" holds still. In the README, the runnable
# examples are the ```sh blocks; a ```text block after <!-- output --> must be
# what the block before it printed (<!-- output, last lines --> its last
# lines). In the page, they are the .EX blocks of EXAMPLES.
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import BUILD_DIR, ROOT, midday_zone

TIMEOUT = 120
README = ROOT / "README.md"
PAGE = ROOT / "docs/kotix.1"
EXAMPLES_DIR = "/usr/share/doc/kotix/examples/"


def repo_program(name):
    path = ROOT / name
    return path.is_file() and os.access(path, os.X_OK)


def installed_example(path):
    """A file the install rules put into the examples folder, from contrib/."""
    name = path[len(EXAMPLES_DIR):]
    rules = (ROOT / "CMakeLists.txt").read_text()
    return (ROOT / "contrib" / name).is_file() and f"contrib/{name}" in rules


# Commands the documents show but this test does not run, each with the reason
# and what is checked instead: that the file or command exists.
NOT_RUN = {
    "tools/demo.sh": ("builds kotix and runs the demo in the source tree", repo_program),
    "tools/test.sh": ("builds kotix and runs this very suite", repo_program),
    "tools/test-windows.sh": ("cross-builds the Windows programs and tests them under wine",
                              repo_program),
    "bench/run_bench.py": ("writes 350 MB of trees and runs for minutes", repo_program),
    "cmake": ("configures, builds or installs the source tree", shutil.which),
    "ctest": ("runs this very suite", shutil.which),
    "cpack": ("makes the Debian package; test_install makes and unpacks it", shutil.which),
    "apt-get": ("installs packages on the machine", shutil.which),
    "systemctl": ("starts units of the running system; test_install runs the service's "
                  "command line and verifies the units", shutil.which),
    "cp": ("copies the example units into /etc/systemd/system", shutil.which),
}
# `sudo` only makes the reader root; the command after it is what is checked.
BECOME_ROOT = "sudo"
# A path under EXAMPLES_DIR runs an example from where the package installs
# it; test_install runs the installed copy against a sample tree.


# --- The documents' examples -------------------------------------------------

FENCE = re.compile(r"^```([\w-]*)\n(.*?)^```[ \t]*$", re.M | re.S)
MARKER = re.compile(r"<!--\s*(.*?)\s*-->\s*\Z", re.S)


def readme_blocks():
    """The fenced blocks of the README as (kind, text, marker): the marker is
    the HTML comment right before the block, if any."""
    text = README.read_text()
    blocks = []
    for match in FENCE.finditer(text):
        before = text[:match.start()].rstrip("\n").rsplit("\n", 1)[-1]
        marker = MARKER.search(before)
        blocks.append((match.group(1), match.group(2), marker.group(1) if marker else None))
    return blocks


ROFF_ESCAPES = {r"\e": "\\", r"\\": "\\", r"\-": "-", r"\(aq": "'", r"\(dq": '"', r"\(ga": "`",
                r"\(ti": "~", r"\(ha": "^", r"\&": "", r"\fB": "", r"\fI": "", r"\fR": "",
                r"\fP": ""}


def unroff(line):
    """The text of one line of a no-fill block as the reader sees it. Any
    escape not listed here fails, so the test never guesses a rendering."""
    out, i = "", 0
    while i < len(line):
        if line[i] != "\\":
            out += line[i]
            i += 1
            continue
        for escape, shown in ROFF_ESCAPES.items():
            if line.startswith(escape, i):
                out += shown
                i += len(escape)
                break
        else:
            raise ValueError(f"unknown roff escape in {line!r}")
    return out


def page_section(name):
    lines = PAGE.read_text().splitlines()
    start = lines.index(f".SH {name}")
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith(".SH ")), len(lines))
    return lines[start + 1:end]


def page_blocks(section):
    """The .EX/.EE blocks of a section of the manual page, as shown text."""
    blocks, current = [], None
    for line in page_section(section):
        if line == ".EX":
            current = []
        elif line == ".EE":
            blocks.append("\n".join(current) + "\n")
            current = None
        elif current is not None:
            if line.startswith((".", "'")):
                raise ValueError(f"a request inside an example: {line!r}")
            current.append(unroff(line))
    return blocks


# A redirection and its target; the checks look at command names only.
REDIRECTION = re.compile(r"(?<![\w$])[0-9]*(?:>>|>&|<&|>|<)\s*[^\s;&|()]+")
OPERATORS = set(";&|()")


def simple_commands(script):
    """The simple commands of a shell text, each as its words, with variable
    assignments in front and `sudo` left out."""
    commands = []
    for line in script.replace("\\\n", " ").splitlines():
        lexer = shlex.shlex(REDIRECTION.sub(" ", line), posix=True, punctuation_chars=True)
        lexer.whitespace_split = True
        words = []
        for token in list(lexer) + [";"]:
            if set(token) <= OPERATORS:
                if words:
                    commands.append(words)
                words = []
            elif not words and (re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", token)
                                or token == BECOME_ROOT):
                continue
            else:
                words.append(token)
    return commands


def not_run_reason(words):
    """Why a command is not run, or None when it is to be run."""
    if words[0] in NOT_RUN:
        return NOT_RUN[words[0]][0]
    if words[0].startswith(EXAMPLES_DIR):
        return "an installed example, run by test_install"
    return None


# --- The sandbox -------------------------------------------------------------


class Sandbox:
    def __init__(self, test):
        self.tmp = Path(tempfile.mkdtemp(prefix="kotix-docs-"))
        test.addCleanup(shutil.rmtree, self.tmp, True)
        self.home = self.tmp / "home"
        self.home.mkdir()
        self.env = {"PATH": f"{BUILD_DIR}:/usr/bin:/bin", "HOME": str(self.home),
                    "TZ": midday_zone()[0], "LANG": "C.UTF-8"}
        self.tree = self.sample_tree(self.home / "bbs")

    def sample_tree(self, folder):
        made = subprocess.run([str(BUILD_DIR / "kotix-sample"), str(folder)], env=self.env,
                              capture_output=True, timeout=TIMEOUT)
        assert made.returncode == 0, made.stderr.decode()
        return folder

    def session(self, blocks):
        """Runs the blocks in order in one shell that stops at the first
        failing command. Returns the shell's exit code, each finished block's
        output, and the shell's own complaints."""
        outputs = self.tmp / "outputs"
        outputs.mkdir(exist_ok=True)
        lines = ["set -e -o pipefail"]
        for number, block in enumerate(blocks):
            lines += ["{", block.rstrip("\n"), f"}} > {outputs}/{number} 2>&1",
                      f": > {outputs}/{number}.done"]
        script = self.tmp / "session.sh"
        script.write_text("\n".join(lines) + "\n")
        ran = subprocess.run(["bash", "--noprofile", "--norc", str(script)], cwd=self.home,
                             env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=TIMEOUT)
        results = []
        for number in range(len(blocks)):
            if not (outputs / f"{number}.done").exists():
                failed = (outputs / f"{number}").read_text(errors="replace") \
                    if (outputs / f"{number}").exists() else ""
                return ran.returncode, results, (number, failed + ran.stderr.decode())
            results.append((outputs / f"{number}").read_text())
        return ran.returncode, results, None


def without_trailing_blank_lines(text):
    lines = text.split("\n")
    while lines and lines[-1].strip() == "":
        lines.pop()
    return lines


class ReadmeTest(unittest.TestCase):
    def test_every_command_is_run_or_excepted_with_its_file_or_program_there(self):
        kinds = [kind for kind, _, _ in readme_blocks()]
        self.assertIn("sh", kinds)
        for kind, text, _ in readme_blocks():
            if kind == "crontab":
                for line in text.splitlines():
                    fields = line.split(None, 5)
                    self.assertEqual(len(fields), 6, line)
                    for field in fields[:5]:
                        self.assertRegex(field, r"^[0-9*/,-]+$", line)
                    self.check_not_run(simple_commands(fields[5]), text)
            elif kind == "sh":
                commands = simple_commands(text)
                self.assertTrue(commands, text)
                if not_run_reason(commands[0]) is not None:
                    self.check_not_run(commands, text)

    def check_not_run(self, commands, block):
        for words in commands:
            with self.subTest(command=" ".join(words)):
                reason = not_run_reason(words)
                self.assertIsNotNone(reason, f"a block of commands that are not run also holds "
                                             f"{words[0]!r}, which would have to run:\n{block}")
                if words[0].startswith(EXAMPLES_DIR):
                    self.assertTrue(installed_example(words[0]), words[0])
                    continue
                self.assertTrue(NOT_RUN[words[0]][1](words[0]), f"{words[0]} is not there")
                for word in words[1:]:
                    if word.startswith(EXAMPLES_DIR):
                        self.assertTrue(installed_example(word), word)

    def test_examples_run_as_written_and_print_what_the_guide_shows(self):
        blocks = readme_blocks()
        runnable, expected = [], []
        for kind, text, marker in blocks:
            if kind == "sh" and not_run_reason(simple_commands(text)[0]) is None:
                runnable.append(text)
            elif kind == "text" and marker in ("output", "output, last lines"):
                self.assertTrue(runnable, "an output shown before any example")
                expected.append((len(runnable) - 1, marker, text))
        self.assertGreaterEqual(len(expected), 3)

        code, outputs, failure = Sandbox(self).session(runnable)
        if failure is not None:
            number, printed = failure
            self.fail(f"the example\n{runnable[number]}\nfailed with exit code {code}:\n{printed}")
        self.assertEqual(code, 0)
        for number, marker, text in expected:
            with self.subTest(example=runnable[number]):
                shown = without_trailing_blank_lines(text)
                printed = without_trailing_blank_lines(outputs[number])
                if marker == "output, last lines":
                    printed = printed[-len(shown):]
                self.assertEqual(printed, shown)

    def test_the_transcript_of_the_demo_is_a_real_run(self):
        shown = [text for kind, text, marker in readme_blocks()
                 if kind == "text" and marker == "output of kotix in a fresh sample tree"]
        self.assertEqual(len(shown), 1)
        sandbox = Sandbox(self)
        tree = sandbox.sample_tree(sandbox.tmp / "demo")
        env = dict(sandbox.env, TELEGARD="C:\\TG", FD="C:\\FD", KOTIX_DRIVE_C=str(tree / "c"))
        ran = subprocess.run(["kotix"], cwd=tree, env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=TIMEOUT)
        self.assertEqual(ran.returncode, 0)
        self.assertEqual(without_trailing_blank_lines(ran.stdout.decode()),
                         without_trailing_blank_lines(shown[0]))


class ManualPageTest(unittest.TestCase):
    def test_examples_run_as_written(self):
        blocks = page_blocks("EXAMPLES")
        self.assertGreaterEqual(len(blocks), 3)
        for block in blocks:
            for words in simple_commands(block):
                self.assertIsNone(not_run_reason(words), block)
        code, outputs, failure = Sandbox(self).session(blocks)
        if failure is not None:
            number, printed = failure
            self.fail(f"the example\n{blocks[number]}\nfailed with exit code {code}:\n{printed}")
        self.assertEqual(code, 0)
        # The last example shows the error stop that it describes.
        self.assertIn("stopped with exit code 5", outputs[-1])

    def test_examples_are_what_the_reader_sees(self):
        if shutil.which("man") is None:
            self.skipTest("the man program is not installed: the page was not rendered")
        env = dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="200", LANG="C.UTF-8")
        shown = subprocess.run(["man", "-l", str(PAGE)], env=env, capture_output=True,
                               timeout=TIMEOUT)
        self.assertEqual(shown.returncode, 0, shown.stderr.decode())
        rendered = [line.strip() for line in shown.stdout.decode().splitlines()]
        for block in page_blocks("EXAMPLES"):
            for line in block.splitlines():
                self.assertIn(line.strip(), rendered)

    def test_help_and_reports_shown_are_the_programs_own(self):
        sandbox = Sandbox(self)
        env = dict(sandbox.env, TELEGARD="C:\\TG", FD="C:\\FD",
                   KOTIX_DRIVE_C=str(sandbox.tree / "c"))

        def run(program, *args):
            ran = subprocess.run([program, *args], cwd=sandbox.tree, env=env,
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
            return ran.returncode, ran.stdout.decode().split("\n")

        help_block = page_blocks("COMMANDS")[0]
        code, lines = run("kotix", "help")
        self.assertEqual(code, 0)
        self.assertEqual(lines[6:6 + len(help_block.splitlines())], help_block.splitlines())

        # The page's reports are those of a run without laston.dat.
        (sandbox.tree / "c/TG/DATA/LASTON.DAT").unlink()
        dos_report, os2_report = page_blocks("DIAGNOSTICS")
        code, lines = run("kotix")
        self.assertEqual(code, 2)
        self.assertIn(dos_report.rstrip("\n"), lines)
        code, lines = run("kotix-os2")
        self.assertEqual(code, 1)
        report = os2_report.rstrip("\n").split("\n")
        at = lines.index(report[0])
        self.assertEqual(lines[at:at + len(report)], report)


if __name__ == "__main__":
    unittest.main()
