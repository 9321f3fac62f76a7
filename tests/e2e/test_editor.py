# The settings editor of both programs: the menu and its input fields on a
# real terminal, keys as xterm sends them, kotix.dat as the keys leave it,
# keys from a pipe, and the break key and signals at the prompt.
import os
import re
import signal
import subprocess
import unittest

from harness import (BUILD_LINES, DEADLINE, KEY_BACKSPACE, KEY_CTRL_C, KEY_ENTER, KEY_ESCAPE, KEY_F7, KEY_F8,
                     KEY_F9, KEY_F10, KEY_HOME, KEY_PGDN, PROGRAMS, TITLE, TerminalRun, TreeTest,
                     at_prompt, config_record, end, foreign_controls, press, program, program_file,
                     put_short_string, read_until, run_pipe)

LABELS = ["(a) Add User to Frontdoor Last Call: ", "(b) Add User to Frontdoor History: ",
          "(c) Add User to Frontdoor Log File: ", "(d) Use Real Names: ", "(e) Telegard Data Path: ",
          "(f) Frontdoor Path: ", "(g) Log File and Path: "]
# Each path's field: first column and row; every field ends at column 79.
FIELDS = {b"e": (25, 11), b"f": (21, 12), b"g": (24, 13)}


def yes_no(value):
    return "Yes" if value else "No"


class EditorTest(TreeTest):
    def setUp(self):
        super().setUp()
        telegard, frontdoor, log = self.tree.default_paths()
        # Earlier, longer values leave their bytes in the tails of the fields.
        base = config_record(telegard=telegard + b"\\OLD\\LONGER", frontdoor=frontdoor + b"\\LONGER",
                             log=log + b".LONGER.BAK")
        self.settings = config_record(telegard=telegard, frontdoor=frontdoor, log=log, base=base)
        self.tree.settings.write_bytes(self.settings)

    def editor(self, build, columns=80, rows=25, prompt_row=17):
        run = TerminalRun(build, ["config"], env=self.tree.env(), cwd=self.tree.work,
                          columns=columns, rows=rows)
        self.addCleanup(run.__exit__)
        run.wait_for(lambda r: at_prompt(r, prompt_row), what="the menu")
        run.wait_raw_input()
        return run

    def menu_rows(self, settings):
        values = [yes_no(settings[n]) for n in range(4)]
        values += [settings[o + 1:o + 1 + settings[o]].decode("latin-1") for o in (4, 85, 166)]
        return [(label + value).rstrip() for label, value in zip(LABELS, values)]

    def leave(self, run, key=b"q"):
        run.send(key)
        self.assertEqual(run.wait_exit(), 0, run.dump())
        self.assertEqual(run.modes_after, run.modes_before, "terminal modes not restored")
        self.assertTrue(run.shell_prompt_on_fresh_line(), run.dump())
        self.assertEqual(foreign_controls(run.raw), [])

    def wait_field(self, run, column, row):
        run.wait_for(lambda r: r.cursor() == (column, row)
                     and all(r.cell(c, row)[0] == "." for c in range(column, 80)),
                     what=f"the field at column {column}, row {row}")


class MenuTest(EditorTest):
    def test_menu_rows_colours_and_prompt_on_80x25_and_larger(self):
        for build in PROGRAMS:
            for columns, rows in ((80, 25), (100, 30)):
                with self.subTest(build=build, size=f"{columns}x{rows}"):
                    run = self.editor(build, columns, rows)
                    self.assertEqual(run.rows(1, 4)[1:], [TITLE, run.row(3), BUILD_LINES[build]])
                    self.assertEqual(run.rows(7, 17), self.menu_rows(self.settings) + [
                        "", "(q) quit!!", "", "which one?"])
                    self.assertEqual(set(run.rows(18)), {""})
                    self.assertEqual(run.cursor(), (12, 17))
                    # "(" and ")" cyan, the letter bright cyan, the label grey, the value white.
                    self.assertEqual([run.foreground(c, 7) for c in (1, 2, 3, 5)], [3, 11, 3, 7])
                    self.assertEqual(run.foreground(len(LABELS[0]) + 1, 7), 15)
                    self.assertEqual(run.foreground(1, 17), 7)
                    self.leave(run)

    def test_long_path_wraps_and_fields_stay_on_their_rows(self):
        long_path = b"/" + b"x" * 69
        self.tree.settings.write_bytes(config_record(base=self.settings, telegard=long_path))
        run = self.editor("dos", prompt_row=18)
        line = LABELS[4] + long_path.decode()
        self.assertEqual(run.rows(11, 12), [line[:80], line[80:]])
        self.assertEqual(run.rows(13, 18), [LABELS[5] + str(self.tree.frontdoor), LABELS[6]
                                            + self.tree.default_paths()[2].decode(), "",
                                            "(q) quit!!", "", "which one?"])
        run.send(b"g")
        self.wait_field(run, 24, 13)
        run.send(b"L" + KEY_ENTER)
        run.wait_for(lambda r: at_prompt(r, 18) and r.row(14) == LABELS[6] + "L")
        self.leave(run)
        self.assertEqual(self.tree.settings.read_bytes(),
                         config_record(base=self.settings, telegard=long_path, log=b"L"))


class FieldTest(EditorTest):
    def test_fields_draw_hide_the_old_value_and_take_typed_text(self):
        for build in PROGRAMS:
            for columns, rows in ((80, 25), (100, 30)):
                with self.subTest(build=build, size=f"{columns}x{rows}"):
                    self.tree.settings.write_bytes(self.settings)
                    run = self.editor(build, columns, rows)
                    for key, (column, row) in FIELDS.items():
                        run.send(key)
                        self.wait_field(run, column, row)
                        label = run.row(row)[:column - 1]
                        self.assertEqual(label, LABELS[row - 7])
                        # Black full stops on black: the old value is hidden.
                        self.assertEqual({run.cell(c, row) for c in range(column, 80)}, {(".", 0, 0)})
                        self.assertEqual(run.cell(80, row)[0], " ")
                        if key == b"e":
                            self.type_and_erase(run, column, row)
                        else:
                            run.send(KEY_ENTER)  # at once: an empty path
                        run.wait_for(at_prompt, what="the menu after the field")
                    expected = config_record(base=self.settings, telegard=b"C:\\", frontdoor=b"", log=b"")
                    self.assertEqual(run.rows(11, 13), [LABELS[4] + "C:\\", LABELS[5].rstrip(), LABELS[6].rstrip()])
                    self.leave(run)
                    self.assertEqual(self.tree.settings.read_bytes(), expected)

    def type_and_erase(self, run, column, row):
        run.send(b"C:\\x")
        run.wait_for(lambda r: r.cursor() == (column + 4, row) and r.cell(column + 3, row)[0] == "x")
        self.assertEqual([run.cell(column + n, row) for n in range(4)],
                         [("C", 15, 0), (":", 15, 0), ("\\", 15, 0), ("x", 15, 0)])
        run.send(KEY_BACKSPACE)
        # The freed cell shows the fill again, with the cursor on it.
        run.wait_for(lambda r: r.cursor() == (column + 3, row) and r.cell(column + 3, row)[0] == ".")
        self.assertEqual(run.cell(column + 3, row), (".", 0, 0))
        self.assertEqual(run.cell(column + 2, row), ("\\", 15, 0))
        # Escape and a letter beyond the code page are ignored; Enter ends the field.
        run.send(KEY_ESCAPE)
        run.send("é".encode("utf-8") + KEY_ENTER)


class KeysTest(EditorTest):
    def test_keys_change_the_file_as_the_menu_says(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                # A stored Boolean of 7 shows Yes and becomes 0 at its first toggle.
                settings = bytearray(self.settings)
                settings[0:4] = bytes([7, 1, 0, 1])
                self.tree.settings.write_bytes(bytes(settings))
                run = self.editor(build)
                self.assertEqual(run.row(7), LABELS[0] + "Yes")
                steps = [
                    (b"a", 0), (b"A", 0), (b"a", 0), (b"A", 0),
                    (KEY_F7, 0), (KEY_F8, 1), (KEY_F9, 2), (KEY_F10, 3),
                    (b"b", 1), (b"B", 1), (b"c", 2), (b"D", 3),
                    (b"5", None), (KEY_ESCAPE, None), (KEY_ENTER, None), (b"x", None), (b"Z", None),
                    (b"\x1b[A", None),  # Up: 0 and 72, the letter H, which means nothing
                ]
                for key, toggled in steps:
                    if toggled is not None:
                        settings[toggled] = 0 if settings[toggled] else 1
                    expected = self.menu_rows(settings)
                    press(run, key, lambda r: at_prompt(r) and r.rows(7, 13) == expected)
                    self.assertEqual(self.tree.settings.read_bytes(), bytes(settings), repr(key))
                self.assertEqual(bytes(settings[0:4]), bytes([0, 0, 0, 1]))
                # Home opens the field of line g; PgDn ends the editor.
                run.send(KEY_HOME)
                self.wait_field(run, 24, 13)
                run.send(b"D:\\FD.LOG\t")
                run.wait_for(lambda r: at_prompt(r) and r.row(13) == LABELS[6] + "D:\\FD.LOG")
                self.leave(run, KEY_PGDN)
                put_short_string(settings, 166, 80, b"D:\\FD.LOG")
                self.assertEqual(self.tree.settings.read_bytes(), bytes(settings))


class PipedKeysTest(EditorTest):
    def test_keys_from_a_pipe_and_its_end(self):
        telegard = self.tree.default_paths()[0]
        cases = [
            (b"ab", config_record(0, 0, base=self.settings)),
            (KEY_F7 + b"q" + b"d", config_record(0, base=self.settings)),
            (b"eC:\\TG\\DATA\rd", config_record(real_names=1, telegard=b"C:\\TG\\DATA", base=self.settings)),
            # The input ends inside a field: the setting keeps its value.
            (b"ae/half/typed", config_record(0, telegard=telegard, base=self.settings)),
            (b"", self.settings),
        ]
        for build in PROGRAMS:
            for keys, expected in cases:
                with self.subTest(build=build, keys=keys):
                    self.tree.settings.write_bytes(self.settings)
                    result = run_pipe(build, ["config"], env=self.tree.env(), cwd=self.tree.work,
                                      stdin=keys)
                    self.assertEqual(result.code, 0, result)
                    self.assertEqual(self.tree.settings.read_bytes(), expected)
                    self.assertIn("which one?", result.lines)
                    self.assertNotIn(b"\x1b", result.out)

    def test_keys_from_a_pipe_with_the_screen_on_a_terminal(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                self.tree.settings.write_bytes(self.settings)
                run = TerminalRun(build, ["config"], env=self.tree.env(), cwd=self.tree.work,
                                  keys_from_pipe=True)
                self.addCleanup(run.__exit__)
                run.wait_for(at_prompt, what="the menu")
                run.keys.write(b"a")
                run.keys.flush()
                run.wait_for(lambda r: at_prompt(r) and r.row(7) == LABELS[0] + "No")
                run.keys.close()
                self.assertEqual(run.wait_exit(), 0, run.dump())
                # The terminal was never switched: it only showed the screen.
                self.assertEqual(run.modes_after, run.modes_before)
                self.assertTrue(run.shell_prompt_on_fresh_line(), run.dump())
                self.assertEqual(self.tree.settings.read_bytes(), config_record(0, base=self.settings))

    def test_no_settings_and_no_input_creates_defaults_and_ends(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                self.tree.settings.unlink()
                # stdin is /dev/null; "help" does not matter without kotix.dat.
                result = run_pipe(build, ["help"], env=self.tree.env(), cwd=self.tree.work)
                self.assertEqual(result.code, 0, result)
                telegard, frontdoor, log = self.tree.default_paths()
                self.assertEqual(self.tree.settings.read_bytes(),
                                 config_record(telegard=telegard, frontdoor=frontdoor, log=log))
                self.assertNotIn("parameters accepted...", result.lines)
                self.assertIn(LABELS[0] + "Yes", result.lines)


class BreakTest(EditorTest):
    # The report wraps at column 80, where a blank may fall and is not kept at
    # the end of its row: how long the program's path is decides where.
    BREAK_REPORT = re.compile(r"Exception\s+EControlC\s+in\s+module\s+(\S+)\s+at\s+[0-9A-F]{8}\.")

    def assert_break(self, build, run):
        code = run.wait_exit()
        if build == "dos":
            self.assertEqual(code, 255, run.dump())
            self.assertEqual(run.row(17), "which one? ^C")
        else:
            self.assertEqual(code, 1, run.dump())
            shown = "".join(r if len(r) == 80 else r + "\n" for r in run.rows(17))
            self.assertRegex(shown, r"^which one\?\s+" + self.BREAK_REPORT.pattern +
                             r"\nControl-C hit\.\n")
            module = self.BREAK_REPORT.search(shown).group(1)
            self.assertEqual(program_file(module), "kotix-os2")
        self.assertEqual(run.modes_after, run.modes_before, "terminal modes not restored")
        self.assertTrue(run.shell_prompt_on_fresh_line(), run.dump())
        self.assertEqual(self.tree.settings.read_bytes(), self.settings)

    def test_ctrl_c_and_sigint_at_the_prompt(self):
        for build in PROGRAMS:
            with self.subTest(build=build, by="Ctrl-C"):
                run = self.editor(build)
                run.send(KEY_CTRL_C)
                self.assert_break(build, run)
            with self.subTest(build=build, by="SIGINT"):
                run = self.editor(build)
                os.kill(run.process.pid, signal.SIGINT)
                self.assert_break(build, run)

    def test_sigint_before_the_end_of_piped_input_still_breaks(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                process = subprocess.Popen([program(build), "config"], stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, env=self.tree.env(), cwd=self.tree.work)
                self.addCleanup(end, process)
                # Rows are written as the cursor leaves them: the quit line and the empty row
                # below it are out once the editor is at (or just before) its prompt.
                out = read_until(process.stdout, b"(q) quit!!\n\n")
                process.send_signal(signal.SIGINT)
                process.stdin.close()
                out += read_until(process.stdout)
                last = out.decode("utf-8").split("\n")[-6:]
                self.assertEqual(process.wait(timeout=DEADLINE), 255 if build == "dos" else 1, last)
                if build == "dos":
                    # The break shows at the next console write: after the prompt, or in
                    # its place when the signal came before it was written.
                    self.assertTrue({"which one? ^C", "^C"} & set(last), last)
                else:
                    self.assertIn("Control-C hit.", last)

    def test_signals_that_the_starter_ignores_stay_ignored(self):
        # nohup, or a shell without job control: a hang-up, a quit or a stop sent
        # to the waiting editor changes nothing, and its keys still work.
        ignored = (signal.SIGHUP, signal.SIGQUIT, signal.SIGTSTP)

        def ignore():
            for sent in ignored:
                signal.signal(sent, signal.SIG_IGN)

        for build in PROGRAMS:
            with self.subTest(build=build):
                self.tree.settings.write_bytes(self.settings)
                process = subprocess.Popen([program(build), "config"], stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, env=self.tree.env(),
                                           cwd=self.tree.work, preexec_fn=ignore)
                self.addCleanup(end, process)
                read_until(process.stdout, b"(q) quit!!\n\n")
                for sent in ignored:
                    process.send_signal(sent)
                process.stdin.write(b"a")
                process.stdin.close()
                read_until(process.stdout)
                self.assertEqual(process.wait(timeout=DEADLINE), 0)
                self.assertEqual(self.tree.settings.read_bytes(), config_record(0, base=self.settings))

    def test_error_stop_in_the_editor_restores_the_terminal(self):
        for build in PROGRAMS:
            with self.subTest(build=build):
                self.tree.settings.chmod(0o644)
                run = self.editor(build)
                self.tree.settings.chmod(0o444)  # the save after the toggle cannot open it
                run.send(b"a")
                code = run.wait_exit()
                self.assertEqual(code, 5 if build == "dos" else 1, run.dump())
                shown = "".join(r if len(r) == 80 else r + "\n" for r in run.rows(17))
                if build == "dos":
                    self.assertRegex(shown, r"^which one\? Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.\n")
                else:
                    # The report wraps at column 80, where a blank may fall and is not
                    # kept at the end of its row.
                    self.assertRegex(shown, r"^which one\?\s+Exception\s+EInOutError\s+in\s+module\s+"
                                            r"\S+\s+at\s+[0-9A-F]{8}\.\nFile access denied\.\n")
                self.assertEqual(run.modes_after, run.modes_before, "terminal modes not restored")
                self.assertTrue(run.shell_prompt_on_fresh_line(), run.dump())
                self.assertEqual(self.tree.settings.read_bytes(), self.settings)

    def test_sigterm_and_sighup_restore_the_terminal(self):
        for build in PROGRAMS:
            for sent in (signal.SIGTERM, signal.SIGHUP):
                with self.subTest(build=build, signal=sent.name):
                    run = self.editor(build)
                    os.kill(run.process.pid, sent)
                    code = run.wait_exit()
                    self.assertIn(code, (-sent, 128 + sent), run.dump())
                    self.assertEqual(run.modes_after, run.modes_before, "terminal modes not restored")
                    self.assertTrue(run.shell_prompt_on_fresh_line(), run.dump())
                    self.assertEqual(run.rows(7, 17)[-1], "which one?")


if __name__ == "__main__":
    unittest.main()
