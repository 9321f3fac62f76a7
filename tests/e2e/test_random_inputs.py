# Many runs of both built programs over random and damaged input files: all
# five files, at the record layouts' edge lengths and with their fields set to
# extreme values. Every run must end by itself, soon, with an exit code of the
# platform contract and never by a signal, and leave each output file either as
# it was or grown by whole records and whole entries. Reproducible: the runs
# follow from KOTIX_RANDOM_SEED; KOTIX_RANDOM_RUNS sets their number.
import multiprocessing
import os
import random
import shutil
import struct
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "faults"))
from faultkit import OLD_LOG, SETTINGS_PATHS, Tree, config_record, contract_codes, run, worker_count

RUNS = int(os.environ.get("KOTIX_RANDOM_RUNS", "10000"))
SEED = int(os.environ.get("KOTIX_RANDOM_SEED", "20261222"))
# Far more than a run takes; a run that needs it has hung.
RUN_LIMIT = 10.0

SIZES = {"settings": 247, "laston": 145, "lastcall": 84, "history": 102}
# Offsets and capacities of the string fields, whose length bytes a damaged
# file may set beyond them.
STRINGS = {"laston": ((4, 36), (41, 36), (78, 34)), "lastcall": ((0, 30), (31, 40)),
           "history": ((20, 30), (51, 37)), "settings": ((4, 80), (85, 80), (166, 80))}
WORDS = {"laston": (113, 121, 129, 133), "lastcall": (80,), "history": (0, 2, 4, 90, 92, 96)}
EXTREMES = [0, 1, -1, 0x7FFFFFFF, -0x80000000, 86399, 86400, 65535, 65536, 0x12345678]


def edge_lengths(size):
    return [0, 1, size - 1, size, size + 1, 2 * size - 1, 2 * size, 2 * size + 1, 7 * size]


def random_record(rng, kind):
    return bytes(rng.getrandbits(8) for _ in range(SIZES[kind]))


def damaged_record(rng, kind, record, now):
    """A record with some of its fields pushed to their limits."""
    data = bytearray(record)
    for _ in range(rng.randint(1, 4)):
        choice = rng.random()
        if choice < 0.35 and kind in STRINGS:
            offset, capacity = rng.choice(STRINGS[kind])
            data[offset] = rng.choice([0, 1, capacity - 1, capacity, capacity + 1, 255])
        elif choice < 0.7 and kind in WORDS:
            offset = rng.choice(WORDS[kind])
            value = rng.choice(EXTREMES + [now, now - 86400 * rng.randint(0, 400)])
            struct.pack_into("<i", data, offset, value)
        else:
            data[rng.randrange(len(data))] = rng.getrandbits(8)
    return bytes(data)


def record_file(rng, kind, valid, now):
    """Bytes for a record file: valid, damaged, random, or cut or grown to one
    of the edge lengths."""
    size = SIZES[kind]
    choice = rng.random()
    if choice < 0.2:
        return valid
    if choice < 0.45:
        records = [valid[i:i + size] for i in range(0, len(valid) - size + 1, size)] or [valid]
        return b"".join(damaged_record(rng, kind, r, now) if rng.random() < 0.6 else r for r in records)
    if choice < 0.6:
        return b"".join(random_record(rng, kind) for _ in range(rng.randint(0, 4)))
    length = rng.choice(edge_lengths(size))
    grown = (valid * (length // max(len(valid), 1) + 1))[:length]
    if rng.random() < 0.5:
        return grown
    return bytes(rng.getrandbits(8) for _ in range(length))


def safe_path(rng, valid):
    """A path of kotix.dat that stays inside the tree, whatever it names: the
    valid one with its letters changed, cut, or with a backslash added, or a
    name of safe characters that does not exist."""
    choice = rng.random()
    if choice < 0.8:
        return valid
    if choice < 0.88:
        return bytes(c ^ 0x20 if chr(c).isalpha() and rng.random() < 0.5 else c for c in valid)
    if choice < 0.93:
        return valid + b"\\"
    if choice < 0.97:
        return valid[:rng.randint(0, len(valid))].rstrip(b".")
    alphabet = b"ABCdef019_-. ~!$%&"
    return bytes(rng.choice(alphabet) for _ in range(rng.randint(0, 80)))


def settings_file(rng, now):
    switches = [rng.choice([0, 1, 1, 2, 255]) for _ in range(4)]
    paths = {key: safe_path(rng, value) for key, value in SETTINGS_PATHS.items()}
    record = bytearray(config_record(*switches, **paths))
    if rng.random() < 0.2:
        # A length byte beyond the text: the rest of the field is read too,
        # so it holds harmless characters.
        offset, _ = rng.choice(STRINGS["settings"])
        length = record[offset]
        record[offset + 1 + length:offset + 81] = b"x" * (80 - length)
        record[offset] = rng.choice([79, 80, 81, 255])
    data = bytes(record)
    choice = rng.random()
    if choice < 0.1:
        length = rng.choice(edge_lengths(247))
        data = (data * 8)[:length]
    elif choice < 0.15:
        data += bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 300)))
    return data


def log_file(rng):
    choice = rng.random()
    if choice < 0.3:
        return OLD_LOG
    if choice < 0.4:
        return b""
    body = bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 400)))
    if choice < 0.8:
        # A Ctrl-Z near the 128-byte window's edge, with text after it.
        tail = bytes(rng.getrandbits(8) & 0x7F | 0x20 for _ in range(rng.choice([0, 1, 126, 127, 128, 129])))
        return body + b"\x1a" + tail
    return body


def plan(index):
    """Everything one run is made of, from the seed and the run's number."""
    rng = random.Random(f"{SEED}-{index}")
    return {"build": rng.choice(["dos", "os2"]), "seed": rng.getrandbits(64),
            "editor": rng.random() < 0.08}


def make_tree(root, seed, now):
    rng = random.Random(seed)
    tree = Tree(root).fill(now)
    tree.settings.write_bytes(settings_file(rng, now))
    tree.laston.write_bytes(record_file(rng, "laston", tree.laston.read_bytes(), now))
    tree.lastcall.write_bytes(record_file(rng, "lastcall", tree.lastcall.read_bytes(), now))
    if rng.random() < 0.1:
        tree.history.unlink()
    else:
        tree.history.write_bytes(record_file(rng, "history", tree.history.read_bytes(), now))
    if rng.random() < 0.1:
        tree.log.unlink()
    else:
        tree.log.write_bytes(log_file(rng))
    keys = bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 12)))
    return tree, keys


def grown_log(before, after):
    """The log as it was, or cut at its first Ctrl-Z among its last 128 bytes,
    followed by one whole entry."""
    if after == before:
        return True
    window = before[-128:]
    start = len(before) - len(window) + window.index(b"\x1a") if b"\x1a" in window else len(before)
    entry = after[start:]
    return (after[:start] == before[:start] and entry.startswith(b"\r\n>>> USER: ")
            and entry.endswith(b" minutes\r\n") and entry.count(b"\r\n") == 3)


def check_files(before, after, editor):
    problems = []
    if after.get("tg/DATA/laston.dat") != before.get("tg/DATA/laston.dat"):
        problems.append("laston.dat was written")
    if not editor and after.get("work/kotix.dat") != before.get("work/kotix.dat"):
        problems.append("kotix.dat was written by an import")
    lastcall = "fd/lastcall.fd"
    if after.get(lastcall) is not None and before.get(lastcall) is not None:
        if len(after[lastcall]) != len(before[lastcall]) or after[lastcall][84:] != before[lastcall][84:]:
            problems.append("lastcall.fd changed beyond record 0")
    history = "fd/inbound.his"
    old, new = before.get(history), after.get(history)
    if new != old:
        if old is None:
            if new is None or len(new) != 204:
                problems.append(f"a new inbound.his of {len(new or b'')} bytes")
        elif new is None or len(new) != len(old) + 102 or new[:len(old)] != old:
            problems.append("inbound.his did not grow by one whole record")
    log = "fd/FD.LOG"
    if after.get(log) != before.get(log) and not grown_log(before.get(log) or b"", after.get(log) or b""):
        problems.append("the log holds a broken entry")
    return problems


def run_one(index):
    setup = plan(index)
    build = setup["build"]
    root = tempfile.mkdtemp(prefix="kotix-random-")
    try:
        tree, keys = make_tree(Path(root) / "t", setup["seed"], NOW)
        before = tree.snapshot()
        args = ("config",) if setup["editor"] else ()
        result = run(build, tree, args, keys if setup["editor"] else b"", timeout=RUN_LIMIT)
        problems = []
        if result.timed_out:
            problems.append(f"still running after {RUN_LIMIT:.0f} s")
        elif result.signal:
            problems.append(f"ended by {result.signal}")
        elif result.code not in contract_codes(build):
            problems.append(f"exit {result.code}")
        else:
            report = result.report(build)
            if build == "dos" and result.code > 1 and (report is None or report[0] != result.code):
                problems.append(f"exit {result.code} without its report")
            if result.code == 0 and report is not None:
                problems.append("a report, then exit 0")
            if build == "os2" and report is not None and result.code != 1:
                problems.append(f"exit {result.code} after the report")
            problems += check_files(before, tree.snapshot(), setup["editor"])
        if not result.timed_out and not result.signal and result.standard_error_problem(build):
            problems.append(result.standard_error_problem(build))
        return index, build, result.code, problems
    finally:
        shutil.rmtree(root, ignore_errors=True)


NOW = int(time.time())


class RandomInputTest(unittest.TestCase):
    def test_random_and_damaged_files_end_in_contract_codes(self):
        started = time.monotonic()
        with multiprocessing.get_context("fork").Pool(worker_count()) as pool:
            outcomes = pool.map(run_one, range(RUNS), chunksize=32)
        elapsed = time.monotonic() - started
        codes = {}
        failed = []
        for index, build, code, problems in outcomes:
            codes[(build, code)] = codes.get((build, code), 0) + 1
            if problems:
                failed.append(f"run {index} ({build}, KOTIX_RANDOM_SEED={SEED}): " + "; ".join(problems))
        summary = ", ".join(f"{build} exit {code}: {count}" for (build, code), count in
                            sorted(codes.items(), key=lambda item: (item[0][0], item[0][1] or 0)))
        print(f"\n{RUNS} runs, seed {SEED}, {elapsed:.1f} s on {worker_count()} workers; {summary}")
        self.assertEqual(failed[:20], [], f"{len(failed)} of {RUNS} runs failed")


if __name__ == "__main__":
    unittest.main()
