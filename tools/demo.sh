#!/usr/bin/env bash
# The quick start: builds kotix, makes a sample BBS tree and imports its last
# call, then shows what landed in Frontdoor's files.
# Usage: tools/demo.sh   (everything goes into build-demo/; run it again for a fresh tree)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-demo
# The demo builds the programs only: a compiler and CMake, installed first
# where the machine lacks them.
. tools/packages.sh
need_packages tools/demo.sh cmake make g++

# A build of its own without the tests, so that it is quick and needs no test packages.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKOTIX_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j "$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)" \
  --target kotix kotix-dump kotix-sample >/dev/null

demo="$PWD/$build/demo"
rm -rf "$demo"
"$build/kotix-sample" "$demo" >/dev/null

export TELEGARD='C:\TG' FD='C:\FD' KOTIX_DRIVE_C="$demo/c"
echo "Running kotix in $demo with TELEGARD=$TELEGARD FD=$FD KOTIX_DRIVE_C=$KOTIX_DRIVE_C"
status=0
# On a terminal kotix draws its colour screen there; otherwise it writes the transcript.
(cd "$demo" && "../kotix") || status=$?
echo
echo "kotix ended with exit code $status."
echo
echo "=== lastcall.fd"
"$build/kotix-dump" "$demo/c/FD/LASTCALL.FD" || true
echo
echo "=== inbound.his, the last two records"
"$build/kotix-dump" --last 2 "$demo/c/FD/INBOUND.HIS" || true
echo
echo "=== the end of FD.LOG"
tail -n 8 "$demo/c/FD/FD.LOG" | tr -d '\r'
echo
echo "Again with a new caller: $build/kotix-sample $demo --add-caller, then run kotix there as above."
echo "Everything kotix read and wrote: KOTIX_DRIVE_C=$KOTIX_DRIVE_C $build/kotix-dump $demo"
exit "$status"
