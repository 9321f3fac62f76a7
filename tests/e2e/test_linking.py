# How the two programs are linked. They start after every call, so the packaged
# ones carry the C++ runtime inside and need only the C library; a build made
# with -DKOTIX_STATIC=ON, for a release archive, needs no dynamic loader at all.
import re
import unittest

from harness import PROGRAMS, build_option, needed_libraries, program

# The C library's own parts: libc, libm and the dynamic loader.
C_LIBRARY = re.compile(r"^(libc|libm|ld-linux[\w.-]*|ld64)\.so\b")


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
