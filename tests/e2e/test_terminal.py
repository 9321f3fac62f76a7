# Terminals other than a plain 80x25 one: TERM=dumb, a smaller window and its
# resize, Alt chords, and standard error on the terminal after the screen.
import fcntl
import struct
import termios
import time
import unittest

from harness import (PROGRAMS, TITLE, TerminalRun, TreeTest, at_prompt, config_record, press)

RULE60 = "\u2500" * 60


class TerminalTest(TreeTest):
    def setUp(self):
        super().setUp()
        self.tree.write_settings()

    def editor(self, build, **options):
        return TerminalRun(build, ["config"], env=self.tree.env(), cwd=self.tree.work, **options)

    def test_dumb_terminal_gets_the_plain_transcript(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                with TerminalRun(build, ["help"], env=self.tree.env(TERM="dumb"),
                                 cwd=self.tree.work) as run:
                    self.assertEqual(run.wait_exit(), 0, run.dump())
                    self.assertNotIn(b"\x1b", run.raw)
                    self.assertEqual(run.row(2), TITLE)
                    self.assertEqual(run.rows(7, 10), ["parameters accepted...", "",
                                                       "config  edit your config",
                                                       "help    shows this screen"])

    def test_a_small_terminal_shows_what_fits_and_all_after_a_resize(self):
        for build in PROGRAMS:
            with self.subTest(build=build), self.editor(build, columns=60, rows=15) as run:
                run.wait_for(lambda r: r.row(15) == "(q) quit!!", what="the menu cut to 15 rows")
                run.wait_raw_input()
                self.assertEqual(run.row(5), RULE60)
                self.assertEqual(run.row(6), "", "the rule wrapped")
                self.assertEqual(run.row(7), "(a) Add User to Frontdoor Last Call: Yes")
                self.assertEqual(run.row(14), "")
                # The window grows to 80x25: the whole screen is drawn again.
                fcntl.ioctl(run.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
                run.screen.resize(25, 80)
                run.wait_for(at_prompt, what="the whole menu after the resize")
                self.assertEqual(run.row(5), "\u2500" * 80)
                self.assertEqual(run.row(6), "")
                run.send(b"q")
                self.assertEqual(run.wait_exit(), 0, run.dump())

    def test_alt_chords_are_consumed_whole_in_the_menu_and_in_a_field(self):
        for build in PROGRAMS:
            self.tree.write_settings()  # as the other build's run found it
            with self.subTest(build=build), self.editor(build) as run:
                run.wait_for(at_prompt)
                run.wait_raw_input()
                settings = self.tree.settings.read_bytes()
                # Alt+A and Alt+Q, as xterm, tmux and PuTTY send them: neither
                # switches a setting nor leaves the editor.
                run.send(b"\x1ba")
                run.send(b"\x1bq")
                time.sleep(0.3)
                self.assertIsNone(run.process.poll())
                self.assertEqual(self.tree.settings.read_bytes(), settings)
                press(run, b"d")  # the next key is read as ever
                run.wait_for(lambda r: self.tree.settings.read_bytes()[:4] == b"\x01\x01\x01\x01",
                             what="Use Real Names switched on, and nothing else")
                switched = self.tree.settings.read_bytes()
                run.send(b"e")
                run.wait_for(lambda r: r.cursor() == (25, 11), what="the field of line e")
                run.send(b"ab")
                run.send(b"\x1bx")
                run.send(b"c")
                press(run, b"\r")
                self.assertEqual(self.tree.settings.read_bytes(),
                                 config_record(real_names=1, telegard=b"abc", base=switched))
                run.send(b"q")
                self.assertEqual(run.wait_exit(), 0, run.dump())

    def test_standard_error_follows_the_screen_once_the_terminal_is_given_back(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                env = self.tree.env()
                del env["FD"]
                with TerminalRun(build, env=env, cwd=self.tree.work) as run:
                    self.assertEqual(run.wait_exit(), 1, run.dump())
                    line = b"kotix: FD is unset or empty"
                    self.assertGreater(run.raw.index(line), run.raw.rindex(b"\x1b[?25h"))
                    self.assertEqual(run.row(7), "The Frontdoor environment variable must be set!")
                    self.assertEqual(run.row(9), "SET FD=C:\\FDPATH")
                    self.assertTrue(run.row(11).startswith("kotix: FD is unset or empty"), run.dump())


if __name__ == "__main__":
    unittest.main()
