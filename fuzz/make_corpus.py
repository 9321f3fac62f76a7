#!/usr/bin/env python3
# Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/: whole
# runs over valid files, and each of the five files at the record layouts' edge
# lengths (0, 1, size - 1, size, size + 1, whole multiples and one byte more),
# keys and colour codes at their edges. Inputs the fuzzers found are kept there
# too, under names of their own; this script leaves them alone.
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
from harness import caller_record, config_record, history_record, last_call_record  # noqa: E402

SEPARATOR = b"\n--\n"
NOW = 1797930000  # 2026-12-22, the fake platform's day
SIZES = {"settings": 247, "laston": 145, "lastcall": 84, "history": 102}


def write(target, name, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def edge_lengths(size):
    return sorted({0, 1, size - 1, size, size + 1, 2 * size - 1, 2 * size, 2 * size + 1})


def stretch(data, length):
    return (data * (length // len(data) + 1))[:length]


def import_seeds():
    settings = config_record(1, 1, 1, 0, b"tg\\DATA", b"fd", b"fd\\FD.LOG")
    callers = (caller_record(b"First Today", b"Early Bird", b"Shelbyville", NOW - 900, NOW - 800)
               + caller_record(b"Harold Bloom", b"Night Owl", b"Springfield", NOW - 1200, NOW - 446,
                               0xDEADBEEF, 0x01020304, reserved=0x5A))
    lastcall = last_call_record(b"USER: Somebody Else", b"Far away", 12345, fill=0xAA)
    history = history_record((1996, 1, 1, 12, 0, 0), b"USER: A", b"B", 60)
    log = b"old log\r\n"
    files = {"settings": settings, "laston": callers, "lastcall": lastcall, "history": history, "log": log}
    order = ["settings", "laston", "lastcall", "history", "log"]

    def seed(name, control=b"\x00", **changed):
        parts = [control] + [changed.get(key, files[key]) for key in order]
        while parts and parts[-1] is None:
            parts.pop()
        write("import", name, SEPARATOR.join(b"" if p is None else p for p in parts))

    for control, build in ((b"\x00", "dos"), (b"\x01", "os2")):
        seed(f"whole-run-{build}", control)
        seed(f"already-added-{build}", control,
             lastcall=last_call_record(b"USER: Night Owl", b"Springfield", NOW - 1200))
        seed(f"no-history-{build}", control, history=None, log=None)
        seed(f"editor-{build}", bytes([control[0] | 2]) + b"abcd\x00\x41ef" + b"\r")
        seed(f"no-settings-{build}", control + b"q", settings=b"")
    seed("ctrl-z-log", log=b"old\r\n\x1ajunk after the end")
    seed("real-names-switches-odd", settings=config_record(2, 255, 1, 7, b"tg\\DATA", b"fd", b"fd\\FD.LOG"))
    seed("switches-off", settings=config_record(0, 0, 0, 0, b"tg\\DATA", b"fd", b"fd\\FD.LOG"))
    seed("missing-directory", settings=config_record(1, 1, 1, 0, b"tg\\NONE", b"fd", b"fd\\FD.LOG"))
    seed("long-lengths", laston=bytes([255]) * 145, lastcall=bytes([255]) * 84, history=bytes([255]) * 102)
    for key in ("settings", "laston", "lastcall", "history"):
        size = SIZES[key]
        for length in edge_lengths(size):
            seed(f"{key}-{length}", **{key: stretch(files[key] * 2, length)})
    for length in (0, 1, 127, 128, 129):
        seed(f"log-ctrl-z-{length}-from-end", log=b"x" * 200 + b"\x1a" + b"y" * max(length - 1, 0))


def colour_seeds():
    write("colour_writer", "plain", b"|07Reading |15KOTIX |07data file...done")
    write("colour_writer", "codes", b"|00|01|09|10|15|16|99|1|||x|-1|$F|  7|+3|0A")
    write("colour_writer", "controls", bytes(range(32)) + b"|07\r\n\x08\x07")
    write("colour_writer", "long", b"|11" + b"x" * 300 + b"|12" + b"y" * 300)
    write("colour_writer", "wraps", b"|14" + b"W" * 80 * 26)


def key_seeds():
    keys = [b"\x1b[A", b"\x1bOA", b"\x1b[1~", b"\x1b[H", b"\x1bOP", b"\x1b[11~", b"\x1b[24~",
            b"\x1b[6~", b"\x1b", b"\x1b\x1b[B", "é".encode(), "€".encode(), b"\xf0\x9f\x98\x80",
            b"\xc3", b"\x80", b"\x03", b"\r\n\x7f\x08\t", b"\x1b[1;5A", b"\x1b[200~text\x1b[201~"]
    for i, key in enumerate(keys):
        write("key_decoder", f"key-{i:02d}", bytes([len(key) // 2]) + key)
    write("key_decoder", "all", b"\x05" + b"".join(keys))


def name_seeds():
    names = [b"C:\\FD\\LASTCALL.FD", b"c:fd\\Inbound.HIS", b"FD\\\\SUB\\\\a*b?", b"fd/*.FD\n*.fd",
             b"\\", b"C:", b"D:\\FD", b"FD\\dangling\\x", b"loop1\\x", b"kotix.dat\\x",
             b"tg\\data\\LASTON.DAT\nLASTON.???", b"FD\\.hidden\n.*", b"x" * 300,
             b"FD\\" + b"a" * 80 + b"\\b", b"FD\x00hidden", b"..\\..\\x", b"FD\\Sub\\A*B?\n[ab]*"]
    for i, name in enumerate(names):
        write("names", f"name-{i:02d}", name)


if __name__ == "__main__":
    import_seeds()
    colour_seeds()
    key_seeds()
    name_seeds()
