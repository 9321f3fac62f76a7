# Installs the Debian packages that a script of this tree needs and the
# machine lacks, so that the README's commands work on a fresh machine with
# nothing typed in between. Sourced by tools/test.sh, tools/demo.sh and .ci/run.
#
#   need_packages WHO PACKAGE...
#
# WHO names the script in what is printed. A package counts as present when
# dpkg lists it as installed. The missing ones are named on standard error,
# then installed with apt-get, without questions: directly as root, through
# sudo otherwise. Where there is no apt-get (not Debian or a derivative), the
# missing packages are named and the caller goes on; its build then says what
# is wrong.
need_packages() {
  local who=$1 package
  shift
  local missing=()
  if ! command -v dpkg-query >/dev/null; then
    echo "$who: no dpkg on this machine; it needs the equivalents of: $*" >&2
    return 0
  fi
  for package in "$@"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local as_root=()
  if [ "$(id -u)" != 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "$who: needs ${missing[*]}; install them as root: apt-get install ${missing[*]}" >&2
      return 1
    fi
    as_root=(sudo)
  fi
  if ! command -v apt-get >/dev/null; then
    echo "$who: needs ${missing[*]}, and there is no apt-get to install them" >&2
    return 1
  fi
  echo "$who: installing ${missing[*]} with ${as_root[*]:+${as_root[*]} }apt-get" >&2
  # The package lists of a fresh machine are often empty: read them first.
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}
