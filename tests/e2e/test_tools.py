# The sysop's tools: kotix-dump on hand-written record bytes and damaged files,
# and a kotix-sample tree that the built kotix imports from.
import os
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

BUILD = Path(os.environ.get("KOTIX_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
DUMP = BUILD / "kotix-dump"
SAMPLE = BUILD / "kotix-sample"
KOTIX = BUILD / "kotix"


def short_string(text, capacity, claimed=None):
    """A length byte and `capacity` bytes of text, the tail zero."""
    length = len(text) if claimed is None else claimed
    return bytes([length]) + text + bytes(capacity - len(text))


def caller_bytes(real, handle, frm, logon, logoff, value1, value2, handle_claims=None):
    record = (
        b"\xa1\xa2\xa3\xa4"  # reserved
        + short_string(real, 36)  # 4
        + short_string(handle, 36, handle_claims)  # 41
        + short_string(frm, 34)  # 78
        + struct.pack("<i", logon)  # 113
        + b"\xb1\xb2\xb3\xb4"  # reserved, 117
        + struct.pack("<i", logoff)  # 121
        + b"\xc1\xc2\xc3\xc4"  # reserved, 125
        + struct.pack("<II", value1, value2)  # 129, 133
        + bytes(8)  # reserved, 137
    )
    assert len(record) == 145
    return record


def last_call_bytes(user, frm, logon, cleared=(0, 0, 0, 0)):
    record = (
        short_string(user, 30)
        + short_string(frm, 40)  # 31
        + struct.pack("<4H", *cleared)  # 72
        + struct.pack("<i", logon)  # 80
    )
    assert len(record) == 84
    return record


def history_bytes(date, user, frm, online, value1, value2, mark=1, user_claims=None):
    record = (
        struct.pack("<6H", *date)
        + bytes(8)  # 12
        + short_string(user, 30, user_claims)  # 20
        + short_string(frm, 37)  # 51
        + bytes([mark])  # 89
        + struct.pack("<H", online)  # 90
        + struct.pack("<II", value1, value2)  # 92, 96
        + struct.pack("<H", 0)  # 100
    )
    assert len(record) == 102
    return record


def config_bytes(switches, telegard, frontdoor, log, frontdoor_claims=None):
    record = (
        bytes(switches)
        + short_string(telegard, 80)
        + short_string(frontdoor, 80, frontdoor_claims)
        + short_string(log, 80)
    )
    assert len(record) == 247
    return record


# 1999-12-31 23:59:59 and 23:12:34 on the same day, Unix seconds.
NEW_YEAR = 946684799
EARLIER = 946681954


def read_records(path, size):
    data = Path(path).read_bytes()
    return [data[i : i + size] for i in range(0, len(data), size)]


def text_of(record, at):
    return record[at + 1 : at + 1 + record[at]].decode("cp437")


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="kotix-tools-"))
        self.env = {k: v for k, v in os.environ.items() if k != "TZ" and not k.startswith("KOTIX")}

    def tearDown(self):
        subprocess.run(["rm", "-rf", str(self.dir)], check=False)

    def write(self, name, data):
        path = self.dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    def dump(self, *args, env=None):
        result = subprocess.run(
            [str(DUMP), *map(str, args)],
            capture_output=True,
            env=env or self.env,
            timeout=120,
        )
        return result.returncode, result.stdout.decode("utf-8"), result.stderr.decode("utf-8")


class DumpShowsFieldsTest(ToolCase):
    def test_laston_record_in_the_tz_zone(self):
        path = self.write(
            "LASTON.DAT",
            caller_bytes(b"John Smith", b"Night Owl", b"Springfield", EARLIER, NEW_YEAR,
                         0x11223344, 0xDEADBEEF),
        )
        env = dict(self.env, TZ="CET-1")
        code, out, _ = self.dump(path, env=env)
        self.assertEqual(code, 0)
        self.assertEqual(
            out.splitlines(),
            [
                "LASTON.DAT: 1 record of 145 bytes",
                'Calendar times in the zone of TZ="CET-1": +1 hours',
                "record 0",
                '  RealName          "John Smith"',
                '  Handle            "Night Owl"',
                '  FromText          "Springfield"',
                "  LogonTime         2000-01-01 00:12:34  (946681954)",
                "  LogoffTime        2000-01-01 00:59:59  (946684799)",
                "  Online            47:25  (2845 seconds)",
                "  CopiedValue1, 2   0x11223344  0xdeadbeef",
            ],
        )

    def test_online_time_that_the_history_cannot_hold(self):
        cases = [
            (NEW_YEAR, NEW_YEAR - 10, "-0:10  (-10 seconds), inbound.his gets 65526"),
            (EARLIER, EARLIER + 65600, "1093:20  (65600 seconds), inbound.his gets 64"),
            (EARLIER, EARLIER + 59, "0:59  (59 seconds)"),
        ]
        for logon, logoff, online in cases:
            with self.subTest(online=online):
                path = self.write("laston.dat", caller_bytes(b"", b"X", b"", logon, logoff, 0, 0))
                code, out, _ = self.dump(path)
                self.assertEqual(code, 0)
                self.assertIn("  Online            " + online + "\n", out)

    def test_lastcall_history_and_settings(self):
        lastcall = self.write(
            "lastcall.fd", last_call_bytes(b"USER: Night Owl", b"Springfield", NEW_YEAR)
        )
        history = self.write(
            "Inbound.His",
            history_bytes((1999, 12, 31, 23, 59, 59), b"USER: Night Owl", b"Springfield", 754,
                          0x01020304, 0x05060708)
            + history_bytes((2000, 1, 2, 3, 4, 5), b"USER: Grey Fox", b"", 65526, 0, 0xFFFFFFFF),
        )
        settings = self.write(
            "KOTIX.DAT", config_bytes([1, 0, 2, 0], b"C:\\TG\\DATA", b"C:\\FD", b"D:\\LOGS\\FD.LOG")
        )
        code, out, _ = self.dump(lastcall, history, settings)
        self.assertEqual(code, 0)
        self.assertEqual(
            out.split("\n\n"),
            [
                "lastcall.fd: 1 record of 84 bytes\n"
                "Calendar times in the zone of TZ unset: +0 hours\n"
                "record 0\n"
                '  UserName          "USER: Night Owl"\n'
                '  FromText          "Springfield"\n'
                "  ClearedWords      0000 0000 0000 0000\n"
                "  LogonTime         1999-12-31 23:59:59  (946684799)",
                "Inbound.His: 2 records of 102 bytes\n"
                "record 0\n"
                "  Date              1999-12-31 23:59:59\n"
                "  ClearedWords      0000 0000 0000 0000\n"
                '  UserName          "USER: Night Owl"\n'
                '  FromText          "Springfield"\n'
                "  MarkByte          1\n"
                "  OnlineSeconds     12:34  (754 seconds)\n"
                "  CopiedValue1, 2   0x01020304  0x05060708\n"
                "  TrailingWord      0000\n"
                "record 1\n"
                "  Date              2000-01-02 03:04:05\n"
                "  ClearedWords      0000 0000 0000 0000\n"
                '  UserName          "USER: Grey Fox"\n'
                '  FromText          ""\n'
                "  MarkByte          1\n"
                "  OnlineSeconds     1092:06  (65526 seconds)\n"
                "  CopiedValue1, 2   0x00000000  0xffffffff\n"
                "  TrailingWord      0000",
                "KOTIX.DAT: 247 bytes, 1 record of 247\n"
                "record 0\n"
                "  AddToLastCall     Yes\n"
                "  AddToHistory      No\n"
                "  AddToLog          Yes  (byte 2)\n"
                "  UseRealNames      No\n"
                '  TelegardDataPath  "C:\\TG\\DATA"\n'
                '  FrontdoorPath     "C:\\FD"\n'
                '  LogFilePath       "D:\\LOGS\\FD.LOG"\n',
            ],
        )

    def test_names_show_as_code_page_437_glyphs(self):
        # Bell, Ctrl-Z, ESC, an e acute and a box corner: what the DOS screen shows.
        path = self.write(
            "laston.dat",
            caller_bytes(b"Jos\x82 \x07\x1a", b"\x1b[2J\xc9", b"M\x81nster", 0, 0, 0, 0),
        )
        code, out, _ = self.dump(path)
        self.assertEqual(code, 0)
        self.assertIn('  RealName          "José •→"\n', out)
        self.assertIn('  Handle            "←[2J╔"\n', out)
        self.assertIn('  FromText          "Münster"\n', out)
        self.assertFalse([c for c in out if ord(c) < 32 and c != "\n"])

    def test_type_given_for_any_file_name(self):
        path = self.write(
            "backup.001",
            history_bytes((2001, 2, 3, 4, 5, 6), b"USER: A", b"B", 60, 0, 0),
        )
        code, out, _ = self.dump("--type=history", path)
        self.assertEqual(code, 0)
        self.assertIn("backup.001: 1 record of 102 bytes\n", out)
        self.assertIn("  Date              2001-02-03 04:05:06\n", out)


class DumpReportsDamageTest(ToolCase):
    def test_damage_in_plain_words(self):
        good = caller_bytes(b"A", b"B", b"C", 0, 0, 0, 0)
        bad_handle = caller_bytes(b"A", b"B", b"C", 0, 0, 0, 0, handle_claims=200)
        history = history_bytes((1999, 1, 1, 0, 0, 0), b"USER: A", b"", 1, 0, 0)
        cases = [
            ("inbound.his", history * 2 + b"\x01\x02\x03\x04\x05",
             "inbound.his: 209 bytes, 2 whole records of 102 and 5 bytes left over"),
            ("laston.dat", good * 3 + bad_handle,
             "record 3: Handle claims 200 characters, the field holds 36"),
            ("inbound.his", history_bytes((1999, 1, 1, 0, 0, 0), b"USER: A", b"", 1, 0, 0,
                                          user_claims=31),
             "record 0: UserName claims 31 characters, the field holds 30"),
            ("lastcall.fd", b"", "lastcall.fd: empty file, no records"),
            ("kotix.dat", bytes(100),
             "kotix.dat: 100 bytes, 0 whole records of 247 and 100 bytes left over"),
            ("kotix.dat", config_bytes([1, 1, 1, 0], b"C:\\TG", b"C:\\FD", b"", 81),
             "record 0: FrontdoorPath claims 81 characters, the field holds 80"),
            ("laston.dat", good[:1], "laston.dat: 1 byte, 0 whole records of 145 and 1 byte left over"),
        ]
        for name, data, report in cases:
            with self.subTest(report=report):
                path = self.write(name, data)
                code, out, _ = self.dump(path)
                self.assertEqual(code, 1, out)
                self.assertIn(report + "\n", out)

    def test_records_before_the_damage_are_still_shown(self):
        path = self.write(
            "laston.dat",
            caller_bytes(b"A", b"First", b"", 0, 0, 0, 0)
            + caller_bytes(b"A", b"Second", b"", 0, 0, 0, 0, handle_claims=37)
            + b"tail",
        )
        code, out, _ = self.dump(path)
        self.assertEqual(code, 1)
        self.assertIn('  Handle            "First"\n', out)
        self.assertIn("record 1: Handle claims 37 characters, the field holds 36\n", out)

    def test_settings_longer_than_one_record_is_whole(self):
        path = self.write("kotix.dat", config_bytes([1, 1, 1, 0], b"C:\\TG", b"C:\\FD", b"") + b"x" * 53)
        code, out, _ = self.dump(path)
        self.assertEqual(code, 0)
        self.assertIn("kotix.dat: 300 bytes, 1 record of 247; the 53 bytes after it are not read\n", out)
        self.assertEqual(out.count("\nrecord "), 1)

    def test_usage_errors_and_unreadable_files(self):
        self.write("notes.txt", b"hello")
        (self.dir / "laston.dat").mkdir()
        cases = [
            [self.dir / "notes.txt"],
            [self.dir / "missing" / "laston.dat"],
            [self.dir / "laston.dat"],
            ["--type=callers", self.dir / "notes.txt"],
            ["--last", "many", self.dir / "notes.txt"],
            ["--colour", self.dir / "notes.txt"],
            [],
        ]
        for args in cases:
            with self.subTest(args=args):
                code, out, err = self.dump(*args)
                self.assertEqual(code, 2)
                self.assertTrue(err.startswith("kotix-dump: "), err)


class DumpHexTest(ToolCase):
    def test_raw_bytes_of_each_record_and_the_left_over(self):
        path = self.write(
            "laston.dat",
            caller_bytes(b"Jo", b"\x07", b"", 0x01020304, -1, 0x11223344, 0x55667788) + b"\x00A\xff",
        )
        code, out, _ = self.dump("--hex", path)
        self.assertEqual(code, 1)
        lines = out.splitlines()
        start = lines.index("record 0 at byte 0")
        hex_lines = lines[start + 8 : start + 8 + 10]
        self.assertEqual(
            hex_lines[0], "       0  a1 a2 a3 a4 02 4a 6f 00 00 00 00 00 00 00 00 00  .....Jo........."
        )
        # Offset 41 holds the Handle's length byte, then a bell shown as a dot.
        self.assertEqual(
            hex_lines[2], "      32  00 00 00 00 00 00 00 00 00 01 07 00 00 00 00 00  ................"
        )
        self.assertEqual(
            hex_lines[7], "     112  00 04 03 02 01 b1 b2 b3 b4 ff ff ff ff c1 c2 c3  ................"
        )
        self.assertEqual(
            hex_lines[8], "     128  c4 44 33 22 11 88 77 66 55 00 00 00 00 00 00 00  .D3\"..wfU......."
        )
        self.assertEqual(hex_lines[9], "     144  00" + " " * 45 + "  .")
        self.assertEqual(lines[-2:], ["left over at byte 145", "       0  00 41 ff" + " " * 39 + "  .A."])


class DumpLastTest(ToolCase):
    def test_only_the_last_records(self):
        callers = b"".join(
            caller_bytes(b"R", b"Caller %d" % i, b"", 1000 * i, 1000 * i + 1, i, 0) for i in range(5)
        )
        path = self.write("laston.dat", callers)
        code, out, _ = self.dump("--last", "2", path)
        self.assertEqual(code, 0)
        self.assertIn("laston.dat: 5 records of 145 bytes; the last 2 records follow\n", out)
        self.assertEqual([l for l in out.splitlines() if l.startswith("record")], ["record 3", "record 4"])
        self.assertIn('"Caller 4"', out)
        self.assertNotIn('"Caller 2"', out)

        code, out, _ = self.dump("--last=9", path)
        self.assertEqual(out.count("\nrecord "), 5)

    def test_last_record_of_a_file_of_a_million_records(self):
        path = self.dir / "laston.dat"
        last = caller_bytes(b"Last", b"One", b"", 0, 0, 0, 0)
        with open(path, "wb") as f:
            # A sparse file: a million records, the last one written.
            f.truncate(999_999 * 145)
            f.seek(999_999 * 145)
            f.write(last)
        code, out, _ = self.dump("--last=1", path)
        self.assertEqual(code, 0)
        self.assertIn("laston.dat: 1000000 records of 145 bytes; the last record follows\n", out)
        self.assertIn("record 999999\n", out)
        self.assertIn('  Handle            "One"\n', out)


class SampleTreeTest(ToolCase):
    def setUp(self):
        super().setUp()
        self.tree = self.dir / "demo"
        result = subprocess.run([str(SAMPLE), str(self.tree)], capture_output=True, env=self.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.kotix_env = dict(
            self.env, TELEGARD="C:\\TG", FD="C:\\FD", KOTIX_DRIVE_C=str(self.tree / "c")
        )

    def run_kotix(self):
        result = subprocess.run(
            [str(KOTIX)],
            cwd=self.tree,
            capture_output=True,
            stdin=subprocess.DEVNULL,
            env=self.kotix_env,
            timeout=60,
        )
        return result.returncode, result.stdout.decode("utf-8")

    def files(self):
        fd = self.tree / "c" / "FD"
        return {
            name: (fd / name).read_bytes() for name in ("LASTCALL.FD", "INBOUND.HIS", "FD.LOG")
        }

    def test_the_tree_as_written(self):
        self.assertEqual(
            sorted(str(p.relative_to(self.tree)) for p in self.tree.rglob("*") if p.is_file()),
            ["c/FD/FD.LOG", "c/FD/INBOUND.HIS", "c/FD/LASTCALL.FD", "c/TG/DATA/LASTON.DAT", "kotix.dat"],
        )
        self.assertEqual(
            (self.tree / "kotix.dat").read_bytes(),
            config_bytes([1, 1, 1, 0], b"C:\\TG\\DATA", b"C:\\FD", b"C:\\FD\\FD.LOG"),
        )
        callers = read_records(self.tree / "c/TG/DATA/LASTON.DAT", 145)
        self.assertEqual(len(callers), 5)
        logons = [struct.unpack_from("<i", r, 113)[0] for r in callers]
        logoffs = [struct.unpack_from("<i", r, 121)[0] for r in callers]
        self.assertEqual(logons, sorted(logons))
        self.assertTrue(all(on < off for on, off in zip(logons, logoffs)))
        self.assertEqual(len(read_records(self.tree / "c/FD/INBOUND.HIS", 102)), 3)
        log = (self.tree / "c/FD/FD.LOG").read_bytes()
        self.assertTrue(log.endswith(b"\r\n"))
        self.assertNotIn(b"\n", log.replace(b"\r\n", b""))

        code, out, _ = self.dump(self.tree, env=dict(self.env, KOTIX_DRIVE_C=str(self.tree / "c")))
        self.assertEqual(code, 0, out)
        for header in ("kotix.dat: 247 bytes", "LASTON.DAT: 5 records", "LASTCALL.FD: 1 record",
                       "INBOUND.HIS: 3 records"):
            self.assertIn(header, out)

    def test_kotix_imports_the_last_caller_then_the_added_one(self):
        before = self.files()
        last = read_records(self.tree / "c/TG/DATA/LASTON.DAT", 145)[-1]
        handle = text_of(last, 41)
        frm = text_of(last, 78)

        code, out = self.run_kotix()
        self.assertEqual(code, 0, out)
        self.assertIn(f"into lastcall.fd...done", out)
        lastcall = (self.tree / "c/FD/LASTCALL.FD").read_bytes()
        self.assertEqual(text_of(lastcall, 0), "USER: " + handle)
        self.assertEqual(lastcall[80:84], last[113:117])
        history = read_records(self.tree / "c/FD/INBOUND.HIS", 102)
        self.assertEqual(len(history), 4)
        self.assertEqual(text_of(history[-1], 20), "USER: " + handle)
        log = (self.tree / "c/FD/FD.LOG").read_bytes()
        self.assertTrue(log.startswith(before["FD.LOG"]))
        self.assertIn(f">>> USER: {handle} -> From: {frm}\r\n".encode(), log[len(before["FD.LOG"]):])

        # The same call again is already there; nothing changes.
        imported = self.files()
        code, out = self.run_kotix()
        self.assertEqual(code, 0, out)
        self.assertIn("already added!", out)
        self.assertEqual(self.files(), imported)

        earlier = read_records(self.tree / "c/TG/DATA/LASTON.DAT", 145)
        result = subprocess.run(
            [str(SAMPLE), str(self.tree), "--add-caller"], capture_output=True, env=self.env
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        callers = read_records(self.tree / "c/TG/DATA/LASTON.DAT", 145)
        self.assertEqual(callers[:5], earlier)
        self.assertEqual(len(callers), 6)
        added = text_of(callers[-1], 41)
        self.assertNotEqual(added, handle)

        code, out = self.run_kotix()
        self.assertEqual(code, 0, out)
        self.assertNotIn("already added!", out)
        self.assertEqual(text_of((self.tree / "c/FD/LASTCALL.FD").read_bytes(), 0), "USER: " + added)
        history = read_records(self.tree / "c/FD/INBOUND.HIS", 102)
        self.assertEqual(len(history), 5)
        self.assertEqual(text_of(history[-1], 20), "USER: " + added)
        self.assertIn(f">>> USER: {added} -> From: ".encode(), (self.tree / "c/FD/FD.LOG").read_bytes())


if __name__ == "__main__":
    unittest.main()
