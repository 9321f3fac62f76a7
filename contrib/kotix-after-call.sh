#!/bin/sh
# Enters the last call into Frontdoor's records and keeps a dated transcript of
# the run: call it from the board's logoff script, or from cron every minute.
#
# Set the tree's paths below or in the environment:
#   KOTIX_HOME     the folder that holds kotix.dat
#   KOTIX_DRIVE_C  the host folder that DOSBox or dosemu2 mounts as C:
#   TELEGARD, FD   the board's DOS names (they seed a new kotix.dat)
#   KOTIX          the program: kotix, or kotix-os2 for the OS/2 build
#   KOTIX_LOG      the transcript, by default kotix.log beside kotix.dat
#   KOTIX_WATCH    the host name of laston.dat; when set, a run is skipped
#                  unless the file changed since the last good run (for cron)
# The exit code is kotix's own, so the caller can tell a call not entered;
# 1 when the script itself could not run kotix. Run as root, it runs as the
# owner of KOTIX_HOME (see below).
set -u

KOTIX_HOME=${KOTIX_HOME:-/srv/bbs}
KOTIX_DRIVE_C=${KOTIX_DRIVE_C:-$KOTIX_HOME/c}
if [ -z "${TELEGARD:-}" ]; then TELEGARD='C:\TG'; fi
if [ -z "${FD:-}" ]; then FD='C:\FD'; fi
KOTIX=${KOTIX:-kotix}
KOTIX_LOG=${KOTIX_LOG:-$KOTIX_HOME/kotix.log}
KOTIX_WATCH=${KOTIX_WATCH:-}
export TELEGARD FD KOTIX_DRIVE_C

cd "$KOTIX_HOME" || exit 1

# Run as root (from a node script that runs as root, or root's crontab), the
# script hands itself to the owner of the tree before it writes anything: a
# user who can write into the tree could have put a link where the transcript
# or the stamp is written, and the owner gains nothing from following it.
# A tree that root owns is used as root only where no one else can write into
# the folders that the script writes in.
if [ "$(id -u)" = 0 ]; then
  owner=$(ls -ld . | awk '{ print $3 }')
  if [ "$owner" != root ] && [ "$owner" != 0 ]; then
    export KOTIX_HOME KOTIX KOTIX_LOG KOTIX_WATCH
    if command -v setpriv >/dev/null; then
      exec setpriv --reuid="$owner" --regid="$(id -g "$owner")" --init-groups -- "$0" "$@"
    fi
    echo "kotix-after-call: run as root, and there is no setpriv to run as $owner, who owns $KOTIX_HOME: run it as $owner" >&2
    exit 1
  fi
  for folder in "$KOTIX_HOME" "$(dirname -- "$KOTIX_LOG")"; do
    if [ -n "$(find "$folder" -prune \( -perm -020 -o -perm -002 \) 2>/dev/null)" ]; then
      echo "kotix-after-call: run as root, but others can write into $folder: run it as a user who owns the tree" >&2
      exit 1
    fi
  done
fi

# The stamp carries the time of the laston.dat that the last good run read.
stamp=$KOTIX_HOME/.kotix-last-run
if [ -n "$KOTIX_WATCH" ]; then
  if [ -e "$stamp" ] && [ -z "$(find "$KOTIX_WATCH" -prune -newer "$stamp" 2>/dev/null)" ]; then
    exit 0
  fi
  touch -r "$KOTIX_WATCH" "$stamp.new" 2>/dev/null || rm -f "$stamp.new"
fi

# No keys come from /dev/null: should kotix.dat be missing, the settings
# editor creates it with its defaults and ends instead of waiting.
if ! { echo "=== $(date '+%Y-%m-%d %H:%M:%S') $KOTIX" >>"$KOTIX_LOG"; } 2>/dev/null; then
  echo "kotix-after-call: cannot write the transcript $KOTIX_LOG, the call was not entered" >&2
  exit 1
fi
status=0
"$KOTIX" </dev/null >>"$KOTIX_LOG" 2>&1 || status=$?
echo "=== exit code $status" >>"$KOTIX_LOG"

if [ "$status" -eq 0 ]; then
  if [ -e "$stamp.new" ]; then mv -f "$stamp.new" "$stamp"; fi
else
  echo "kotix-after-call: the call was not entered (exit code $status), see $KOTIX_LOG" >&2
fi
exit "$status"
