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
jobs=$(nproc)

packages=(cmake g++ g++-mingw-w64-x86-64-posix wine wine64 googletest python3-pyte)
need=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "The Windows tests need: ${need[*]}" >&2
    echo "Install them with: sudo apt-get install ${need[*]}" >&2
    exit 2
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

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

# The suites, and the parts of them that cannot apply to a Windows host:
suites=(
  test_startup      # banner, colours and refusals in a pipe and in the console
  test_import       # transcripts, every output byte, error stops, the break key
  test_editor       # the settings editor in the console with its keys, Ctrl-C
  test_random_inputs
)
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
)
# Not run here: test_concurrency and tests/faults load the failcall library
# into the program's C library, which a Windows program does not call;
# test_install installs the Debian package; test_docs and test_tools run the
# guide's shell examples and the POSIX sample tool.
echo "== end-to-end suites on the Windows programs, under wine"
cd "$root/tests/e2e"
# Each start of a Windows program costs wine a good part of a second: the
# random runs are fewer than on the POSIX host.
KOTIX_BUILD_DIR="$bin" KOTIX_CONSOLE=wine KOTIX_SKIP="${skipped[*]}" KOTIX_RANDOM_RUNS=200 \
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m unittest "${suites[@]}"
