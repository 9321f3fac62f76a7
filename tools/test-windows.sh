#!/usr/bin/env bash
# Builds the Windows programs with Debian's mingw-w64 cross compiler and tests
# them under wine: the in-process tests and the fuzz replays (GoogleTest built
# for Windows from Debian's sources), then the end-to-end suites that apply to
# a Windows host, run on the .exe programs through wine.
# Usage: tools/test-windows.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-windows}
jobs=${KOTIX_JOBS:-$(nproc)}

. tools/packages.sh
# The cross compiler and GoogleTest's sources for Windows; wine to run what it
# builds; the terminal emulator of the end-to-end tests; a native compiler for
# the sample tree that some suites make.
need_packages tools/test-windows.sh cmake make g++ g++-mingw-w64-x86-64-posix googletest \
  wine wine64 python3 python3-pyte

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$build" -j "$jobs"
build=$(cd "$build" && pwd)

# A wine prefix of the build's own. Its first start makes it (some seconds);
# without mono and gecko, which no console program needs.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
# One wine server for all the runs, kept until the script ends: started anew
# for a run, it would cost that run seconds.
wineserver --kill 2>/dev/null || true
wineserver --persistent
# The services that wine starts with the first program of a session live as
# long as the server: started here, they hold none of the tests' pipes open.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
trap 'wineserver --kill 2>/dev/null || true' EXIT
# Drive K: is the build folder, so that the programs are started as a sysop
# on Windows starts them (K:\kotix.exe), by a short name.
ln -sfn "$build" "$WINEPREFIX/dosdevices/k:"

echo "== in-process tests and fuzz replays, under wine"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

echo "== the zip: its files, and programs that need no library of their own"
rm -f "$build"/kotix-*-windows-x64.zip
(cd "$build" && cpack -G ZIP >/dev/null)
expected="README.md kotix-after-call.ps1 kotix-dump.exe kotix-os2.exe kotix.exe"
if [ -f LICENSE ]; then expected="LICENSE $expected"; fi
/usr/bin/python3 - "$build"/kotix-*-windows-x64.zip "$expected" <<'PYTHON'
import sys, zipfile
names = sorted(name.split("/", 1)[1] for name in zipfile.ZipFile(sys.argv[1]).namelist())
if names != sorted(sys.argv[2].split()):
    sys.exit(f"{sys.argv[1]} holds {names}, not {sys.argv[2].split()}")
PYTHON
for program in kotix kotix-os2 kotix-dump; do
  # Windows' own libraries only: the C++ runtime and the threads are linked in.
  libraries=$(x86_64-w64-mingw32-objdump -p "$build/$program.exe" | sed -n 's/^\s*DLL Name: //p')
  foreign=$(echo "$libraries" | grep -viE '^(kernel32|advapi32|shell32|user32|msvcrt)\.dll$' || true)
  if [ -n "$foreign" ]; then
    echo "$program.exe needs libraries that Windows does not have: $foreign" >&2
    exit 1
  fi
done

# The sample tree that some suites make comes from the native kotix-sample.
if [ ! -x build/kotix-sample ]; then
  cmake -S . -B build >/dev/null
  cmake --build build -j "$jobs" --target kotix-sample
fi

# The end-to-end suites find kotix, kotix-os2 and kotix-dump in one folder:
# there each is a script that starts the .exe under wine. The terminal wine's
# console draws on speaks UTF-8, as the tests' terminal emulator does. A file
# size limit is the host's (POSIX) way to fill a disk: wine must not die of
# its signal but see the write fail, as the programs see a full disk.
bin="$build/wine-bin"
mkdir -p "$bin"
for program in kotix kotix-os2 kotix-dump; do
  cat >"$bin/$program" <<SCRIPT
#!/bin/sh
trap '' XFSZ
export WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' LC_ALL=C.UTF-8
exec wine 'K:\\$program.exe' "\$@"
SCRIPT
  chmod +x "$bin/$program"
done
ln -sfn "$root/build/kotix-sample" "$bin/kotix-sample"

# The suites, and the parts of them that cannot apply to a Windows host:
suites=(
  test_startup       # banner, colours and refusals in a pipe and in the console
  test_import        # transcripts, every output byte, error stops, the break key
  test_editor        # the settings editor in the console with its keys, Ctrl-C
  test_command_line  # option words, standard error, an unwritable standard output
  test_tools         # kotix-dump.exe on hand-written records
  test_dump_files    # kotix-dump.exe on a sample tree
)
# Random and damaged files: on a loaded machine about one run in 300 under
# wine does not end within the suite's 10 seconds, not yet understood; so it
# runs only when asked for (KOTIX_WINDOWS_RANDOM=1).
if [ -n "${KOTIX_WINDOWS_RANDOM:-}" ]; then suites+=(test_random_inputs); fi
skipped=(
  # The lock between runs is LockFileEx here; these hold the POSIX host's
  # flock, which a Windows lock never meets.
  test_import.LockTest
  # A file size limit is how the POSIX host fills a disk; wine's own server
  # would inherit it, and wine reports the write as a general failure.
  test_import.StopTest.test_file_size_limit_in_history_write_stops_with_101
  test_import.StopTest.test_file_size_limit_in_log_write_stops_with_101_and_keeps_the_ctrl_z
  # With NO_COLOR the console's cells keep the console's own colours, which
  # wine draws as the terminal's default: the same as DOS 7 on 0 there.
  test_startup.BannerOnTerminalTest.test_no_color_sends_no_colour
  # SIGTERM and SIGHUP are POSIX signals: wine ends a Windows program at once
  # on them, with no console event to give the console back. On Windows the
  # console's close is that end (a CTRL_CLOSE_EVENT).
  test_editor.BreakTest.test_sigterm_and_sighup_restore_the_terminal
  test_editor.BreakTest.test_signals_that_the_starter_ignores_stay_ignored
  # These expect the POSIX host's paths in the sysop's messages (/tmp/...,
  # where Windows names Z:\tmp\...) and a drive without a variable to be
  # missing, where on Windows it is the real drive; tests/host/windows checks
  # the Windows messages.
  test_command_line.StandardErrorTest.test_refusals_and_error_stops_name_the_file_and_the_host_path
  test_command_line.CommandLineTest.test_a_missing_settings_file_ends_as_a_refusal_and_the_next_run_imports
  test_dump_files.DumpFilesTest.test_a_missing_file_is_no_such_file
)
# Not run here: test_concurrency, test_exactly_once and tests/faults load the
# failcall library into the program's C library and fail or stop its calls; a
# Windows program's files are opened by wine's server, in another process.
# test_install, test_packages, test_linking and test_configure are about the
# Debian package and the native build; test_docs runs the guide's examples.
# test_terminal: TERM is no setting of the Windows console; wine's console
# keeps its own size, turns the terminal's Alt sequences into keys of its own,
# and draws the screen and standard error on the terminal in its own order.
echo "== end-to-end suites on the Windows programs, under wine"
cd "$root/tests/e2e"
# Each start of a Windows program costs wine a good part of a second: the
# random runs are fewer than on the POSIX host. The tests named above are
# left out of the run, and listed.
KOTIX_BUILD_DIR="$bin" KOTIX_CONSOLE=wine KOTIX_RANDOM_RUNS=200 PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 - "${skipped[*]}" "${suites[@]}" <<'PYTHON'
import sys
import unittest

left_out = sys.argv[1].split()


def each_test(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from each_test(item)
        else:
            yield item


def applies(test):
    return not any(test.id() == name or test.id().startswith(name + ".") for name in left_out)


loaded = list(each_test(unittest.defaultTestLoader.loadTestsFromNames(sys.argv[2:])))
print("left out, as they cannot apply to a Windows host:")
for test in loaded:
    if not applies(test):
        print("  " + test.id())
result = unittest.TextTestRunner(verbosity=1).run(unittest.TestSuite(filter(applies, loaded)))
if result.wasSuccessful():
    sys.exit(0)
# A start of wine now and then fails on its own (its server, a busy machine):
# each test that failed runs once more, alone, and must pass then. Each such
# test is named, so that one failing for a real reason still shows, and fails
# again.
again = sorted({getattr(test, "test_case", test).id() for test, _ in result.failures + result.errors})
print("failed once under wine, run again alone: " + " ".join(again))
loaded = {test.id(): test for test in loaded}
second = unittest.TextTestRunner(verbosity=1).run(
    unittest.TestSuite(loaded[name] for name in again if name in loaded))
sys.exit(0 if second.wasSuccessful() and second.testsRun == len(again) else 1)
PYTHON
