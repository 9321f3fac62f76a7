#!/usr/bin/env bash
# Builds kotix with Debian's cross compiler for another machine and runs its
# tests there under qemu-user: the in-process tests of the logic (GoogleTest
# built for that machine from /usr/src/googletest) and the end-to-end suites
# of the built programs, on pipes and a pseudo-terminal. To keep CI within
# its time, only the programs and the in-process tests are built, at -O2
# without debugging information (the native tests' -O2); the fuzz inputs and
# the fault library are left to the native run.
# Usage: tools/test-cross.sh arm64|armhf|s390x [build-dir]
#        (KOTIX_JOBS=N as for tools/test.sh)
#
# The end-to-end suites run here are those of what a caller and a sysop see:
# startup, import (every byte of the three outputs, the history's calendar),
# editor (every key), tools, docs and random_inputs. Left to the native run:
# install and packages (the build tree's install rules and this machine's
# package tools, not the programs), linking (reads the programs' own ELF
# headers, here behind qemu), and concurrency and the fault suite, which load
# their fault library into the programs with LD_PRELOAD.
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:?usage: tools/test-cross.sh arm64|armhf|s390x [build-dir]}
case "$arch" in
  arm64) triplet=aarch64-linux-gnu processor=aarch64 qemu=qemu-aarch64 loader=ld-linux-aarch64.so.1 ;;
  armhf) triplet=arm-linux-gnueabihf processor=arm qemu=qemu-arm loader=ld-linux-armhf.so.3 ;;
  s390x) triplet=s390x-linux-gnu processor=s390x qemu=qemu-s390x loader=ld64.so.1 ;;
  *) echo "tools/test-cross.sh: no cross build for $arch (arm64, armhf, s390x)" >&2; exit 2 ;;
esac
work=$(mkdir -p "${2:-build-cross-$arch}" && cd "${2:-build-cross-$arch}" && pwd)
jobs=${KOTIX_JOBS:-$(nproc)}

. tools/packages.sh
need_packages tools/test-cross.sh cmake make gcc "g++-$triplet" qemu-user googletest python3 \
  python3-pyte

# The machine's C library and loader are in /usr/$triplet. qemu starts each
# program through that loader, which takes the libraries from there: with
# qemu's -L instead, every absolute name that also exists under /usr/$triplet
# would reach that file, "/" itself included, and the programs walk absolute
# names from "/".
sysroot=/usr/$triplet
emulator=("$qemu" "$sysroot/lib/$loader" --library-path "$sysroot/lib")
cat >"$work/toolchain.new" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $processor)
set(CMAKE_C_COMPILER $triplet-gcc)
set(CMAKE_CXX_COMPILER $triplet-g++)
set(CMAKE_FIND_ROOT_PATH $sysroot $work/gtest)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR $(IFS=';'; echo "${emulator[*]}"))
EOF
# Kept as it was when nothing changed, so that a second run builds only what changed.
cmp -s "$work/toolchain.new" "$work/toolchain.cmake" || cp "$work/toolchain.new" "$work/toolchain.cmake"
rm -f "$work/toolchain.new"
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG")

if [ ! -f "$work/gtest/include/gtest/gtest.h" ]; then
  cmake -S /usr/src/googletest -B "$work/gtest-build" "${toolchain[@]}" \
    -DCMAKE_INSTALL_PREFIX="$work/gtest" -DBUILD_GMOCK=OFF >/dev/null
  cmake --build "$work/gtest-build" -j "$jobs" >/dev/null
  cmake --install "$work/gtest-build" >/dev/null
fi

cmake -S . -B "$work/build" "${toolchain[@]}" -DCMAKE_PREFIX_PATH="$work/gtest" >/dev/null
cmake --build "$work/build" -j "$jobs" --target kotix kotix-os2 kotix-dump kotix-sample \
  kotix_tests >/dev/null
built=$SECONDS
echo "cross $arch: $(readelf -h "$work/build/kotix" | sed -n "s/^ *Machine: *//p"), $(readelf -h "$work/build/kotix" | sed -n "s/^ *Data: *//p")"

# The in-process tests in one run of the test program under qemu (ctest would
# start qemu once for each test).
"${emulator[@]}" "$work/build/tests/kotix_tests" --gtest_brief=1
tested=$SECONDS

# The end-to-end suites find the programs in KOTIX_BUILD_DIR: there each is a
# small host program that starts the real one under qemu, with its own
# process id, terminal, signals and exit code, and the name it was started by
# (the OS/2 build's reports name the program so).
# They live in a short folder of their own: the OS/2 build's break report
# names the program by its path, and the tests read it on one 80-column line.
run=$(mktemp -d /tmp/kotix-cross.XXXXXX)
trap 'rm -rf "$run"' EXIT
cat >"$run/runner.c" <<'EOF'
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  char* args[argc + 8];
  int n = 0;
  args[n++] = QEMU;
  args[n++] = LOADER;
  args[n++] = "--library-path";
  args[n++] = LIBRARIES;
  args[n++] = "--argv0";
  args[n++] = argv[0];
  args[n++] = PROGRAM;
  for (int i = 1; i < argc; ++i) args[n++] = argv[i];
  args[n] = NULL;
  execvp(QEMU, args);
  perror(QEMU);
  return 127;
}
EOF
for program in kotix kotix-os2 kotix-dump kotix-sample; do
  cc -O2 -o "$run/$program" "$run/runner.c" -DQEMU="\"$qemu\"" \
    -DLOADER="\"$sysroot/lib/$loader\"" -DLIBRARIES="\"$sysroot/lib\"" \
    -DPROGRAM="\"$work/build/$program\""
done
suites=(test_startup test_import test_editor test_tools test_docs test_random_inputs)
# The suites run side by side, each with its own log. Each program starts
# under qemu at many times its native cost, so the random inputs are 1,000
# runs here instead of 10,000 (KOTIX_RANDOM_RUNS sets them).
export KOTIX_RANDOM_RUNS=${KOTIX_RANDOM_RUNS:-1000}
cd tests/e2e
for suite in "${suites[@]}"; do
  KOTIX_BUILD_DIR="$run" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -m unittest "$suite" \
    >"$work/$suite.log" 2>&1 &
done
wait
failed=()
for suite in "${suites[@]}"; do
  if tail -n 1 "$work/$suite.log" | grep -q '^OK'; then
    echo "e2e.$suite on $arch: $(grep -E '^Ran ' "$work/$suite.log"), OK"
  else
    tail -n 40 "$work/$suite.log"
    failed+=("$suite")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "cross $arch: failed: ${failed[*]}" >&2
  exit 1
fi
echo "cross $arch: passed (built in ${built}s, in-process tests $((tested - built))s, end-to-end $((SECONDS - tested))s)"
