# Configuring the source tree on a machine without GoogleTest: the programs
# are still built, and CMake says that the tests are left out.
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import ROOT


class ConfigureTest(unittest.TestCase):
    def test_without_googletest_the_programs_remain_and_the_tests_are_left_out(self):
        build = Path(tempfile.mkdtemp(prefix="kotix-configure-"))
        self.addCleanup(shutil.rmtree, build, True)
        done = subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"],
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("GoogleTest not found (Debian: libgtest-dev libgmock-dev): the programs are "
                      "built, the tests are left out", done.stdout)
        targets = subprocess.run(["cmake", "--build", build, "--target", "help"],
                                 capture_output=True, text=True, timeout=300)
        names = {line.split()[-1] for line in targets.stdout.splitlines() if line.startswith("...")}
        self.assertLessEqual({"kotix", "kotix-os2", "kotix-dump", "install"}, names)
        self.assertNotIn("kotix_tests", names)


if __name__ == "__main__":
    unittest.main()
