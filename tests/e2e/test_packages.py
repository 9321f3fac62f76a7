# The set-up that tools/test.sh, tools/demo.sh and .ci/run make on a fresh
# machine (tools/packages.sh): which packages they install, as whom, and what
# they say. The package tools are stand-ins on PATH that answer as dpkg does
# and note every call, so the machine's own packages are never touched.
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import ROOT

HELPER = ROOT / "tools/packages.sh"

FAKE_DPKG_QUERY = """#!/bin/sh
# Answers as dpkg-query -W does for the packages listed in $FAKE_INSTALLED.
package=$(eval echo \\${$#})
for present in $FAKE_INSTALLED; do
  if [ "$present" = "$package" ]; then echo 'install ok installed'; exit 0; fi
done
echo "dpkg-query: no packages found matching $package" >&2
exit 1
"""
FAKE_ID = '#!/bin/sh\necho "$FAKE_UID"\n'
FAKE_SUDO = '#!/bin/sh\necho "sudo $*" >>"$FAKE_CALLS"\nexec "$@"\n'
FAKE_APT_GET = ('#!/bin/sh\necho "apt-get $* [DEBIAN_FRONTEND=$DEBIAN_FRONTEND]" >>"$FAKE_CALLS"\n'
                'exit "${FAKE_APT_STATUS:-0}"\n')


class NeedPackagesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kotix-packages-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.bin = self.tmp / "bin"
        self.bin.mkdir()
        self.calls = self.tmp / "calls"
        for name, text in (("dpkg-query", FAKE_DPKG_QUERY), ("id", FAKE_ID), ("sudo", FAKE_SUDO),
                           ("apt-get", FAKE_APT_GET)):
            (self.bin / name).write_text(text)
            (self.bin / name).chmod(0o755)
        # The tools that the helper itself uses, and no other: no sudo or
        # apt-get of the machine can be reached.
        self.path = self.tmp / "path"
        self.path.mkdir()
        for tool in ("bash", "sh", "env", "grep", "echo", "cat"):
            found = shutil.which(tool, path="/usr/bin:/bin")
            if found:
                (self.path / tool).symlink_to(found)

    def need(self, *packages, installed=(), uid=0, without=(), apt_status=0):
        for name in without:
            (self.bin / name).unlink()
        env = {"PATH": f"{self.bin}:{self.path}", "FAKE_INSTALLED": " ".join(installed),
               "FAKE_UID": str(uid), "FAKE_CALLS": str(self.calls),
               "FAKE_APT_STATUS": str(apt_status)}
        script = f'. "{HELPER}"; need_packages tools/test.sh "$@"'
        result = subprocess.run([str(self.path / "bash"), "-euc", script, "need", *packages],
                                env=env, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        calls = self.calls.read_text().splitlines() if self.calls.exists() else []
        return result.returncode, result.stderr.decode(), calls

    def test_installs_only_the_missing_packages(self):
        install = ("apt-get install -y -qq --no-install-recommends libgtest-dev python3-pyte"
                   " [DEBIAN_FRONTEND=noninteractive]")
        update = "apt-get update -qq [DEBIAN_FRONTEND=noninteractive]"
        cases = [
            # (uid, installed, exit code, calls, what it says)
            (0, ("cmake", "g++", "libgtest-dev", "python3-pyte"), 0, [], ""),
            (0, ("cmake", "g++"), 0, [update, install],
             "tools/test.sh: installing libgtest-dev python3-pyte with apt-get\n"),
            (1000, ("cmake", "g++"), 0,
             ["sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq", update,
              "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "
              "--no-install-recommends libgtest-dev python3-pyte", install],
             "tools/test.sh: installing libgtest-dev python3-pyte with sudo apt-get\n"),
        ]
        for uid, installed, status, calls, said in cases:
            with self.subTest(uid=uid, installed=installed):
                self.calls.unlink(missing_ok=True)
                got = self.need("cmake", "g++", "libgtest-dev", "python3-pyte",
                                installed=installed, uid=uid)
                self.assertEqual(got, (status, said, calls))

    def test_without_sudo_a_user_is_told_the_command(self):
        status, said, calls = self.need("cmake", "libgtest-dev", installed=("cmake",), uid=1000,
                                        without=("sudo",))
        self.assertEqual(status, 1)
        self.assertEqual(said, "tools/test.sh: needs libgtest-dev; install them as root: "
                               "apt-get install libgtest-dev\n")
        self.assertEqual(calls, [])

    def test_a_failed_install_stops_the_caller(self):
        status, said, calls = self.need("libgtest-dev", apt_status=100)
        self.assertEqual(status, 100)
        self.assertIn("installing libgtest-dev with apt-get", said)
        self.assertEqual(len(calls), 1)  # the update failed, so no install was tried

    def test_without_dpkg_the_needs_are_named_and_the_caller_goes_on(self):
        status, said, calls = self.need("cmake", "g++", without=("dpkg-query",))
        self.assertEqual((status, calls), (0, []))
        self.assertEqual(said, "tools/test.sh: no dpkg on this machine; it needs the "
                               "equivalents of: cmake g++\n")


if __name__ == "__main__":
    unittest.main()
