#!/usr/bin/env bash
# Runs the README's two commands as a new user does on a fresh machine: in a
# fresh clone of this tree, on a machine without the test packages, with
# nothing typed in between. The machine is a throw-away copy of this one: an
# overlay over its root file system in a mount namespace of its own, from
# which the packages are removed; what the commands install lands in the
# overlay and goes with it. This machine's own packages are not touched.
# Usage: tools/test-fresh.sh   (as root: it mounts and changes root)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" != 0 ]; then
  echo "tools/test-fresh.sh: needs root, to make the throw-away machine" >&2
  exit 2
fi
# What a fresh Debian machine of this kind lacks: cmake and g++ it has.
removed=(libgtest-dev libgmock-dev googletest python3-pyte lintian)

top=$(mktemp -d /var/tmp/kotix-fresh.XXXXXX)
trap 'rm -rf "$top"' EXIT
mkdir "$top/upper" "$top/work" "$top/root"
git clone -q --no-hardlinks "$PWD" "$top/clone"

# Inside the namespace the mounts vanish with it; nothing is left mounted.
unshare --mount --propagation private bash -euo pipefail -s "$top" "${removed[@]}" <<'EOF'
top=$1
shift
root=$top/root
mount -t overlay overlay -o "lowerdir=/,upperdir=$top/upper,workdir=$top/work" "$root"
mount --rbind /dev "$root/dev"
mount -t proc proc "$root/proc"
mkdir -p "$root/tmp/kotix"
mount --bind "$top/clone" "$root/tmp/kotix"
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$@" >/dev/null
for package in "$@"; do
  if chroot "$root" dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q ' installed$'; then
    echo "fresh: $package is still installed" >&2
    exit 1
  fi
done
echo "fresh: removed $*; now the README's two commands in a fresh clone"
# The random inputs ran their 10,000 trees in the suite on this machine; here,
# where the set-up is what is tested, 1,000 do.
export KOTIX_RANDOM_RUNS=${KOTIX_RANDOM_RUNS:-1000}
chroot "$root" sh -c 'cd /tmp/kotix && tools/demo.sh && tools/test.sh' </dev/null
EOF
echo "fresh: tools/demo.sh and tools/test.sh passed on a machine without the test packages"
