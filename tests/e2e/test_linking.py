# How the two programs are linked. They start after every call, so the packaged
# ones carry the C++ runtime inside and need only the C library; a build made
# with -DKOTIX_STATIC=ON, for a release archive, needs no dynamic loader at all.
import re
import unittest

from harness import BUILD_DIR, PROGRAMS, needed_libraries, program

# The C library's own parts: libc, libm and the dynamic loader.
C_LIBRARY = re.compile(r"^(libc|libm|ld-linux[\w.-]*|ld64)\.so\b")


def build_option(name):
    """A boolean option of the build directory's configuration: OFF when unset."""
    cache = (BUILD_DIR / "CMakeCache.txt").read_text()
    found = re.search(rf"^{name}:BOOL=(\S+)$", cache, re.M)
    return found is not None and found.group(1).upper() in ("ON", "1", "TRUE", "YES")


class LinkingTest(unittest.TestCase):
    def test_programs_need_the_c_library_at_most(self):
        if build_option("KOTIX_SANITIZE"):
            self.skipTest("a sanitizer build links the sanitizers' runtimes")
        static = build_option("KOTIX_STATIC")
        for build in PROGRAMS:
            with self.subTest(build=build):
                names, loader = needed_libraries(program(build))
                if static:
                    self.assertEqual((names, loader), ([], False))
                else:
                    self.assertTrue(loader)
                    self.assertIn("libc.so.6", names)
                    self.assertEqual([n for n in names if not C_LIBRARY.match(n)], [])


if __name__ == "__main__":
    unittest.main()
