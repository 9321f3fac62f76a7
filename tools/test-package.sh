#!/usr/bin/env bash
# Installs the Debian package of a build on this machine, runs what it
# installed against a sample tree, and removes it again: what a sysop does
# with it. For CI or a machine of one's own; it needs root (or sudo), and it
# leaves a kotix that is already installed alone.
# Usage: tools/test-package.sh [build-dir]   (a build made by tools/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

as_root=()
[ "$(id -u)" = 0 ] || as_root=(sudo)
if dpkg-query -W -f='${Status}\n' kotix 2>/dev/null | grep -q '^install ok installed$'; then
  echo "tools/test-package.sh: kotix is installed on this machine already; not touching it" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null
deb=$(echo "$work"/kotix_*.deb)
"${as_root[@]}" dpkg -i "$deb" >/dev/null
status=0
check() {
  if ! "$@"; then
    echo "package: FAILED: $*" >&2
    status=1
  fi
}

tree="$work/bbs"
"$build/kotix-sample" "$tree" >/dev/null
export TELEGARD='C:\TG' FD='C:\FD' KOTIX_DRIVE_C="$tree/c"
check sh -c 'cd "$1" && /usr/bin/kotix help | grep -qx "help    shows this screen"' - "$tree"
check sh -c 'cd "$1" && /usr/bin/kotix-os2 help | grep -qx "OS/2 32-bit version"' - "$tree"
check sh -c 'cd "$1" && /usr/bin/kotix | grep -q "into frontdoor log file...done$"' - "$tree"
check sh -c '/usr/bin/kotix-dump "$1" | grep -q "USER: "' - "$tree/c/FD/LASTCALL.FD"
check sh -c 'MANPAGER=cat MANWIDTH=80 man kotix-os2 2>/dev/null | grep -q "^NAME$"'
check systemd-analyze --man=no verify "kotix-import@$(systemd-escape --path "$tree").path"

"${as_root[@]}" dpkg -P kotix >/dev/null
for gone in /usr/bin/kotix /usr/lib/systemd/system/kotix-import@.service /usr/share/doc/kotix; do
  check test ! -e "$gone"
done
[ "$status" = 0 ] && echo "package: $(basename "$deb") installed, ran and removed"
exit "$status"
