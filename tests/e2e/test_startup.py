# Start-up of both programs: the banner on a real terminal and in a file, the
# colours as the terminal receives them, the refusals, the command word, and
# the terminal handed back as it was.
import subprocess
import unittest

from harness import (BUILD_LINES, PROGRAMS, RULE, TITLE, TerminalRun, TreeTest, foreign_controls,
                     minimal_env, program, run_pipe, sgr_codes)

HELP_LINES = ["parameters accepted...", "", "config  edit your config", "help    shows this screen"]


class BannerOnTerminalTest(TreeTest):
    def setUp(self):
        super().setUp()
        self.tree.write_settings()

    def show_help(self, build, columns, rows, **env):
        with TerminalRun(build, ["help"], env=self.tree.env(**env), cwd=self.tree.work,
                         columns=columns, rows=rows) as run:
            self.assertEqual(run.wait_exit(), 0, run.dump())
            self.assertEqual(run.modes_after, run.modes_before, "terminal modes not restored")
            return run

    def test_banner_rows_columns_and_colours_on_80x25_and_larger(self):
        credits = set()
        for build in PROGRAMS:
            for columns, rows in ((80, 25), (100, 30)):
                with self.subTest(build=build, size=f"{columns}x{rows}"):
                    run = self.show_help(build, columns, rows)
                    screen = run.rows()
                    self.assertEqual(screen[0], "")
                    self.assertEqual(screen[1], TITLE)
                    self.assertTrue(screen[2], "the credit line is empty")
                    self.assertEqual(screen[3], BUILD_LINES[build])
                    self.assertEqual(screen[4], RULE)
                    self.assertEqual(screen[5], "")
                    self.assertEqual(screen[6:10], HELP_LINES, "the first output begins on row 7")
                    self.assertEqual(set(screen[10:]), {""})
                    credits.add(screen[2])

                    # |11 bright cyan, |03 cyan, |07 light grey, |08 dark grey, |15 white.
                    self.assertEqual({run.foreground(c, 2) for c in range(1, len(TITLE) + 1)}, {11})
                    self.assertEqual({run.foreground(c, 3) for c in range(1, len(screen[2]) + 1)}, {3})
                    self.assertEqual(run.foreground(1, 4), 7)
                    self.assertEqual({run.foreground(c, 5) for c in range(1, 81)}, {8})
                    self.assertEqual(run.foreground(1, 9), 15)
                    self.assertEqual(run.foreground(9, 9), 7)
                    self.assertEqual({run.cell(c, 5)[2] for c in range(1, 81)}, {0})
                    # In DOS order on the wire: 36 cyan, 96 bright cyan, 90 dark grey.
                    self.assertTrue({36, 96, 90, 37, 97} <= sgr_codes(run.raw), sgr_codes(run.raw))
                    self.assertEqual(foreign_controls(run.raw), [])
                    self.assertTrue(run.shell_prompt_on_fresh_line(), run.dump())
        # The credit line's wording is the program's own: the same in both builds and sizes.
        self.assertEqual(len(credits), 1, credits)

    def test_builds_differ_in_the_build_line_only(self):
        dos = self.show_help("dos", 80, 25).rows()
        os2 = self.show_help("os2", 80, 25).rows()
        differing = [n + 1 for n in range(25) if dos[n] != os2[n]]
        self.assertEqual(differing, [4])

    def test_no_color_sends_no_colour(self):
        for build in PROGRAMS:
            with self.subTest(build=build, no_color="1"):
                run = self.show_help(build, 80, 25, NO_COLOR="1")
                self.assertEqual(sgr_codes(run.raw) - {0}, set())
                self.assertEqual(run.rows(1, 10)[1], TITLE)
                self.assertEqual({run.foreground(c, 5) for c in range(1, 81)}, {"default"})
            with self.subTest(build=build, no_color=""):
                # Set but empty: colours as usual.
                run = self.show_help(build, 80, 25, NO_COLOR="")
                self.assertEqual(run.foreground(1, 2), 11)


class HelpInFileTest(TreeTest):
    def test_help_redirected_to_a_file_is_plain_utf8_text(self):
        self.tree.write_settings()
        for build in PROGRAMS:
            with self.subTest(build=build):
                out = self.tree.root / f"help-{build}.txt"
                with open(out, "wb") as file:
                    code = subprocess.run([program(build), "help"], stdin=subprocess.DEVNULL,
                                          stdout=file, env=self.tree.env(), cwd=self.tree.work,
                                          timeout=15).returncode
                self.assertEqual(code, 0)
                data = out.read_bytes()
                self.assertNotIn(b"\x1b", data)
                self.assertEqual([b for b in set(data) if b < 0x20 and b != 0x0A], [])
                lines = data.decode("utf-8").split("\n")
                self.assertEqual(lines[0:2], ["", TITLE])
                self.assertEqual(lines[3:6], [BUILD_LINES[build], RULE, ""])
                # The cursor ends on the row below the last line: that row is written too.
                self.assertEqual(lines[6:], HELP_LINES + ["", ""])


class CommandWordTest(TreeTest):
    def test_command_word_as_each_build_splits_it(self):
        self.tree.write_settings()  # laston.dat is missing: an import run stops early
        cases = [
            (["help"], True, True),
            (["HELP"], True, True),
            (["Help", "me"], True, True),
            (["help me"], True, True),  # one argument: the tail is split again
            (['"help"'], False, True),  # a quoted word, in the OS/2 build only
            (['"help', 'me"'], False, False),
            (["helpme"], False, False),
            (["/help"], False, False),
            (["/?"], True, True),  # an option word, as --help
            ([], False, False),
        ]
        for args, dos_help, os2_help in cases:
            for build, shows_help in (("dos", dos_help), ("os2", os2_help)):
                with self.subTest(args=args, build=build):
                    result = run_pipe(build, args, env=self.tree.env(), cwd=self.tree.work)
                    if shows_help:
                        self.assertEqual(result.code, 0, result)
                        self.assertEqual(result.after_banner(), HELP_LINES + [""])
                    else:
                        self.assertEqual(result.after_banner()[0], "Reading KOTIX data file...done",
                                         result)


class EnvironmentTest(TreeTest):
    TELEGARD_REFUSAL = ["The Telegard environment variable must be set!", "",
                        "SET TELEGARD=C:\\TGPATH", ""]
    FD_REFUSAL = ["The Frontdoor environment variable must be set!", "", "SET FD=C:\\FDPATH", ""]

    def test_refusals_exit_1_with_their_lines(self):
        self.tree.write_settings()
        tg, fd = str(self.tree.telegard), str(self.tree.frontdoor)
        cases = [
            ({}, self.TELEGARD_REFUSAL),
            ({"FD": fd}, self.TELEGARD_REFUSAL),
            ({"TELEGARD": "", "FD": fd}, self.TELEGARD_REFUSAL),
            ({"TELEGARD": tg}, self.FD_REFUSAL),
            ({"TELEGARD": tg, "FD": ""}, self.FD_REFUSAL),
        ]
        for build in PROGRAMS:
            for values, expected in cases:
                with self.subTest(build=build, env=sorted(values)):
                    # "help" does not get past the refusal either.
                    result = run_pipe(build, ["help"], env=minimal_env(**values), cwd=self.tree.work)
                    self.assertEqual(result.code, 1, result)
                    self.assertEqual(result.lines[1], TITLE)
                    self.assertEqual(result.after_banner(), expected)

    def test_variable_names_upper_case_in_dos_any_case_in_os2(self):
        self.tree.write_settings()
        tg, fd = str(self.tree.telegard), str(self.tree.frontdoor)
        for values, dos_refusal in (({"telegard": tg, "FD": fd}, self.TELEGARD_REFUSAL),
                                    ({"TELEGARD": tg, "Fd": fd}, self.FD_REFUSAL)):
            with self.subTest(env=sorted(values), build="dos"):
                result = run_pipe("dos", ["help"], env=minimal_env(**values), cwd=self.tree.work)
                self.assertEqual((result.code, result.after_banner()), (1, dos_refusal))
            with self.subTest(env=sorted(values), build="os2"):
                result = run_pipe("os2", ["help"], env=minimal_env(**values), cwd=self.tree.work)
                self.assertEqual((result.code, result.after_banner()), (0, HELP_LINES + [""]))

    def test_refusal_on_terminal_restores_it(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                with TerminalRun(build, env=minimal_env(), cwd=self.tree.work) as run:
                    self.assertEqual(run.wait_exit(), 1)
                    self.assertEqual(run.rows(7, 9), self.TELEGARD_REFUSAL[:3])
                    self.assertEqual(run.modes_after, run.modes_before)
                    self.assertTrue(run.shell_prompt_on_fresh_line(), run.dump())


if __name__ == "__main__":
    unittest.main()
