#!/usr/bin/env bash
# Builds both programs and runs every test: the in-process tests of the logic
# and the end-to-end tests of the built programs on pipes and a pseudo-terminal.
# What the build and the tests need and the machine lacks is installed first
# with apt-get (as root, or through sudo), and named as it is.
# Usage: tools/test.sh [build-dir] [extra cmake options...]
#        (KOTIX_JOBS=N sets the jobs of the build and the tests; all cores by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true

. tools/packages.sh
# The compiler and build tools; GoogleTest for the in-process tests (Debian's
# GoogleTest CMake package wants the GoogleMock libraries too); the terminal
# emulator of the end-to-end tests; and what the install tests run: man and
# groff on the manual pages, dpkg-shlibdeps and lintian on the package,
# systemd-analyze on the units.
need_packages tools/test.sh cmake make g++ libgtest-dev libgmock-dev python3 python3-pyte \
  man-db groff-base dpkg-dev lintian systemd

jobs=${KOTIX_JOBS:-$(nproc)}
cmake -S . -B "$build" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
